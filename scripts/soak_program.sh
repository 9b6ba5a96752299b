#!/usr/bin/env bash
# The real program as one end of a soak transfer: build/voxline in a tmux server of its own
# (80x25), in a fresh working directory with fresh state files, COM1 on TTY, runs one leg
# and tells from its screen how the program says the transfer ended.
#
#   soak_program.sh TTY LEG FILE [READY]
#
# LEG      what the program does          its peer on the far end
#   xmodem        receive, =X (checksum)  sx
#   xmodem-crc    receive, =C (CRC-16)    sx
#   xmodem-1k     transmit, =K            rx
#   ymodem        receive, =Y             sb
#   ymodem-send   transmit, =Y            rb
#   zmodem        receive, =Z             sz
#   zmodem-send   transmit, =Z            rz
#   zmodem-auto   nothing pressed: the download sz starts in terminal mode
# FILE     the file to transmit, or where the received file is put once the program has left
# READY    a FIFO: "go" is written to it once the program waits for its peer (a receiver's
#          first request, and sz's offer, would be lost before that), "no" when the
#          program never got there, so a peer started behind `read go <READY` never waits
#          in vain
#
# Exit status: 0 the program reported success, 1 it reported a failure (or sz's offer was
# never taken up), each with "LEG: VERDICT" as the last line on stdout; 10 the transfer did
# not end within SOAK_PROGRAM_TIMEOUT s (120), 11 the program ended by itself, 12 the
# harness could not drive it (no ready screen, no prompt, no verdict on the screen). The
# statuses a broken script or shell gives (1, 2, 126, 127) come without the verdict line.
# The final screen goes to SOAK_SCREEN, the tmux server's name to SOAK_TMUX_NAME, when set.
set -u
[ $# -ge 3 ] || { echo "usage: soak_program.sh TTY LEG FILE [READY]" >&2; exit 12; }
TTY=$1 LEG=$2 FILE=$3 READY=${4:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(readlink -f "${VOXLINE:-$ROOT/build/voxline}")
LIMIT=${SOAK_PROGRAM_TIMEOUT:-120}
# How long the steps around the transfer may take: the start, the prompt, the leaving.
STEP_S=15
# How long sz's offer may go untaken before the auto-start leg counts as not started.
OFFER_S=${SOAK_OFFER_TIMEOUT:-60}
W=$(mktemp -d "${TMPDIR:-/tmp}/voxline-soakprog-XXXXXX")
SOCK="voxsoak-$$-${W##*-}"
T=(tmux -L "$SOCK" -f /dev/null)
# Where a caller finds the server should this script be killed before it could stop it.
[ -n "${SOAK_TMUX_NAME:-}" ] && echo "$SOCK" >"$SOAK_TMUX_NAME"
told_ready=
socket=
verdict=

case $LEG in
  xmodem) key=PgDn spec="SRC.BIN=x" shows="SRC.BIN=X" got=SRC.BIN ;;
  xmodem-crc) key=PgDn spec="SRC.BIN=c" shows="SRC.BIN=C" got=SRC.BIN ;;
  xmodem-1k) key=PgUp spec="src.bin=k" shows="SRC.BIN=K" ;;
  ymodem) key=PgDn spec='b:\in=y' shows="IN=Y" got=in/src.bin ;;
  ymodem-send) key=PgUp spec="src.bin=y" shows="SRC.BIN=Y" ;;
  zmodem) key=PgDn spec='b:\in=z' shows="IN=Z" got=in/src.bin ;;
  zmodem-send) key=PgUp spec="src.bin=z" shows="SRC.BIN=Z" ;;
  zmodem-auto) key= got=src.bin ;;
  *) echo "soak_program: unknown leg $LEG" >&2; exit 12 ;;
esac
receive=; [ -n "${got:-}" ] && receive=1

tell_ready() {
  [ -n "$READY" ] && [ -z "$told_ready" ] || return 0
  told_ready=1
  # The peer's shell is already reading, or is about to: the open returns at once.
  timeout 10 bash -c 'echo "$1" >"$0"' "$READY" "$1"
}

screen() { "${T[@]}" capture-pane -p -t vox 2>/dev/null; }
row25() { screen | sed -n 25p; }
ended() { [ -s "$W/exit" ]; }

cleanup() {
  local rc=$?
  tell_ready no
  [ -n "${SOAK_SCREEN:-}" ] && [ -n "${last_screen:-}" ] && printf '%s\n' "$last_screen" >"$SOAK_SCREEN"
  # Our own server only: its end hangs up the program in it. A server that ended with its
  # session leaves its socket behind.
  "${T[@]}" kill-server 2>/dev/null
  [ -n "$socket" ] && rm -f "$socket"
  if [ -n "$receive" ] && [ -f "$W/$got" ]; then mv -f "$W/$got" "$FILE"; fi
  rm -rf "$W"
  exit $rc
}
trap cleanup EXIT
trap 'exit 12' TERM INT HUP

# Waits (at most $1 s, never past the overall deadline) until the command succeeds.
DEADLINE=$((SECONDS + LIMIT))
wait_for() {
  local limit=$((SECONDS + $1))
  shift
  [ $limit -le $DEADLINE ] || limit=$DEADLINE
  while [ $SECONDS -lt $limit ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
give_up() {
  last_screen=$(screen)
  echo "soak_program: $LEG: $1${verdict:+ (after: ${verdict%%  *})}" >&2
  exit "$2"
}

mkdir -p "$W/in"
[ -n "$receive" ] || cp "$FILE" "$W/src.bin" || exit 12
"${T[@]}" new-session -d -s vox -x 80 -y 25 \
  "cd '$W' && LANG=C.UTF-8 '$BIN' --com1='$TTY'; echo \$? >'$W/exit'" || exit 12
socket=$("${T[@]}" display-message -p '#{socket_path}' 2>/dev/null)

shows() { screen | grep -qF -- "$1"; }
row25_has() { row25 | grep -qF -- "$1"; }
wait_for $STEP_S shows "===Proceed ..." || give_up "no ready screen" 12

if [ -n "$key" ]; then
  "${T[@]}" send-keys -t vox "$key"
  wait_for $STEP_S shows "specification:" || give_up "no file prompt" 12
  "${T[@]}" send-keys -t vox -l "$spec"
  "${T[@]}" send-keys -t vox Enter
  # Row 25 shows the transfer once it waits for its peer, having dropped what came before.
  wait_for $STEP_S row25_has "$shows" || give_up "no transfer status" 12
  tell_ready go
else
  tell_ready go
  # Nothing pressed: the offer in the received text starts the download.
  offer_taken() { shows "===RECEIVE FILES WITH ZMODEM===" || ended; }
  wait_for "$OFFER_S" offer_taken || { last_screen=$(screen); echo "$LEG: sz's offer was not taken up within $OFFER_S s"; exit 1; }
fi

# The verdict is the last of the transfer's ending lines; the screen is looked at while it
# runs, so text the remote sends after the end cannot scroll it away unseen. An XMODEM
# transmit ends with "===END OF FILE" when it finished; a batch says how it ended in its
# own line, and is followed by the transmit's end whatever that was.
FAILED='^\*\*\*(Cancelled by|Too many errors|Timeout - cancelled|No answer for|Line failure|File failure)|^===TRANSMISSION OF FILE .* TERMINATED==='
case $LEG in
  xmodem | xmodem-crc) WELL='^\*\*\*End of File - verified' ;;
  xmodem-1k) WELL='^===END OF FILE' ;;
  *) WELL='^\*\*\*End of Batch - verified' ;;
esac
VERDICT="$WELL|$FAILED"
verdict=
changed=$SECONDS
running() {
  local now
  now=$(screen)
  # When the screen last changed tells a transfer that still works from one that is stuck.
  [ "$now" = "${last_screen:-}" ] || changed=$SECONDS
  last_screen=$now
  local v
  v=$(printf '%s\n' "$last_screen" | head -24 | grep -E -- "$VERDICT" | tail -1)
  [ -n "$v" ] && verdict=$v
  ended && return 1
  printf '%s\n' "$last_screen" | sed -n 25p | grep -qE 'Receiving|Transmitting|MODEM'
}
while running; do
  [ $SECONDS -lt $DEADLINE ] || give_up "the transfer did not end within $LIMIT s (its screen last changed $((SECONDS - changed)) s before; row 25:$(printf '%s\n' "$last_screen" | sed -n 25p | sed 's/^[^ ]*//; s/ *$//'))" 10
  sleep 0.1
done
ended && give_up "ended by itself, status $(cat "$W/exit")" 11
# The verdict is printed before row 25 is given back; one more look takes the last of it.
running
[ -n "$verdict" ] || give_up "the transfer ended with no verdict on the screen" 12

# Leaving has a bound of its own: a transfer that ended just before its deadline must not
# leave the program no time to go.
DEADLINE=$((SECONDS + 2 * STEP_S))

"${T[@]}" send-keys -t vox M-x
wait_for $STEP_S shows "Do you want to do this (y/n)?" || give_up "Alt-X asked nothing" 12
"${T[@]}" send-keys -t vox -l y
wait_for $STEP_S ended || give_up "the program did not leave" 12
[ "$(cat "$W/exit")" = 0 ] || give_up "left with status $(cat "$W/exit")" 11
echo "$LEG: ${verdict%%  *}"
printf '%s\n' "$verdict" | grep -qE -- "$WELL" && exit 0
exit 1
