#!/usr/bin/env bash
# The programmable keys on a real terminal and a real pty: a function key set in the key
# directory sends its text, and still does after a restart; an Alt-number key set from
# row 25, while the remote keeps talking, sends its text.
. "$(dirname "$0")/lib.sh" "$1"

# Waits until the remote has received exactly $1 (printf escapes).
wait_exactly() {
  local want deadline=$((SECONDS + VOX_TIMEOUT))
  want=$(printf '%b' "$1")
  while [ $SECONDS -le $deadline ]; do
    [ "$(cat "$VOX_DIR/received")" = "$want" ] && return 0
    sleep 0.1
  done
  vox_fail "the remote did not receive exactly: $1"
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."
for _ in $(seq 50); do [ -s "$VOX_DIR/received" ] && break; sleep 0.1; done  # the modem init CR

# Alt-K, R, F1: the editing screen; "}" stands for the CR.
vox_keys M-k
vox_wait_screen "===FUNCTION KEY DIRECTORY==="
vox_type r
vox_wait_screen "Press Func. key to revise:"
vox_keys F1
vox_wait_screen "New input string for Func-F 1:"
vox_type 'ATDT555}'
vox_keys Enter
vox_wait_screen "│ 1 = ATDT555}"
vox_type x
vox_wait_screen "│===Proceed ..."
: > "$VOX_DIR/received"
vox_keys F1
wait_exactly 'ATDT555\r'

# Leave, and start again on a fresh pty pair: the key came back from the key file.
vox_leave
[ "$(stat -c %s "$VOX_DIR/work/voxline.key")" = 5248 ] || vox_fail "the key file is not 41 records"
vox_new_pair
vox_start
vox_wait_screen "===Proceed ..."
for _ in $(seq 50); do [ -s "$VOX_DIR/received" ] && break; sleep 0.1; done
: > "$VOX_DIR/received"
vox_keys F1
wait_exactly 'ATDT555\r'

# Shift-Tab, 1, a text, Enter: the text kept for Alt-1. The remote talks meanwhile and is
# seen, and nothing typed reaches it.
: > "$VOX_DIR/received"
vox_keys BTab
vox_wait_screen "set Alt-(1-0):"
vox_type 1
vox_wait_screen " Alt- 1 ╞"
vox_type 'hello'
vox_send 'remote talks\r\n'
vox_wait_screen "remote talks"
vox_type ' alt'
vox_wait_screen "╞hello alt"
vox_keys Enter
vox_wait_screen "1hello a2"
[ -s "$VOX_DIR/received" ] && vox_fail "the dialogue sent something"
vox_keys M-1
wait_exactly 'hello alt'

vox_leave
vox_pass
