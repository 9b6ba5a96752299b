#!/usr/bin/env bash
# The line and settings commands on a real terminal and a real pty: Alt-P switches the
# device the program holds to 1200 baud 8N1; a default changed with Alt-F and made
# permanent is in effect at once and again after a restart.
. "$(dirname "$0")/lib.sh" "$1"

# Fails unless the program's end of the pty pair runs at speed $1 with the framing flags
# $2 (as stty prints them, e.g. "cs8 -parenb -cstopb").
line_is() {
  local settings flag
  settings=$(stty -F "$VOX_DIR/com1" -a 2>&1) || vox_fail "stty could not read the line: $settings"
  echo "$settings" | grep -q "speed $1 baud" || vox_fail "line not at $1 baud: $(echo "$settings" | head -1)"
  for flag in $2; do
    echo "$settings" | tr ' ' '\n' | grep -qx -- "$flag" || vox_fail "line lacks $flag: $settings"
  done
}

# Waits until the line has the speed and framing (the program reopens it after the screen
# has said so). A pty keeps the speed and the stop bits but always reports 8 data bits
# without parity, so 7E1 shows there only as its stop bit.
wait_line() {
  local deadline=$((SECONDS + VOX_TIMEOUT))
  while [ $SECONDS -le $deadline ]; do
    (line_is "$@") 2>/dev/null && return 0
    sleep 0.1
  done
  line_is "$@"
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."
wait_line 300 "-cstopb"

# Alt-P, 4: the line switches to 1200 baud, 8 data bits, no parity, 1 stop bit.
vox_keys M-p
vox_wait_screen "Present parameters: 300,E,7,1,"
vox_wait_screen "Choose:"
vox_type 4
vox_wait_screen "New parameters are: 1200,N,8,1"
vox_wait_screen "===Proceed ..."
wait_line 1200 "cs8 -parenb -cstopb"

# Alt-F: 2400 baud, 2 stop bits and echo on, ESC on "Messages", accepted and made
# permanent.
vox_keys M-f
vox_wait_screen "*** Enter new values"
vox_type 2400; vox_keys Enter
vox_keys Enter Enter
vox_type 2; vox_keys Enter
vox_type y; vox_keys Enter
vox_keys Escape
sleep 0.3  # longer than the terminal's Alt delay: a lone ESC
vox_keys Enter
vox_wait_screen "*** New values ok (y/n)?"
vox_type y
vox_wait_screen "*** Make these changes permanent (y/n)?"
vox_type y
vox_wait_screen "===Proceed ..."
vox_screen | grep -qF "Baud rate       2400" || vox_fail "the editor does not show the new value"
wait_line 2400 "cstopb"
grep -qF '"Baud rate","2400"' "$VOX_DIR/work/voxline.def" || vox_fail "baud rate not written to the defaults file"
grep -qF '"Echo","y"' "$VOX_DIR/work/voxline.def" || vox_fail "echo not written to the defaults file"
vox_leave

# Start again: the new defaults are in effect.
vox_new_pair
vox_start
vox_wait_screen "===Proceed ..."
wait_line 2400 "cstopb"
vox_type 'echoed here'
vox_wait_screen "echoed here"
vox_wait_received 'echoed here'
vox_leave
vox_pass
