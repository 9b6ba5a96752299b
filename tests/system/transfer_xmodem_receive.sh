#!/usr/bin/env bash
# XMODEM receives against lrzsz's sx on the far end of the pty pair: =C asks for CRC-16 and
# gets it from sx -X, =X takes the 1K blocks of sx -k. Files hold every byte value, in the
# sizes around the block sizes. Each receive ends with the wait for more after EOT (about
# 4 s), so the transmits run in a script of their own, beside this one.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
VOX_TIMEOUT=30

transfer_session

for size in 0 1 1023 1024 1025; do
  make_data "$R/s$size.bin" "$size"
  for peer in "sx -X:c:C" "sx -k:x:K"; do
    cmd=${peer%%:*}
    opt=${peer#*:}
    opt=${opt%:*}
    name=${peer##*:}$size.BIN
    # sx waits for our first request: it may start before the prompt is answered. Row 25 of
    # =C shows the file's progress in place of the status as soon as blocks come.
    run_peer "$R" "$cmd s$size.bin"
    prompt PgDn "$name=$opt" "$name"
    peer_succeeded "$cmd of $size"
    wait_end "TERMINATED==="
    same_padded "$R/s$size.bin" "$W/$name"
  done
done

vox_leave
vox_pass
