#!/usr/bin/env bash
# Hang-up, interrupt, quit and terminate sent to the running program: each ends it the way
# the exit command does. The capture in progress is on disk, the terminal is out of the
# alternate screen and the keypad mode, and the exit status is 128 + the signal's number.
. "$(dirname "$0")/lib.sh" "$1"

vox_pty_pair
for sig in HUP INT QUIT TERM; do
  rm -f "$VOX_DIR/work/CAP.TXT"
  vox_start
  vox_wait_screen "===Proceed ..."
  vox_wait_until "alternate screen never on" vox_alternate_is 1
  vox_keys PgDn
  vox_wait_screen "===RECEIVE A FILE==="
  vox_type 'cap.txt'
  vox_keys Enter
  vox_wait_screen "Receiving B:CAP.TXT"
  vox_send "captured before SIG$sig\r\n"
  vox_wait_screen "captured before SIG$sig"
  pid=$(vox_pid) || vox_fail "no program to signal"
  kill -s "$sig" "$pid"
  status=$(vox_wait_exit)
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || vox_fail "SIG$sig: exit status $status, not $want"
  [ "$(tmux display -p -t "$VOX_SESSION" '#{alternate_on}')" = 0 ] || vox_fail "SIG$sig left the alternate screen on"
  grep -qF "captured before SIG$sig" "$VOX_DIR/work/CAP.TXT" || vox_fail "SIG$sig: the capture is not on disk"
  kill -0 "$pid" 2>/dev/null && vox_fail "SIG$sig: the program is still running"
  vox_new_pair
done
vox_pass
