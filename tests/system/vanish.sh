#!/usr/bin/env bash
# A line that vanishes under the program (the other end of the pty goes away): an alert,
# no spinning, and the user can still leave with Alt-X (--no-reconnect: no wait for its return).
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start --no-reconnect
vox_wait_screen "===Proceed ..."
vox_send 'before the cut\r\n'
vox_wait_screen "before the cut"
# Pull the plug: socat and the reader of the remote end go away.
for pid in "${VOX_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
exec 3>&-
VOX_PIDS=()
vox_wait_screen "<<>>"
pid=$(vox_pid)
[ -n "$pid" ] || vox_fail "the program is gone"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$pid"); sleep 2; t1=$(ticks "$pid")
[ $((t1 - t0)) -le 5 ] || vox_fail "the program spins after losing its line ($((t1 - t0)) ticks in 2 s)"
vox_leave
vox_pass
