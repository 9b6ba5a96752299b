#!/usr/bin/env bash
# A line that is a socket, served by socat on a pty pair as a serial-port server (a raw TCP
# port) or a virtual machine (a Unix socket) serves its port: text both ways, new line
# parameters (Alt-P) taken without dropping the connection, and the server stopped and
# started again: the program says the line is lost, tries again once a second without
# using the CPU, and carries on over the new connection with no key pressed.
. "$(dirname "$0")/lib.sh" "$1"
command -v socat > /dev/null || { echo "SKIP: socat is not installed"; exit 0; }

# The server: a pty whose far end is this test (fd 3, read into $VOX_DIR/received), the
# other end served on the socket address $1. socat serves one connection and ends.
serve() {
  rm -f "$VOX_DIR/peer"
  socat PTY,link="$VOX_DIR/peer",raw,echo=0 "$1" 2>>"$VOX_DIR/socat.log" &
  SERVER=$!
  VOX_PIDS+=($SERVER)
  for _ in $(seq 100); do [ -e "$VOX_DIR/peer" ] && break; sleep 0.05; done
  sleep 0.2
  kill -0 "$SERVER" 2>/dev/null || return 1
  exec 3<>"$VOX_DIR/peer"
  vox_take_peer
}
# The reader first, so it does not see the pty vanish under it.
stop_server() {
  vox_release_peer
  kill "$SERVER" 2>/dev/null
  wait "$SERVER" 2>/dev/null
  exec 3>&-
}
both_ways() {
  vox_send "$1 from the far end\r\n"
  vox_wait_screen "$1 from the far end"
  vox_type "$1 typed"
  vox_wait_received "$1 typed"
}
idle_cpu() {
  local pid ticks0 ticks1
  pid=$(pgrep -f -- "voxline $1" | while read -r p; do [ "$(cat /proc/$p/comm)" = voxline ] && echo "$p"; done | head -1)
  [ -n "$pid" ] || vox_fail "the program is gone"
  ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); sleep 3; ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  [ $((ticks1 - ticks0)) -le 3 ] || vox_fail "the program spins while reconnecting ($((ticks1 - ticks0)) ticks in 3 s)"
}

# 1. tcp://HOST:PORT as the console's device.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 30000))
  serve "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" && break
  port=
done
[ -n "$port" ] || vox_fail "no loopback port for the server"
addr="tcp://127.0.0.1:$port"
vox_start_modem "$addr"
vox_wait_screen "127.0.0.1:$port 115200 8N1  Ctrl-] ? help"
sleep 0.5
[ ! -s "$VOX_DIR/received" ] || vox_fail "bytes went out at open: $(od -An -tx1 "$VOX_DIR/received")"
both_ways "first"
stop_server
vox_wait_screen "*** Line lost: $addr"
vox_wait_screen "Connecting to $addr again every second  (Alt-X leaves)"
idle_cpu "$addr"
: > "$VOX_DIR/received"
serve "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" || vox_fail "the server did not start again on $port"
vox_wait_screen "*** Line back: $addr"
vox_wait_until "row 25 still says it is connecting" sh -c "! tmux -S '$VOX_DIR/tmux.sock' capture-pane -p -t '$VOX_SESSION' | grep -qF 'again every second'"
both_ways "second"
[ "$(vox_screen | grep -c 'Line lost')" = 1 ] || vox_fail "the loss was said more than once"
vox_leave
stop_server
echo "  $addr: both ways, reconnected after the server came back"

# 2. unix:PATH as --com1, the classic program: its init goes out, Alt-P is taken and the
# one connection the server serves carries on.
tmux kill-session -t "$VOX_SESSION"
: > "$VOX_DIR/received"
sock="$VOX_DIR/line.sock"
serve "UNIX-LISTEN:$sock" || vox_fail "socat did not listen on $sock"
vox_start_modem "--com1=unix:$sock"
vox_wait_screen "===Proceed ..."
vox_wait_until "the init string's CR never arrived" test -s "$VOX_DIR/received"
both_ways "third"
vox_keys M-p
vox_wait_screen "Choose:"
vox_type 4
vox_wait_screen "New parameters are: 1200,N,8,1"
vox_wait_screen "===Proceed ..."
both_ways "fourth"
kill -0 "$SERVER" 2>/dev/null || vox_fail "the new parameters ended the connection"
vox_screen_has "Line lost" && vox_fail "the new parameters lost the line"
stop_server
vox_wait_screen "*** Line lost: unix:$sock"
serve "UNIX-LISTEN:$sock" || vox_fail "socat did not listen on $sock again"
vox_wait_screen "*** Line back: unix:$sock"
both_ways "fifth"
vox_leave
stop_server
echo "  unix:$sock: init sent, Alt-P kept the connection, reconnected"
vox_pass
