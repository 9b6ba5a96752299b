#!/usr/bin/env bash
# The dialing directory on a real terminal: Alt-D makes voxline.dir, an entry added with
# the revise menu shows on the page, and it is still there after a restart.
. "$(dirname "$0")/lib.sh" "$1"

# Types an answer and Enter.
answer() {
  vox_type "$1"
  vox_keys Enter
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."

vox_keys M-d
vox_wait_screen "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDT"
hyphens=$(printf '%24s' '' | tr ' ' -)
vox_wait_screen " 1-$hyphens  - --- --- ----    300-E-7-1    N    N    N     N"
[ "$(stat -c %s "$VOX_DIR/work/voxline.dir")" = 8192 ] || vox_fail "the directory is not 64 records"

# R, entry 2: name, number, new parameters, echo on, the rest kept, confirmed.
answer r
vox_wait_screen "Revise/add entry #:"
answer 2
vox_wait_screen "Name:"
answer "Test Board"
vox_wait_screen "Phone number:"
answer "555-0199"
vox_wait_screen "Communications parameters ok (y/n)?"
answer n
vox_wait_screen "Baud rate:"
answer 1200
vox_wait_screen "Parity:"
answer n
vox_wait_screen "# data bits:"
answer 8
vox_wait_screen "# stop bits:"
answer 1
vox_wait_screen "Echo on (y/n)?"
answer y
vox_wait_screen "Messages on (y/n)?"
vox_keys Enter
vox_wait_screen "Strip/convert characters (y/n)?"
vox_keys Enter
vox_wait_screen "Pacing? p="
vox_keys Enter
vox_wait_screen "Is entry #2 ok (y/n)?"
answer y
line=$(printf ' 2-%-24s  %14s   %s' 'Test Board' 555-0199 '1200-N-8-1    Y    N    N     N')
vox_wait_screen "Enter Dir. #:"
vox_wait_screen "$line"

# X: back to the terminal, which still talks to the remote.
answer x
vox_wait_screen "===Proceed ..."
vox_send 'still here\r\n'
vox_wait_screen "still here"
vox_leave

# Start again: the entry came back from the file.
vox_new_pair
vox_start
vox_wait_screen "===Proceed ..."
vox_keys M-d
vox_wait_screen "$line"
vox_screen | grep -qF " 1-$hyphens" || vox_fail "entry 1 is not blank"
answer x
vox_wait_screen "===Proceed ..."
vox_leave
vox_pass
