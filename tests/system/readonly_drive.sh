#!/usr/bin/env bash
# Started in a working directory that cannot be written (a read-only bind mount of it, in
# a mount namespace of its own: the tests run as root, for whom a directory without write
# permission is still writable). The program cannot make voxline.def: it says so, names the
# file and the system's reason, takes another key as "try again", and leaves on Alt-X with
# the terminal restored and the line closed.
. "$(dirname "$0")/lib.sh" "$1"

if ! unshare -m true 2>/dev/null; then
  echo "SKIP: no mount namespace here"
  exit 0
fi
vox_pty_pair
rm -f "$VOX_DIR/exit"
tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
  "unshare -m sh -c 'mount --bind -o ro \"$VOX_DIR/work\" \"$VOX_DIR/work\" && cd \"$VOX_DIR/work\" && LANG=C.UTF-8 exec \"$VOX_BIN\" --com1=\"$VOX_DIR/com1\"'; echo \$? > '$VOX_DIR/exit'; sleep 600"
vox_wait_screen "*** Can't read/write file in the default drive."
vox_wait_screen "*** voxline.def: Read-only file system"
vox_wait_screen "Correct and hit any key to resume.."
vox_wait_until "alternate screen never on" vox_alternate_is 1
# Another key tries again and meets the same failure.
vox_type k
vox_wait_until "no second attempt" vox_shows_count 'voxline.def: Read-only file system' 2
vox_keys M-x
status=$(vox_wait_exit)
[ "$status" = 1 ] || vox_fail "exit status $status, not 1"
[ "$(tmux display -p -t "$VOX_SESSION" '#{alternate_on}')" = 0 ] || vox_fail "the alternate screen was left on"
[ "$(tmux display -p -t "$VOX_SESSION" '#{keypad_flag}')" != 1 ] || vox_fail "the keypad mode was left on"
vox_screen | tr -d '\n' | grep -qF "voxline: can't read/write file in the default drive: voxline.def: Read-only file system" ||
  vox_fail "no report of the failure after leaving"
[ ! -e "$VOX_DIR/work/voxline.def" ] || vox_fail "voxline.def written through a read-only mount"
# The line is free: another program can open it at once.
timeout 2 sh -c "exec 4<>'$VOX_DIR/com1'" || vox_fail "the line is still held"
vox_pass
