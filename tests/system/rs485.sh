#!/usr/bin/env bash
# RS-485 asked for on a port whose driver has none (a pty): the program ends with one line
# naming the device, and the port is left free for the next program.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start --rs485 --rs485-delay-before 1
status=$(vox_wait_exit)
[ "$status" = 1 ] || vox_fail "exit status $status, not 1"
vox_wait_screen "voxline: $VOX_DIR/com1 has no RS-485 mode"
# Nothing was sent, and the port opens again without the option.
[ ! -s "$VOX_DIR/received" ] || vox_fail "sent something to a port it refused"
tmux kill-session -t "$VOX_SESSION"  # the server stays up for the next session
vox_start
vox_wait_screen "MAKE SURE THAT YOUR MODEM IS ON"
echo "PASS rs485"
