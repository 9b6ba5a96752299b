#!/usr/bin/env bash
# The long runs, outside the quick suite: lrzsz against our protocol drivers, and against
# the real program (scripts/soak_program.sh), through a faulty line (scripts/fault_relay.py:
# flips, drops, inserts, 2 s stalls, seeded), the in-memory soaks, and the transfer system
# tests. Bounded: every transfer is stopped after TRANSFER_TIMEOUT s and counted as a hang.
#   scripts/soak.sh [BUILD_DIR]     (default build; TRANSFERS=20, RATES="0.001 0.01",
#                                    PROTOCOLS="xmodem-crc xmodem-1k ymodem ymodem-send zmodem zmodem-send";
#                                    PROGRAM=1 adds the program's legs (PROGRAM=only
#                                    runs them alone): program-xmodem
#                                    program-xmodem-crc program-xmodem-1k program-ymodem
#                                    program-ymodem-send program-zmodem program-zmodem-send
#                                    program-zmodem-auto, which PROTOCOLS may also name;
#                                    RELAY_ONLY=1 for the relay runs alone; SEEDS="3 7"
#                                    for those seeds alone; KEEP=1 keeps every
#                                    transfer's directory, logs and final screen)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(readlink -f "${1:-$ROOT/build}")
TRANSFERS=${TRANSFERS:-20}
RATES=${RATES:-0.001 0.01}
PROTOCOLS=${PROTOCOLS:-xmodem-crc xmodem-1k ymodem ymodem-send zmodem zmodem-send}
SIZE=${SIZE:-16384}
TRANSFER_TIMEOUT=${TRANSFER_TIMEOUT:-150}
JOBS=${JOBS:-4}
PROGRAM_LEGS="program-xmodem program-xmodem-crc program-xmodem-1k program-ymodem program-ymodem-send program-zmodem program-zmodem-send program-zmodem-auto"
case ${PROGRAM:-} in
  "") ;;
  only) PROTOCOLS=$PROGRAM_LEGS ;;
  *) PROTOCOLS="$PROTOCOLS $PROGRAM_LEGS" ;;
esac
for p in sx rx sb rb sz rz python3 tmux; do command -v $p >/dev/null || { echo "soak: $p is missing"; exit 1; }; done
T=$(mktemp -d /tmp/voxline-soak-XXXXXX)
if [ -n "${KEEP:-}" ]; then trap 'echo "soak: kept $T"' EXIT; else trap 'rm -rf "$T"' EXIT; fi
# Exact for the batch protocols; XMODEM may add less than a block of one fill byte.
cat >"$T/same.py" <<'PY'
import sys
a = open(sys.argv[1], "rb").read()
try:
    b = open(sys.argv[2], "rb").read()
except OSError:
    sys.exit(1)
if sys.argv[3] == "exact":
    sys.exit(0 if a == b else 1)
fill = b[len(a):]
sys.exit(0 if b[:len(a)] == a and len(fill) < 1024 and len(set(fill)) <= 1 else 1)
PY

# One transfer: PROTO RATE SEED. Prints "PROTO RATE SEED OUTCOME", where OUTCOME is ok
# (reported done, file exact), failed (reported as a failure), DIFFERS (reported done,
# file not exact) or HANG; for the program's legs also CRASH (it ended by itself) and
# HARNESS (soak_program.sh could not drive it: no prompt, no verdict on the screen).
one() {
  local proto=$1 rate=$2 seed=$3 d="$T/$1-$2-$3"
  mkdir -p "$d/got" && cd "$d" || return
  python3 -c "import random,sys; r=random.Random($seed); open('src.bin','wb').write(bytes(range(256))*4+bytes(r.randrange(256) for _ in range($SIZE)))"
  local lrzsz driver want
  case $proto in
    xmodem-crc) lrzsz="sx -q src.bin"; driver=("$B/transfer_peer" TTY xr got src.bin); want=padded ;;
    # rx asks for CRC: with its default 8-bit sum, two faults in one block that cancel out
    # (one byte up by 8, another down by 8) pass, whoever sends.
    xmodem-1k) lrzsz="rx -c -q got/src.bin"; driver=("$B/transfer_peer" TTY xs . src.bin 1k); want=padded ;;
    ymodem) lrzsz="sb -q src.bin"; driver=("$B/transfer_peer" TTY yr got); want=exact ;;
    ymodem-send) lrzsz="cd got && rb -q"; driver=("$B/transfer_peer" TTY ys . src.bin); want=exact ;;
    zmodem) lrzsz="sz -q src.bin"; driver=("$B/zmodem_lrzsz_driver" receive --quiet TTY got); want=exact ;;
    zmodem-send) lrzsz="cd got && rz -q"; driver=("$B/zmodem_lrzsz_driver" send --quiet TTY src.bin); want=exact ;;
    program-*) program_leg "${proto#program-}"; one_program "$proto" "$rate" "$seed"; return ;;
  esac
  python3 "$ROOT/scripts/fault_relay.py" "$seed" "$rate" "$TRANSFER_TIMEOUT" "$lrzsz" "${driver[@]}" >relay.out
  local line outcome
  line=$(cat relay.out)
  # The side that received says whether it took the file as done.
  local rc
  if [[ $proto == xmodem-1k || $proto == *-send ]]; then rc=$(awk '{print $2}' relay.out); else rc=$(awk '{print $4}' relay.out); fi
  if [[ $line == *hang* ]]; then outcome=HANG
  elif [ "$rc" != 0 ]; then outcome=failed
  elif python3 "$T/same.py" src.bin got/src.bin "$want"
  then outcome=ok
  else outcome=DIFFERS
  fi
  echo "$proto $rate $seed $outcome"
}

# The program's leg: lrzsz's command ($lrzsz, run once the program waits for it), where
# the file ends up ($got, beside src.bin or in got/) and how exact it must be ($want).
program_leg() {
  case $1 in
    xmodem | xmodem-crc) lrzsz="sx -q src.bin"; got=got/src.bin; want=padded ;;
    xmodem-1k) lrzsz="rx -c -q got/src.bin"; got=got/src.bin; want=padded ;;
    ymodem) lrzsz="sb -q src.bin"; got=got/src.bin; want=exact ;;
    ymodem-send) lrzsz="cd got && rb -q"; got=got/SRC.BIN; want=exact ;;
    zmodem | zmodem-auto) lrzsz="sz -q src.bin"; got=got/src.bin; want=exact ;;
    zmodem-send) lrzsz="cd got && rz -q"; got=got/SRC.BIN; want=exact ;;
  esac
}

# The program is started afresh for each transfer, and its peer only once it waits (the
# driver writes "go" to the FIFO). A receiver on the far end first drops what is in the
# pipe by then: the program greets the line with a CR when it starts, which a real peer,
# started later from the remote's shell, never sees, and which would cost rx and rb their
# first block.
one_program() {
  local proto=$1 rate=$2 seed=$3 drain=
  mkfifo ready
  [[ $proto == *-send || $proto == *-1k ]] &&
    drain="python3 -c 'import os, select
while select.select([0], [], [], 0)[0] and os.read(0, 4096): pass'; "
  # The transfer gets as long as a driver leg's; the relay waits longer by the program's
  # start and its leaving.
  SOAK_PROGRAM_TIMEOUT=$TRANSFER_TIMEOUT SOAK_SCREEN=screen.txt SOAK_TMUX_NAME=tmux.name VOXLINE="$B/voxline" \
    python3 "$ROOT/scripts/fault_relay.py" "$seed" "$rate" "$((TRANSFER_TIMEOUT + 30))" \
    "read go <ready; [ \"\$go\" = go ] || exit 99; $drain$lrzsz" \
    "$ROOT/scripts/soak_program.sh" TTY "${proto#program-}" \
    "$([[ $proto == *-send || $proto == *-1k ]] && echo src.bin || echo "$got")" ready >relay.out
  # A driver the relay had to kill could not stop its tmux server: that one server goes.
  [ -s tmux.name ] && tmux -L "$(cat tmux.name)" kill-server 2>/dev/null
  local rc outcome verdict
  rc=$(awk '{print $4}' relay.out)
  verdict=$(tail -1 driver.log)
  # The driver's own bound is shorter than the relay's: a driver the relay had to stop is
  # the harness's fault, and shows as HARNESS with the relay's line in relay.out. Success
  # and failure count only with the driver's verdict line, which a script that broke does
  # not leave behind.
  if grep -q "hang.*driver" relay.out; then outcome=HARNESS
  else
    case $rc in
      0 | 1) [[ $verdict == "${proto#program-}: "* ]] || rc=harness ;;
    esac
    case $rc in
      0) if python3 "$T/same.py" src.bin "$got" "$want"; then outcome=ok; else outcome=DIFFERS; fi ;;
      1) outcome=failed ;;
      10) outcome=HANG ;;
      11) outcome=CRASH ;;
      *) outcome=HARNESS ;;
    esac
  fi
  # lrzsz still running at the relay's deadline although the program had left: its end
  # (or its cancel) never reached the peer.
  local late=
  grep -q "hang.*lrzsz" relay.out && [ "$outcome" != HANG ] && late=" lrzsz-outlived-the-program"
  echo "$proto $rate $seed $outcome$late"
}
export -f one program_leg one_program
export ROOT B T SIZE TRANSFER_TIMEOUT

echo "== $TRANSFERS transfers per protocol per rate through the fault relay (${SIZE} bytes + every byte value)"
for rate in $RATES; do for proto in $PROTOCOLS; do for seed in ${SEEDS:-$(seq 1 "$TRANSFERS")}; do
  echo "$proto $rate $seed"
done; done; done | xargs -P "$JOBS" -L 1 bash -c 'one "$@"' _ >"$T/results"
sort -k1,1 -k2,2 "$T/results" | awk '{n[$1" "$2" "$4]++; k[$1" "$2]=1} END {
  for (x in k) {
    printf "%-19s rate %-5s ok %2d failed %2d DIFFERS %d HANG %d", substr(x,1,index(x," ")-1), substr(x,index(x," ")+1), n[x" ok"], n[x" failed"], n[x" DIFFERS"], n[x" HANG"]
    if (n[x" CRASH"]) printf " CRASH %d", n[x" CRASH"]
    if (n[x" HARNESS"]) printf " HARNESS %d", n[x" HARNESS"]
    printf "\n" } }' | sort
grep -E "DIFFERS|HANG|CRASH|HARNESS" "$T/results" | sed 's/^/  /'
awk '$5 {n[$1" rate "$2]++} END {for (x in n) printf "%s: lrzsz outlived the program %d times\n", x, n[x]}' "$T/results" | sort
# The checksum XMODEM (=X, the receiver's 8-bit sum) cannot see two faults that cancel out in
# one block; such a file is shown but does not fail the run. Every other DIFFERS does.
sum_limited=$(grep -cE "^program-xmodem [^ ]+ [^ ]+ DIFFERS" "$T/results")
[ "$sum_limited" = 0 ] || echo "  ($sum_limited of the DIFFERS above: the 8-bit checksum of =X, which two cancelling faults pass)"
bad=$(($(grep -cE "DIFFERS|HANG|CRASH|HARNESS" "$T/results") - sum_limited))

if [ -n "${RELAY_ONLY:-}" ]; then
  [ "$bad" = 0 ] && echo "soak: PASS" || { echo "soak: FAIL ($bad)"; exit 1; }
  exit 0
fi
echo "== in-memory soaks"
VOX_ZMODEM_SOAK=1 VOX_FAULT_SEEDS=${VOX_FAULT_SEEDS:-200} ctest --test-dir "$B" -R "Soak|Fault|Seed" --output-on-failure -j2 | tail -3 || bad=$((bad + 1))
# They run whole in the quick suite too (no variable makes them longer); here once more.
echo "== transfer system tests, the resume of a broken-off ZMODEM download among them"
ctest --test-dir "$B" -R "transfer_|protocol_peers|zmodem_lrzsz|zmodem_resume|modem_zmodem" -j2 | tail -3 || bad=$((bad + 1))
[ "$bad" = 0 ] && echo "soak: PASS" || { echo "soak: FAIL ($bad)"; exit 1; }
