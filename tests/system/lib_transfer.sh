# Helpers for the transfer tests against lrzsz: the program in tmux with COM1 on a pty pair
# (lib.sh), lrzsz on the far end. Sourced after lib.sh.
for p in sx rx sb rb sz rz socat python3; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done

# $1 of $2 bytes: every byte value in turn, then random bytes.
make_data() {
  python3 -c 'import os,sys; n=int(sys.argv[2]); b=bytes(range(256))*(n//512+1); open(sys.argv[1],"wb").write((b[:n//2]+os.urandom(n))[:n])' "$1" "$2"
}
# XMODEM carries no length: the received file is the sent one and at most a block of fill.
same_padded() {
  python3 - "$1" "$2" <<'PY' || vox_fail "$2 is not $1 with fill"
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
fill = b[len(a):]
ok = b[:len(a)] == a and len(fill) < 1024 and len(b) % 128 == 0 and len(set(fill)) <= 1
if len(a) == 0: ok = len(b) <= 128 and len(set(b)) <= 1
sys.exit(0 if ok else 1)
PY
}
# Runs lrzsz's command $2 in directory $1 on the remote end, through socat: lrzsz drains and
# flushes its tty as it leaves, which on a pty can drop its last answer. Its status goes to
# peer.rc, the moment it ended (ms) to peer.end.
run_peer() {
  rm -f "$VOX_DIR/peer.rc" "$VOX_DIR/peer.end"
  vox_release_peer
  (socat FILE:"$VOX_DIR/peer",raw,echo=0 SYSTEM:"cd '$1' && exec timeout 100 $2" 2>"$VOX_DIR/peer.log"
   echo $? >"$VOX_DIR/peer.rc"; date +%s%3N >"$VOX_DIR/peer.end") &
  VOX_PIDS+=($!)
}
peer_done() { vox_wait_until "$1 did not finish" test -s "$VOX_DIR/peer.end"; }
peer_succeeded() {
  peer_done "$1"
  [ "$(cat "$VOX_DIR/peer.rc")" = 0 ] || { tr '\r' '\n' <"$VOX_DIR/peer.log" | tail -5 >&2; vox_fail "$1 failed"; }
  vox_take_peer
}
row25_idle() { ! tmux capture-pane -p -t "$VOX_SESSION" | tail -1 | grep -qE 'Receiving|Transmitting|MODEM'; }
row25_has() { tmux capture-pane -p -t "$VOX_SESSION" | tail -1 | grep -qF -- "$1"; }
# The prompt of the command key ($1) answered with $2; returns once row 25 shows the
# transfer's status ($3), which is drawn only when the transfer waits for its peer: by then
# it has discarded what came before it, so a peer started now is heard from its first byte.
prompt() {
  vox_keys "$1"
  vox_wait_screen "specification:"
  vox_type "$2"
  vox_keys Enter
  vox_wait_until "no transfer status showing $3" row25_has "$3"
}
# Waits until the transfer has ended: row 25 no longer shows its status.
wait_end() {
  vox_wait_until "the transfer never ended ($1)" row25_idle
}
# A cancel from our side: the key ($1) while the peer ($2, already running) is busy; the
# peer must be gone within 2 s of the key, and by itself.
cancel_stops() {
  local t0 took
  t0=$(date +%s%3N)
  vox_keys "$1"
  peer_done "$2 after the cancel"
  took=$(($(cat "$VOX_DIR/peer.end") - t0))
  echo "cancel: $2 stopped ${took} ms after the key"
  [ "$took" -le 2000 ] || vox_fail "$2 took $took ms to stop"
  [ "$(cat "$VOX_DIR/peer.rc")" != 124 ] || vox_fail "$2 had to be stopped"
  vox_take_peer
  wait_end "TERMINATED==="
}

# The program started on the pty pair and ready; W is its working directory, R the remote's.
transfer_session() {
  vox_pty_pair
  vox_start
  vox_wait_screen "===Proceed ..."
  W=$VOX_DIR/work
  R=$VOX_DIR/remote
  mkdir -p "$R"
}
