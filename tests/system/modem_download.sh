#!/usr/bin/env bash
# A whole dial-up and download, for real: the built-in modem dials a loopback TCP port
# behind which lrzsz's sx sends a file, and the program receives it with XMODEM.
. "$(dirname "$0")/lib.sh" "$1"
command -v sx >/dev/null || { echo "SKIP: lrzsz (sx) is not installed"; exit 0; }
VOX_TIMEOUT=30
{ printf '\000\021\023\030\377\001\004\006\025\032\r\n'; head -c 9000 /dev/urandom; } > "$VOX_DIR/offer.bin"

for _ in $(seq 20); do
  VOX_PORT=$((20000 + RANDOM % 30000))
  socat TCP-LISTEN:$VOX_PORT,bind=127.0.0.1,reuseaddr EXEC:"sx -X $VOX_DIR/offer.bin" \
    2>"$VOX_DIR/server.log" &
  pid=$!
  sleep 0.2
  if kill -0 "$pid" 2>/dev/null; then VOX_PIDS+=($pid); break; fi
done

vox_start_modem
vox_wait_screen "===Proceed ..."
vox_type "ATDTraw:127.0.0.1:$VOX_PORT"
vox_keys Enter
vox_wait_screen "CONNECT 300"
vox_keys PageDown
vox_wait_screen "specification:"
vox_type "c:got.bin=x"
vox_keys Enter
vox_wait_screen "***End of File - verified"
size=$(stat -c %s "$VOX_DIR/offer.bin")
cmp -n "$size" "$VOX_DIR/offer.bin" "$VOX_DIR/work/GOT.BIN" || vox_fail "the file did not arrive intact"
vox_leave
vox_pass
