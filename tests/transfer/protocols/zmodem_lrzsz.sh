#!/usr/bin/env bash
# Our ZMODEM engine on one end of a socat pty pair, lrzsz's sz/rz on the other: several
# files both ways (empty, 1, 1023, 1024, 1025 bytes, 1 MiB, every byte value), a download
# broken off by killing sz and resumed with sz -r, our cancel stopping rz and sz within 2 s
# (measured), and a download started by sz's own ZRQINIT in the line's text.
set -u
DRIVER=$1
command -v sz >/dev/null && command -v rz >/dev/null && command -v socat >/dev/null ||
  { echo "SKIP: lrzsz or socat is not installed"; exit 0; }
D=$(mktemp -d /tmp/voxzm.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  exec 3>&- 2>/dev/null
  rm -rf "$D"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
now_ms() { date +%s%3N; }

socat pty,raw,echo=0,link="$D/a" pty,raw,echo=0,link="$D/b" 2>"$D/socat.log" &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$D/a" ] && [ -e "$D/b" ] && break; sleep 0.05; done
[ -e "$D/b" ] || fail "socat made no pty pair"
exec 3<>"$D/b"  # keeps the pair up while the peers come and go

mkdir -p "$D/src" "$D/got" "$D/rzdir"
: > "$D/src/empty"
head -c 1 /dev/urandom > "$D/src/one"
head -c 1023 /dev/urandom > "$D/src/k1023"
head -c 1024 /dev/urandom > "$D/src/k1024"
head -c 1025 /dev/urandom > "$D/src/k1025"
head -c 1048576 /dev/urandom > "$D/src/mib"
for _ in 1 2 3 4; do for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done; done > "$D/src/every"
printf '@\r@\r\030\030\030\030\030\030**\030B00' >> "$D/src/every"
FILES=(empty one k1023 k1024 k1025 mib every)

# Upload: we send, rz receives.
(cd "$D/rzdir" && timeout 60 rz -b <"$D/b" >"$D/b" 2>"$D/rz.log"; echo $? >"$D/rz.rc") &
PIDS+=($!)
(cd "$D/src" && timeout 60 "$DRIVER" send --quiet "$D/a" "${FILES[@]}") >"$D/send.out" || fail "send: $(cat "$D/send.out")"
wait $!
[ "$(cat "$D/rz.rc")" = 0 ] || fail "rz failed: $(tail -c 300 "$D/rz.log")"
for f in "${FILES[@]}"; do cmp "$D/src/$f" "$D/rzdir/$f" || fail "rz got a different $f"; done
echo "ok: 7 files sent to rz"

# Download: sz sends, we receive.
(cd "$D/src" && timeout 60 sz "${FILES[@]}" <"$D/b" >"$D/b" 2>"$D/sz.log"; echo $? >"$D/sz.rc") &
PIDS+=($!)
timeout 60 "$DRIVER" receive --quiet "$D/a" "$D/got" >"$D/recv.out" || fail "receive: $(cat "$D/recv.out")"
wait $!
[ "$(cat "$D/sz.rc")" = 0 ] || fail "sz failed: $(tail -c 300 "$D/sz.log")"
for f in "${FILES[@]}"; do cmp "$D/src/$f" "$D/got/$f" || fail "we got a different $f"; done
echo "ok: 7 files received from sz"

# A download broken off by killing sz, then resumed with sz -r.
head -c $((44 * 1048576)) /dev/urandom > "$D/src/huge"
rm -f "$D/got/huge"
(cd "$D/src" && exec sz huge <"$D/b" >"$D/b" 2>/dev/null) &
SZ=$!
PIDS+=($SZ)
timeout 60 "$DRIVER" receive --quiet --timeout-ms 300 --tries 3 "$D/a" "$D/got" >"$D/recv1.out" &
RX=$!
PIDS+=($RX)
for _ in $(seq 2000); do
  s=$(stat -c %s "$D/got/huge" 2>/dev/null || echo 0)
  [ "$s" -ge $((4 * 1048576)) ] && break
  sleep 0.01
done
kill -9 $SZ 2>/dev/null
wait $SZ 2>/dev/null
wait $RX && fail "the broken-off receive reported success"
part=$(stat -c %s "$D/got/huge")
[ "$part" -gt 0 ] && [ "$part" -lt $((44 * 1048576)) ] || fail "no partial file ($part bytes)"
cmp -n "$part" "$D/src/huge" "$D/got/huge" || fail "the partial file differs"
flush_line() { timeout 0.3 cat "$D/b" >/dev/null 2>&1; timeout 0.3 cat "$D/a" >/dev/null 2>&1; true; }
flush_line
(cd "$D/src" && timeout 60 sz -r huge <"$D/b" >"$D/b" 2>"$D/sz.log"; echo $? >"$D/sz.rc") &
PIDS+=($!)
timeout 60 "$DRIVER" receive "$D/a" "$D/got" >"$D/recv2.out" 2>"$D/recv2.err" || fail "resume: $(cat "$D/recv2.out")"
wait $!
grep -q "resuming at $part" "$D/recv2.err" || fail "did not resume at $part: $(head -3 "$D/recv2.err")"
cmp "$D/src/huge" "$D/got/huge" || fail "the resumed file differs"
echo "ok: broken off at $part bytes by killing sz, resumed with sz -r to the exact file"

# Our cancel while sending stops rz within 2 s.
rm -rf "$D/rzdir"/*
(cd "$D/rzdir" && timeout 60 rz -b <"$D/b" >"$D/b" 2>/dev/null; echo $? >"$D/rz.rc"; now_ms >"$D/rz.end") &
RZ=$!
PIDS+=($RZ)
(cd "$D/src" && timeout 60 "$DRIVER" send --quiet --cancel-after 4000000 "$D/a" huge) >"$D/cancel.out"
wait $RZ
at=$(awk '/cancel-at/ {print $2}' "$D/cancel.out")
[ -n "$at" ] || fail "no cancel: $(cat "$D/cancel.out")"
grep -q "result CancelledByUs" "$D/cancel.out" || fail "send: $(cat "$D/cancel.out")"
[ "$(cat "$D/rz.rc")" != 0 ] || fail "rz reported success after our cancel"
took=$(($(cat "$D/rz.end") - at))
[ "$took" -le 2000 ] || fail "rz took $took ms to stop after our cancel"
echo "ok: rz stopped $took ms after our cancel"
flush_line

# Our cancel while receiving stops sz within 2 s.
rm -f "$D/got/huge"
(cd "$D/src" && timeout 60 sz huge <"$D/b" >"$D/b" 2>/dev/null; echo $? >"$D/sz.rc"; now_ms >"$D/sz.end") &
SZ=$!
PIDS+=($SZ)
timeout 60 "$DRIVER" receive --quiet --cancel-after 4000000 "$D/a" "$D/got" >"$D/cancel.out"
wait $SZ
at=$(awk '/cancel-at/ {print $2}' "$D/cancel.out")
grep -q "result CancelledByUs" "$D/cancel.out" || fail "receive: $(cat "$D/cancel.out")"
[ "$(cat "$D/sz.rc")" != 0 ] || fail "sz reported success after our cancel"
took=$(($(cat "$D/sz.end") - at))
[ "$took" -le 2000 ] || fail "sz took $took ms to stop after our cancel"
echo "ok: sz stopped $took ms after our cancel"
flush_line

# A download started by sz's ZRQINIT in the text, no request from us.
rm -f "$D/got/mib" "$D/got/every"
(printf 'Welcome to the board\r\n' >"$D/b"; cd "$D/src" && timeout 60 sz mib every <"$D/b" >"$D/b" 2>/dev/null; echo $? >"$D/sz.rc") &
PIDS+=($!)
timeout 60 "$DRIVER" receive --quiet --autostart "$D/a" "$D/got" >"$D/auto.out" || fail "autostart: $(cat "$D/auto.out")"
wait $!
grep -q "Welcome to the board" "$D/auto.out" || fail "the text before the header was not shown"
grep -q "^autostart" "$D/auto.out" || fail "no autostart"
cmp "$D/src/mib" "$D/got/mib" && cmp "$D/src/every" "$D/got/every" || fail "autostarted download differs"
echo "ok: download started by sz's header, text before it shown"
echo PASS
