#!/usr/bin/env bash
# XMODEM both ways with real peers on the far end of the pty pair: lrzsz's sx sends a file
# the program receives, and its rx receives a file the program sends. Binary data with the
# bytes that flow control and the protocol itself use must arrive unchanged.
. "$(dirname "$0")/lib.sh" "$1"
command -v sx >/dev/null && command -v rx >/dev/null || { echo "SKIP: lrzsz (sx, rx) is not installed"; exit 0; }
VOX_TIMEOUT=30

# Random bytes, not a whole number of blocks, with the bytes that matter first; more than
# 255 blocks, so the block number wraps to 0 on the way.
make_data() {
  { printf '\000\021\023\030\377\001\004\006\025\032\r\n'; head -c "$2" /dev/urandom; } > "$1"
}
# The file padded to whole 128-byte blocks with the given byte (octal).
padded() {
  local size pad
  size=$(stat -c %s "$1")
  pad=$(((128 - size % 128) % 128))
  cat "$1"
  head -c "$pad" /dev/zero | tr '\000' "\\$2"
}
# Frees the remote end and starts the transfer of the command key with the file specification;
# returns once the program holds for the peer.
start_transfer() {
  vox_release_peer
  rm -f "$VOX_DIR/peer.rc"
  vox_keys "$1"
  vox_wait_screen "specification:"
  vox_type "$2"
  vox_keys Enter
  vox_wait_screen "***Holding for Start..."
}
# Runs a peer command in the background; its status goes to $VOX_DIR/peer.rc when it ends.
run_peer() {
  (eval "$1" 2>"$VOX_DIR/peer.log"; echo $? >"$VOX_DIR/peer.rc") &
  VOX_PIDS+=($!)
}
# Waits for the peer named $1 and fails unless it succeeded.
peer_succeeded() {
  vox_wait_until "$1 did not finish" test -s "$VOX_DIR/peer.rc"
  [ "$(cat "$VOX_DIR/peer.rc")" = 0 ] || { cat "$VOX_DIR/peer.log" >&2; vox_fail "$1 failed"; }
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."

# --- Receive what sx sends ---
make_data "$VOX_DIR/to_program.bin" 33000
start_transfer PgDn 'in.bin=x'
run_peer 'timeout 60 sx -X "$VOX_DIR/to_program.bin" <"$VOX_DIR/peer" >"$VOX_DIR/peer"'
peer_succeeded sx
vox_wait_screen "***End of File - verified"
vox_wait_screen "TERMINATED==="
# The file is the blocks as sent: sx fills the last one with SUB.
cmp "$VOX_DIR/work/IN.BIN" <(padded "$VOX_DIR/to_program.bin" 032) ||
  vox_fail "received file differs from what sx sent"
vox_take_peer

# --- Cancel a receive: sx stops at once ---
head -c 2000000 /dev/urandom > "$VOX_DIR/big.bin"
start_transfer PgDn 'big.bin=x'
run_peer 'timeout 60 sx -X "$VOX_DIR/big.bin" <"$VOX_DIR/peer" >"$VOX_DIR/peer"'
vox_wait_screen "Received Block #"
vox_keys PgDn
vox_wait_until "sx went on after the cancel" test -s "$VOX_DIR/peer.rc"
[ "$(cat "$VOX_DIR/peer.rc")" != 124 ] || vox_fail "sx had to be stopped"
[ "$(cat "$VOX_DIR/peer.rc")" != 0 ] || vox_fail "the cancel came too late to test"
vox_wait_screen "TERMINATED==="
vox_take_peer

# --- Send to rx ---
make_data "$VOX_DIR/work/OUT.BIN" 33500
start_transfer PgUp 'out.bin=x'
# rx empties its tty's input after every ACK and its output when it leaves. On a pty, where
# nothing is in flight, that discards the next block and rx's own last ACK, so rx talks to
# the remote end through socat over pipes, as it would over a network link. It takes no
# paths with a directory in them, so it runs where the file is to go.
run_peer 'cd "$VOX_DIR" && timeout 60 socat FILE:"$VOX_DIR/peer",raw,echo=0 EXEC:"rx -X from_program.bin"'
peer_succeeded rx
vox_wait_screen "***Sending End Marker - verified"
vox_wait_screen "===END OF FILE"
# The program fills its last block with NUL bytes.
cmp "$VOX_DIR/from_program.bin" <(padded "$VOX_DIR/work/OUT.BIN" 000) ||
  vox_fail "rx received something other than the file"
vox_take_peer

vox_leave
vox_pass
