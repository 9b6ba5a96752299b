#!/usr/bin/env bash
# The XMODEM-CRC, XMODEM-1K and YMODEM engines against lrzsz on the far end of a pty, both
# ways, with files of every byte value and the sizes around the block sizes; and a cancel
# from our side, which must stop rx and rb within 2 s. The engines run in the transfer_peer
# driver built beside the program (the file prompt does not offer them yet).
set -u
BIN_DIR=$(dirname "$(readlink -f "${1:?usage: protocol_peers.sh path/to/voxline}")")
PEER=$BIN_DIR/transfer_peer
[ -x "$PEER" ] || { echo "SKIP: $PEER is not built"; exit 0; }
for p in sx rx sb rb socat; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done

T=$(mktemp -d /tmp/voxline-protocols-XXXXXX)
cleanup() {
  # Only what this script started: the jobs of this shell and their children.
  for pid in $(jobs -p); do pkill -P "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }

# One transfer in its own directory $W: lrzsz's command $2 runs in directory $1, started by
# socat, which gives us the pty $W/ours and lrzsz a socket pair (lrzsz flushes its tty's
# output on exit, which on a pty can drop its final ACK before it is read; a real serial
# line drains first). lrzsz's status goes to $W/theirs.rc, the moment it ended to
# $W/theirs.end; then our driver runs with the remaining arguments.
transfer() {
  local dir=$1 cmd=$2
  shift 2
  socat pty,raw,echo=0,link="$W/ours" \
    SYSTEM:"cd '$dir' && timeout 60 $cmd 2>'$W/theirs.log'; echo \$? >'$W/theirs.rc'; date +%s%3N >'$W/theirs.end'" \
    2>"$W/socat.log" &
  local socat=$!
  for _ in $(seq 200); do [ -e "$W/ours" ] && break; sleep 0.02; done
  timeout 60 "$PEER" "$W/ours" "$@" >"$W/ours.log" 2>&1
  echo $? >"$W/ours.rc"
  for _ in $(seq 300); do [ -s "$W/theirs.end" ] && break; sleep 0.05; done
  kill "$socat" 2>/dev/null
  wait "$socat" 2>/dev/null
}
# Fails with the logs of $W.
fail_in() {
  echo "FAIL: $*" >&2
  for f in "$W"/*.log; do [ -s "$f" ] && { echo "--- $f" >&2; tr '\r' '\n' <"$f" | tail -15 >&2; }; done
  echo "$*" >>"$T/failures"
  return 1
}
both_ok() {
  [ "$(cat "$W/ours.rc")" = 0 ] || { fail_in "$1: our end failed"; return 1; }
  [ "$(cat "$W/theirs.rc" 2>/dev/null)" = 0 ] || { fail_in "$1: lrzsz failed"; return 1; }
}
# The file padded with SUB to whole 128-byte blocks.
padded() {
  local size pad
  size=$(stat -c %s "$1")
  pad=$(((128 - size % 128) % 128))
  cat "$1"
  head -c "$pad" /dev/zero | tr '\000' '\032'
}
# True when $2 is $1 followed by nothing but SUB, fewer than 1024 of them.
padded_within() {
  local a b
  a=$(stat -c %s "$1")
  b=$(stat -c %s "$2")
  [ "$b" -ge "$a" ] && [ $((b - a)) -lt 1024 ] && cmp -s -n "$a" "$1" "$2" &&
    [ -z "$(tail -c +$((a + 1)) "$2" | tr -d '\032')" ]
}

mkdir -p "$T/src"
# Every byte value first, then random bytes.
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >"$T/all"
SIZES="0 1 1023 1024 1025 1048576"
for n in $SIZES; do
  { cat "$T/all"; head -c "$n" /dev/urandom; } | head -c "$n" >"$T/src/f$n.bin"
done

# XMODEM, one size and direction per case, the cases side by side.
xcase() {
  local mode=$1 n=$2 f=f$2.bin
  W=$T/$mode-$n
  mkdir -p "$W/files"
  case $mode in
    crc-to-rx)  # our CRC send to rx asking for CRC
      transfer "$W/files" "rx -X -c -q $f" xs "$T/src" "$f"
      both_ok "$mode $f" && { cmp -s "$W/files/$f" <(padded "$T/src/$f") || fail_in "$mode: $f differs"; } ;;
    1k-to-rx)  # our 1K send to rx asking with NAK: it gets checksum blocks of 128
      transfer "$W/files" "rx -X -q $f" xs "$T/src" "$f" 1k
      both_ok "$mode $f" && { cmp -s "$W/files/$f" <(padded "$T/src/$f") || fail_in "$mode: $f differs"; } ;;
    from-sx)  # sx answers our 'C' with CRC blocks
      transfer "$T/src" "sx -X -q $f" xr "$W/files" "$f"
      both_ok "$mode $f" && { padded_within "$T/src/$f" "$W/files/$f" || fail_in "$mode: $f differs"; } ;;
    from-sx-1k)
      transfer "$T/src" "sx -X -k -q $f" xr "$W/files" "$f"
      both_ok "$mode $f" && { padded_within "$T/src/$f" "$W/files/$f" || fail_in "$mode: $f differs"; } ;;
  esac
}
# YMODEM both ways, side by side: the whole set in one batch, exact lengths.
from_sb() {
  W=$T/from-sb
  mkdir -p "$W/files"
  transfer "$T/src" "sb -q $(cd "$T/src" && echo f*.bin)" yr "$W/files"
  both_ok "from sb" || return 1
  for n in $SIZES; do cmp -s "$T/src/f$n.bin" "$W/files/f$n.bin" || { fail_in "from sb: f$n.bin differs"; return 1; }; done
  # A name that exists already gets a free one, and the driver says so.
  transfer "$T/src" "sb -q f1.bin" yr "$W/files"
  both_ok "from sb again" || return 1
  grep -q "saved as C:f1-1.bin" "$W/ours.log" || { fail_in "no note of the new name"; return 1; }
  cmp -s "$T/src/f1.bin" "$W/files/f1-1.bin" || fail_in "f1-1.bin differs"
}
to_rb() {
  W=$T/to-rb
  mkdir -p "$W/files"
  (cd "$T/src" && transfer "$W/files" "rb -q" ys "$T/src" f*.bin)
  both_ok "to rb" || return 1
  for n in $SIZES; do cmp -s "$T/src/f$n.bin" "$W/files/f$n.bin" || { fail_in "rb got a different f$n.bin"; return 1; }; done
}
# The batches take their time (lrzsz pauses a second or two around each file's end), so
# they run beside the XMODEM cases.
start=$SECONDS
from_sb &
to_rb &
for mode in crc-to-rx 1k-to-rx from-sx from-sx-1k; do
  for n in $SIZES; do xcase $mode $n & done
  wait $(jobs -p | tail -n 6)
done
wait
[ -e "$T/failures" ] && exit 1
echo "transfers: $((SECONDS - start)) s"

# Cancel from our side in the middle of 1 MiB: rx and rb stop within 2 s.
cancel_case() {
  local peer=$1
  W=$T/cancel-$peer
  mkdir -p "$W/files"
  if [ $peer = rx ]; then
    CANCEL_AFTER=65536 transfer "$W/files" "rx -X -c -q f1048576.bin" xs "$T/src" f1048576.bin 1k
  else
    CANCEL_AFTER=65536 transfer "$W/files" "rb -q" ys "$T/src" f1048576.bin
  fi
  grep -q "cancelled by us" "$W/ours.log" || { fail_in "our cancel against $peer"; return 1; }
  [ -s "$W/theirs.end" ] || { fail_in "$peer did not stop"; return 1; }
  local took=$(($(cat "$W/theirs.end") - $(sed -n 's/^cancel at //p' "$W/ours.log")))
  echo "$peer stopped $took ms after our cancel"
  [ "$took" -le 2000 ] || { fail_in "$peer ran on for $took ms after our cancel"; return 1; }
  [ "$(cat "$W/theirs.rc")" != 0 ] || fail_in "$peer reported success after a cancel"
}
cancel_case rx &
cancel_case rb &
wait
[ -e "$T/failures" ] && exit 1
echo "PASS"
