#!/usr/bin/env bash
# ZMODEM auto-start on a real line: 50 MiB of seeded random bytes, with the lead-ins of hex
# and binary headers put in among them, all reach the screen and start nothing; a lead-in
# and then silence shows by itself; sz's offer still starts the download with no key
# pressed, and nothing of its headers is left on the screen after it.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
VOX_TIMEOUT=60
MIB=${VOX_NOISE_MIB:-50}

transfer_session
python3 - "$R/noise.bin" "$MIB" <<'PY'
import random, sys
r = random.Random(18)
lead_ins = [b"**\x18B00", b"*\x18A\x00", b"*\x18C\x00", b"**\x18B0000000000000", b"*\x18A\x18@"]
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        f.write(r.randbytes(1 << 20) + lead_ins[i % len(lead_ins)])
    f.write(b"\r\nEND OF NOISE\r\n")
PY
sent_before=$(stat -c %s "$VOX_DIR/received")  # the modem init at start-up
t0=$(date +%s%3N)
cat "$R/noise.bin" >&3
vox_wait_screen "END OF NOISE"
echo "noise: $MIB MiB shown in $(($(date +%s%3N) - t0)) ms"
# A receiver would have answered with its ZRINIT; only flow control may have gone out.
python3 - "$VOX_DIR/received" "$sent_before" <<'PY' || vox_fail "the program answered the noise"
import sys
sys.exit(0 if set(open(sys.argv[1], "rb").read()[int(sys.argv[2]):]) <= {0x11, 0x13} else 1)
PY
vox_screen_has "RECEIVE FILES WITH ZMODEM" && vox_fail "the noise started a download"

# A lead-in and then nothing: shown by itself.
vox_send "\\fready **\\x18B00"
t0=$(date +%s%3N)
vox_wait_screen "ready **↑B00"
echo "lead-in shown after $(($(date +%s%3N) - t0)) ms"

# sz's offer, no key pressed; then no stray glyph (0x8A, the end of a hex header).
vox_send "\\f"
make_data "$R/offer.bin" 70000
run_peer "$R" "sz offer.bin"
peer_succeeded "sz (auto-start)"
wait_end "TERMINATED==="
cmp "$R/offer.bin" "$W/offer.bin" || vox_fail "auto-started download differs"
sleep 1.5  # what the receiver hands back after the sender's end comes within a second
vox_screen_has "è" && vox_fail "a stray glyph is left on the screen"

vox_leave
vox_pass
