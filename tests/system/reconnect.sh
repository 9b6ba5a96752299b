#!/usr/bin/env bash
# A line whose device vanishes and comes back under the same name (socat killed and
# started again on the same link): the program says so once, waits without using the CPU,
# reopens the line by itself and shows what the new far end sends, no key pressed.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start -b 115200
vox_wait_screen "===Proceed ..."
vox_send 'before the cut\r\n'
vox_wait_screen "before the cut"
for pid in "${VOX_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
exec 3>&-
VOX_PIDS=()
vox_wait_screen "*** Line lost: $VOX_DIR/com1"
vox_wait_screen "*** Waiting for it to come back; Alt-X leaves."
pid=$(vox_pid) || vox_fail "the program is gone"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$pid"); sleep 3; t1=$(ticks "$pid")
echo "CPU while waiting: $((t1 - t0)) ticks of $(getconf CLK_TCK)/s in 3 s"
[ $((t1 - t0)) -le 3 ] || vox_fail "the program spins while waiting ($((t1 - t0)) ticks in 3 s)"
rm -f "$VOX_DIR/com1" "$VOX_DIR/peer"
: > "$VOX_DIR/received"
vox_pty_pair
vox_wait_screen "*** Line back: $VOX_DIR/com1"
vox_send 'from the new far end\r\n'
vox_wait_screen "from the new far end"
vox_screen_has "before the cut" || vox_fail "the screen was not kept"
[ "$(vox_screen | grep -c 'Line lost')" = 1 ] || vox_fail "the loss was said more than once"
stty -F "$VOX_DIR/com1" | grep -q "speed 115200 baud" || vox_fail "reopened with other parameters"
vox_type 'typed'
vox_wait_received "typed"
vox_leave
vox_pass
