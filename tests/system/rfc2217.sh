#!/usr/bin/env bash
# A remote serial port through ser2net's telnet COM-PORT server on loopback, its device a
# pty pair whose far end is this test: the line's speed and stop bits read back with stty
# on the pty behind the server, at open and after Alt-P (a pty keeps no character size or
# parity: the kernel holds it at 8 bits without parity, so those two are not checkable
# here); text both ways; Alt-N's DTR drop taken (a pty has no DTR, so nothing shows on its
# side); a ZMODEM download from sz behind the server, byte for byte; and --com1 with the
# run's own parameters, set up again after the server is stopped and started.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
for p in ser2net stty ss; do command -v $p > /dev/null || { echo "SKIP: $p is not installed"; exit 0; }; done
VOX_TIMEOUT=30

vox_pty_pair
W=$VOX_DIR/work
R=$VOX_DIR/remote
mkdir -p "$R"

# ser2net on a free loopback port (or on port $1 again), the pty as its device at 9600 8N1;
# stopped by its PID at the end.
start_server() {
  for _ in $(seq 20); do
    port=${1:-$((20000 + RANDOM % 30000))}
    cat > "$VOX_DIR/ser2net.yaml" <<EOF
connection: &line
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$VOX_DIR/com1,9600n81,local
EOF
    ser2net -n -d -c "$VOX_DIR/ser2net.yaml" -P "$VOX_DIR/ser2net.pid" > "$VOX_DIR/ser2net.log" 2>&1 &
    SERVER=$!
    for _ in $(seq 50); do
      ss -ltn | grep -q "127.0.0.1:$port " && return 0
      kill -0 "$SERVER" 2>/dev/null || break
      sleep 0.1
    done
    kill "$SERVER" 2>/dev/null
    wait "$SERVER" 2>/dev/null
  done
  vox_fail "ser2net did not start: $(cat "$VOX_DIR/ser2net.log")"
}
stop_server() {
  kill "$SERVER" 2>/dev/null
  wait "$SERVER" 2>/dev/null
}
trap 'vox_release_peer; stop_server; vox_cleanup' EXIT
line_is() {
  stty -F "$VOX_DIR/com1" -a | grep -qE -- "speed $1 baud" && stty -F "$VOX_DIR/com1" -a | grep -qE -- "(^| )$2( |;|\$)"
}
both_ways() {
  vox_send "$1 from the port\r\n"
  vox_wait_screen "$1 from the port"
  vox_type "$1 typed"
  vox_wait_received "$1 typed"
}

start_server
addr="rfc2217://127.0.0.1:$port"

# 1. The console on the remote port at 57600 7E1.
vox_start_modem "$addr -b 57600 --frame 7E1"
vox_wait_screen "127.0.0.1:$port 57600 7E1  Ctrl-] ? help"
vox_wait_until "the remote port is not at 57600 with 1 stop bit: $(stty -F "$VOX_DIR/com1" -a | head -1)" line_is 57600 -cstopb
both_ways "first"
# Alt-P: 1200,E,7,1.
vox_keys M-p
vox_wait_screen "Choose:"
vox_type 3
vox_wait_screen "127.0.0.1:$port 1200 7E1  Ctrl-] ? help"
vox_wait_until "Alt-P did not reach the remote port: $(stty -F "$VOX_DIR/com1" -a | head -1)" line_is 1200 -cstopb
both_ways "second"
# Alt-N: DTR off, taken by the server (a pty shows no DTR).
vox_keys M-n
vox_wait_screen "DTR ON, RTS ON"
vox_type D
vox_wait_until "the DTR window stayed up" sh -c "! tmux -S '$VOX_DIR/tmux.sock' capture-pane -p -t '$VOX_SESSION' | grep -qF 'DTR ON'"
vox_keys M-n
vox_wait_screen "DTR OFF, RTS ON"
vox_keys Escape
both_ways "third"

# 2. A ZMODEM download from sz on the port, started by its offer.
make_data "$R/down.bin" 300000
# Every byte value, 0xFF (telnet's IAC) and CR NUL among them.
printf '\377\377\r\000\r\n\377' >> "$R/down.bin"
run_peer "$R" "sz -q down.bin"
peer_succeeded "sz behind ser2net"
wait_end "ZMODEM"
cmp "$R/down.bin" "$W/down.bin" || vox_fail "the download differs"
both_ways "fourth"
vox_leave
echo "  console: 57600 and 1200 read back, text both ways, DTR taken, ZMODEM download equal"

# 3. --com1 with this run's parameters: 19200 8N2.
tmux kill-session -t "$VOX_SESSION"
: > "$VOX_DIR/received"
vox_start_modem "--com1=$addr -b 19200 --frame 8N2"
vox_wait_screen "===Proceed ..."
vox_wait_until "the remote port is not at 19200 with 2 stop bits: $(stty -F "$VOX_DIR/com1" -a | head -1)" line_is 19200 cstopb
both_ways "fifth"
# The server stopped and started again: the new connection gets the remote port set up
# again (set back to 9600 1 stop bit meanwhile, so only the program can make it 19200 8N2).
stop_server
vox_wait_screen "*** Line lost: $addr"
stty -F "$VOX_DIR/com1" 9600 -cstopb
start_server "$port"
vox_wait_screen "*** Line back: $addr"
vox_wait_until "the port was not set up again: $(stty -F "$VOX_DIR/com1" -a | head -1)" line_is 19200 cstopb
both_ways "sixth"
vox_leave
echo "  --com1: 19200 8N2 read back, and again after the server came back"
vox_pass
