# Shared helpers for the system tests: the real binary in tmux (80x25) with COM1 on one end
# of a socat pty pair, and the test on the other end as the remote.
#
# Usage in a test script:  . "$(dirname "$0")/lib.sh" "$1"   (the binary is $1)
#   vox_start [options]     start the program in tmux, COM1 on the pty pair
#   vox_keys KEY...         tmux send-keys (names like Enter, Home, M-x, C-Home, F1)
#   vox_type TEXT           type literal text
#   vox_wait_screen TEXT    wait until the screen shows TEXT (fails after a timeout)
#   vox_wait_received TEXT  wait until the remote end has received TEXT
#   vox_send TEXT           the remote sends TEXT (printf %b escapes)
#   vox_release_peer        stop reading the remote end, for a peer program on $VOX_DIR/peer
#   vox_take_peer           read the remote end again
#   vox_wait_exit           wait until the program has ended; prints its exit status
#   vox_screen              the screen as text
set -u

VOX_BIN=$(readlink -f "${1:?usage: test.sh path/to/voxline}")
VOX_DIR=$(mktemp -d /tmp/voxline-system-XXXXXX)
# The program keeps a console's settings under the user's home: a test's own home, so a
# test run never writes into the developer's.
export HOME="$VOX_DIR/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
VOX_SESSION="vox$$"
# Every tmux call of a test goes to a server of the test's own, so a test never sees, nor
# disturbs, the developer's sessions or another test running beside it.
# Its socket lives in the test's directory, so it goes with it.
# A test that ends its only session and starts the next one would race the server's own
# exit (the new session made in a server that is going away), so the server stays up with
# no sessions until the cleanup ends it.
tmux() {
  command tmux -S "$VOX_DIR/tmux.sock" "$@" || return
  case " $* " in
    *" new-session "*) command tmux -S "$VOX_DIR/tmux.sock" set-option -s exit-empty off ;;
  esac
}
VOX_TIMEOUT=${VOX_TIMEOUT:-10}
VOX_PIDS=()
mkdir -p "$VOX_DIR/work"
: > "$VOX_DIR/received"

vox_cleanup() {
  tmux kill-server 2>/dev/null
  exec 3>&- 2>/dev/null
  for pid in "${VOX_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$VOX_DIR"
}
trap vox_cleanup EXIT

vox_fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  vox_screen >&2
  echo "--- received by the remote:" >&2
  od -c "$VOX_DIR/received" | head -20 >&2
  exit 1
}

# The pty pair: the program opens com1, the test is the remote on peer.
vox_pty_pair() {
  socat pty,raw,echo=0,link="$VOX_DIR/com1" pty,raw,echo=0,link="$VOX_DIR/peer" \
    2>"$VOX_DIR/socat.log" &
  VOX_PIDS+=($!)
  for _ in $(seq 100); do
    [ -e "$VOX_DIR/com1" ] && [ -e "$VOX_DIR/peer" ] && break
    sleep 0.05
  done
  [ -e "$VOX_DIR/peer" ] || vox_fail "socat made no pty pair"
  exec 3<>"$VOX_DIR/peer"
  vox_take_peer
}

# The test's reader of the remote end: what the program sends is kept in $VOX_DIR/received.
vox_take_peer() {
  cat <&3 >>"$VOX_DIR/received" &
  VOX_READER=$!
  VOX_PIDS+=($VOX_READER)
}

# Frees the remote end for another program (a transfer peer run on "$VOX_DIR/peer"): the
# reader stops, while fd 3 stays open so the pty pair does not see its end closed.
vox_release_peer() {
  kill "$VOX_READER" 2>/dev/null
  wait "$VOX_READER" 2>/dev/null
}

vox_start() {
  rm -f "$VOX_DIR/exit"
  tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
    "cd '$VOX_DIR/work' && LANG=C.UTF-8 '$VOX_BIN' --com1='$VOX_DIR/com1' $*; echo \$? > '$VOX_DIR/exit'; sleep 600"
  tmux set-option -t "$VOX_SESSION" remain-on-exit on >/dev/null 2>&1
}

# The program on its default COM1, the built-in modem.
vox_start_modem() {
  rm -f "$VOX_DIR/exit"
  tmux -f /dev/null new-session -d -s "$VOX_SESSION" -x 80 -y 25 \
    "cd '$VOX_DIR/work' && LANG=C.UTF-8 '$VOX_BIN' $*; echo \$? > '$VOX_DIR/exit'; sleep 600"
}

# A loopback TCP server for the modem to dial: it greets, then keeps what it receives in
# $VOX_DIR/server_received. Sets VOX_PORT.
vox_tcp_server() {
  local greeting=$1
  : > "$VOX_DIR/server_received"
  printf '#!/bin/sh\nprintf "%s"\nexec cat >> "%s"\n' "$greeting" "$VOX_DIR/server_received" \
    > "$VOX_DIR/server.sh"
  for _ in $(seq 20); do
    VOX_PORT=$((20000 + RANDOM % 30000))
    socat TCP-LISTEN:$VOX_PORT,bind=127.0.0.1,reuseaddr EXEC:"sh $VOX_DIR/server.sh" \
      2>"$VOX_DIR/server.log" &
    local pid=$!
    sleep 0.2
    if kill -0 "$pid" 2>/dev/null; then VOX_PIDS+=($pid); return 0; fi
  done
  vox_fail "no loopback port for the test server"
}

vox_wait_server_received() {
  vox_wait_until "the server never received: $1" grep -qF -- "$1" "$VOX_DIR/server_received"
}

vox_screen() { tmux capture-pane -p -t "$VOX_SESSION" 2>/dev/null; }
vox_keys() { tmux send-keys -t "$VOX_SESSION" "$@"; }
vox_type() { tmux send-keys -t "$VOX_SESSION" -l "$1"; }
vox_send() { printf '%b' "$1" >&3; }

# True when the screen holds TEXT on at least N rows; and when tmux's alternate screen is
# on (1) or off (0). For vox_wait_until, which runs its command again each time: an
# argument built with $(...) would be taken once, before the wait.
vox_shows_count() { [ "$(vox_screen | grep -cF -- "$1")" -ge "$2" ]; }
vox_alternate_is() { [ "$(tmux display -p -t "$VOX_SESSION" '#{alternate_on}' 2>/dev/null)" = "$1" ]; }

# Waits until a command succeeds; fails the test with the message after the timeout.
vox_wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + VOX_TIMEOUT))
  while [ $SECONDS -le $deadline ]; do
    "$@" && return 0
    sleep 0.1
  done
  vox_fail "$what"
}

vox_screen_has() { vox_screen | grep -qF -- "$1"; }
vox_wait_screen() { vox_wait_until "screen never showed: $1" vox_screen_has "$1"; }
vox_wait_received() { vox_wait_until "the remote never received: $1" grep -qF -- "$1" "$VOX_DIR/received"; }

vox_wait_exit() {
  vox_wait_until "the program did not end" test -s "$VOX_DIR/exit"
  cat "$VOX_DIR/exit"
}

# Leaves with Alt-X and Y and checks the exit status.
vox_leave() {
  vox_keys M-x
  vox_wait_screen "Do you want to do this (y/n)?"
  vox_type y
  [ "$(vox_wait_exit)" = 0 ] || vox_fail "bad exit status"
}

# A fresh pty pair for the next run: the old one ended with the program.
vox_new_pair() {
  tmux kill-session -t "$VOX_SESSION"
  # The reader first, so it does not see the pty vanish under it.
  for ((i = ${#VOX_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${VOX_PIDS[i]}" 2>/dev/null
    wait "${VOX_PIDS[i]}" 2>/dev/null
  done
  exec 3>&-
  VOX_PIDS=()
  rm -f "$VOX_DIR/com1" "$VOX_DIR/peer"
  : > "$VOX_DIR/received"
  vox_pty_pair
}

# The program's process id (not the shell tmux runs it from).
vox_pid() {
  local p
  for p in $(pgrep -f -- "--com1=$VOX_DIR/com1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = voxline ] && { echo "$p"; return 0; }
  done
  return 1
}

vox_pass() { echo "PASS: $(basename "$0")"; exit 0; }
