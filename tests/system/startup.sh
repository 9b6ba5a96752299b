#!/usr/bin/env bash
# Start-up on a real terminal and a real pty: the title screen, the modem init CR on the
# line, and leaving with Alt-X and Y.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start
vox_wait_screen "MAKE SURE THAT YOUR MODEM IS ON"
vox_wait_screen "=====    VOXLINE III    ====="
vox_wait_screen "===Proceed ..."
vox_wait_screen "HOME=Help"
# The empty modem init string still sends a CR.
for _ in $(seq 50); do [ -s "$VOX_DIR/received" ] && break; sleep 0.1; done
[ "$(od -An -c "$VOX_DIR/received" | tr -d ' ')" = '\r' ] || vox_fail "expected one CR from the modem init"
[ -f "$VOX_DIR/work/voxline.def" ] || vox_fail "no defaults file written"
vox_leave
vox_pass
