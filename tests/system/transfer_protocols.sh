#!/usr/bin/env bash
# The transfers of =C, =K, =X (answering a CRC receiver), =Y and =Z against lrzsz on the far
# end of the pty pair, both ways; a ZMODEM download the remote starts with no key pressed;
# and a cancel from our side, which must stop rx, rb and rz within 2 s. Files hold every
# byte value, in the sizes around the block sizes and one of 1 MiB.
. "$(dirname "$0")/lib.sh" "$1"
# Minutes long: it runs with the soaks (scripts/soak.sh sets VOX_FULL) until it is quick.
[ -n "${VOX_FULL:-}" ] || { echo "SKIP: run with VOX_FULL=1"; exit 0; }
for p in sx rx sb rb sz rz socat python3; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done
VOX_TIMEOUT=60
SIZES="0 1 1023 1024 1025 1048576"
# XMODEM waits for an answer to every block: its 1 MiB cases take a while, so they run with
# VOX_FULL=1 (scripts/soak.sh sets it); the batches always take 1 MiB.
XSIZES="0 1 1023 1024 1025${VOX_FULL:+ 1048576}"

# $1 of $2 bytes: every byte value in turn, then random bytes.
make_data() {
  python3 -c 'import os,sys; n=int(sys.argv[2]); b=bytes(range(256))*(n//512+1); open(sys.argv[1],"wb").write((b[:n//2]+os.urandom(n))[:n])' "$1" "$2"
}
# XMODEM carries no length: the received file is the sent one and at most a block of fill.
same_padded() {
  python3 - "$1" "$2" <<'EOF' || vox_fail "$2 is not $1 with fill"
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
fill = b[len(a):]
ok = b[:len(a)] == a and len(fill) < 1024 and len(b) % 128 == 0 and len(set(fill)) <= 1
if len(a) == 0: ok = len(b) <= 128 and len(set(b)) <= 1
sys.exit(0 if ok else 1)
EOF
}
# Runs lrzsz's command in directory $1 on the remote end, through socat: lrzsz drains and
# flushes its tty as it leaves, which on a pty can drop its last answer. Its status goes to
# peer.rc, the moment it ended (ms) to peer.end.
run_peer() {
  rm -f "$VOX_DIR/peer.rc" "$VOX_DIR/peer.end"
  vox_release_peer
  (socat FILE:"$VOX_DIR/peer",raw,echo=0 SYSTEM:"cd '$1' && exec timeout 120 $2" 2>"$VOX_DIR/peer.log"
   echo $? >"$VOX_DIR/peer.rc"; date +%s%3N >"$VOX_DIR/peer.end") &
  VOX_PIDS+=($!)
}
peer_done() { vox_wait_until "$1 did not finish" test -s "$VOX_DIR/peer.end"; }
peer_succeeded() {
  peer_done "$1"
  [ "$(cat "$VOX_DIR/peer.rc")" = 0 ] || { cat "$VOX_DIR/peer.log" >&2; vox_fail "$1 failed"; }
  vox_take_peer
}
# The prompt of the command key ($1) answered with $2.
prompt() {
  vox_keys "$1"
  vox_wait_screen "specification:"
  vox_type "$2"
  vox_keys Enter
}
# Waits until the transfer has ended: row 25 no longer shows its status.
wait_end() {
  vox_wait_until "the transfer never ended ($1)" sh -c "! tmux capture-pane -p -t '$VOX_SESSION' | tail -1 | grep -qE 'Receiving|Transmitting|MODEM'"
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."
W=$VOX_DIR/work
R=$VOX_DIR/remote
mkdir -p "$R"

for size in $SIZES; do
  make_data "$R/s$size.bin" "$size"
done

# --- XMODEM: sx -X to =C (CRC asked for), sx -k to =X (1K blocks taken) ---
for size in $XSIZES; do
  rm -f "$W/C$size.BIN" "$W/K$size.BIN"
  run_peer "$R" "sx -X s$size.bin"
  prompt PgDn "c$size.bin=c"
  peer_succeeded "sx -X (CRC) of $size"
  wait_end "TERMINATED==="
  same_padded "$R/s$size.bin" "$W/C$size.BIN"
  run_peer "$R" "sx -k s$size.bin"
  prompt PgDn "k$size.bin=x"
  peer_succeeded "sx -k of $size"
  wait_end "TERMINATED==="
  same_padded "$R/s$size.bin" "$W/K$size.BIN"
done

# --- XMODEM out: =X to rx -X -c (answered with CRC), =K to rx -X ---
for size in $XSIZES; do
  cp "$R/s$size.bin" "$W/O$size.BIN"
  rm -f "$R/x$size.out" "$R/k$size.out"
  run_peer "$R" "rx -X -c x$size.out"
  prompt PgUp "o$size.bin=x"
  peer_succeeded "rx -X -c of $size"
  same_padded "$R/s$size.bin" "$R/x$size.out"
  run_peer "$R" "rx -X k$size.out"
  prompt PgUp "o$size.bin=k"
  peer_succeeded "rx -X of 1K blocks of $size"
  same_padded "$R/s$size.bin" "$R/k$size.out"
done

# --- YMODEM and ZMODEM batches both ways, every size in one batch ---
files=$(for s in $SIZES; do printf 's%s.bin ' "$s"; done)
for proto in y z; do
  sender=$([ $proto = y ] && echo sb || echo sz)
  receiver=$([ $proto = y ] && echo rb || echo rz)
  mkdir -p "$W/IN$proto"
  run_peer "$R" "$sender $files"
  prompt PgDn "b:\\in$proto=$proto"
  peer_succeeded "$sender"
  wait_end "TERMINATED==="
  for s in $SIZES; do
    cmp "$R/s$s.bin" "$W/IN$proto/s$s.bin" || vox_fail "$sender: s$s.bin differs"
  done
  mkdir -p "$R/out$proto"
  run_peer "$R/out$proto" "$receiver"
  prompt PgUp "in$proto\\s*.bin=$proto"
  peer_succeeded "$receiver"
  wait_end "===END OF FILE"
  for s in $SIZES; do
    cmp "$R/s$s.bin" "$R/out$proto/s$s.bin" || vox_fail "$receiver: s$s.bin differs"
  done
done

# --- A received name that is taken gets a free one, and the screen says so ---
run_peer "$R" "sz s1.bin"
prompt PgDn "b:\\inz=z"
peer_succeeded "sz of a name taken"
wait_end "TERMINATED==="
cmp "$R/s1.bin" "$W/INz/s1-1.bin" || vox_fail "the second s1.bin was not saved as s1-1.bin"
vox_wait_screen "s1-1.bin"

# --- ZMODEM download started by the remote, no key pressed ---
rm -f "$W/s1025.bin" "$W/s1048576.bin"
vox_send "some text before the offer\r\n"
run_peer "$R" "sz s1025.bin s1048576.bin"
peer_succeeded "sz (auto-start)"
wait_end "TERMINATED==="
vox_wait_screen "some text before the offer"
cmp "$R/s1025.bin" "$W/s1025.bin" && cmp "$R/s1048576.bin" "$W/s1048576.bin" || vox_fail "auto-started download differs"

# --- A cancel from our side stops rx, rb and rz within 2 s ---
head -c 30000000 /dev/urandom >"$W/BIG.BIN"
for peer in "rx -X -c big.out:x" "rb:y" "rz:z"; do
  cmd=${peer%:*}
  opt=${peer##*:}
  rm -rf "$R/cancel" && mkdir -p "$R/cancel"
  run_peer "$R/cancel" "$cmd"
  prompt PgUp "big.bin=$opt"
  vox_wait_until "$cmd got nothing" sh -c "[ \$(du -b '$R/cancel' | cut -f1) -gt 200000 ]"
  t0=$(date +%s%3N)
  vox_keys PgUp
  peer_done "$cmd after the cancel"
  took=$(($(cat "$VOX_DIR/peer.end") - t0))
  echo "cancel: $cmd stopped ${took} ms after the key"
  [ "$took" -le 2000 ] || vox_fail "$cmd took $took ms to stop"
  [ "$(cat "$VOX_DIR/peer.rc")" != 124 ] || vox_fail "$cmd had to be stopped"
  vox_take_peer
  wait_end "TERMINATED==="
done

vox_leave
vox_pass
