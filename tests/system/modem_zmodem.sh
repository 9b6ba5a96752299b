#!/usr/bin/env bash
# ZMODEM through the built-in modem's telnet, for real: the modem dials a loopback telnet
# host that runs lrzsz's sz (a download the host starts, no key pressed) and then rz (an
# upload with =Z). The file is mostly 0xFF, telnet's IAC, with every byte value among it:
# each 0xFF goes doubled on the wire both ways and must arrive single.
. "$(dirname "$0")/lib.sh" "$1"
for p in sz rz python3; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed"; exit 0; }
done
VOX_TIMEOUT=30
HOST=$(dirname "$0")/tools/telnet_lrzsz.py
R=$VOX_DIR/remote
W=$VOX_DIR/work
mkdir -p "$R/up"
python3 - "$R/ff.bin" <<'PY'
import os, sys
every = bytes(range(256))
data = b"\xff" * 65536 + every * 64 + b"\xff\xfb\x00\xff\xfd\x01\xff\xfa\xff\xf0\r\x00\r\n" * 100 + os.urandom(65536) + b"\xff" * 4097
open(sys.argv[1], "wb").write(data)
PY
# A host for one call; sets PORT once it listens.
host() {
  rm -f "$VOX_DIR/port"
  python3 "$HOST" "$VOX_DIR/port" "$1" "${@:2}" 2>"$VOX_DIR/host.log" &
  VOX_PIDS+=($!)
  vox_wait_until "the telnet host did not start" test -s "$VOX_DIR/port"
  PORT=$(cat "$VOX_DIR/port")
}

vox_start_modem
vox_wait_screen "===Proceed ..."

# The download: sz's offer starts the receive by itself, into the logged drive.
host "$R" sz ff.bin
vox_type "ATDT127.0.0.1:$PORT"
vox_keys Enter
vox_wait_screen "===RECEIVE FILES WITH ZMODEM==="
vox_wait_screen "===END OF BATCH: 1 FILE(S) RECEIVED==="
vox_wait_screen "NO CARRIER"
cmp "$R/ff.bin" "$W/ff.bin" || vox_fail "the download through telnet differs"

# The upload: rz on the host, =Z here.
cp "$R/ff.bin" "$W/UP.BIN"
host "$R/up" rz
vox_type "ATDT127.0.0.1:$PORT"
vox_keys Enter
vox_wait_screen "CONNECT"
vox_keys PageUp
vox_wait_screen "specification:"
vox_type "up.bin=z"
vox_keys Enter
vox_wait_screen "***1 file(s) sent"
vox_wait_until "rz did not write the file" test -s "$R/up/UP.BIN"
vox_wait_until "the upload through telnet differs" cmp -s "$R/ff.bin" "$R/up/UP.BIN"

vox_leave
vox_pass
