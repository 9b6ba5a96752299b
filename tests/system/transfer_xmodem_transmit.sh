#!/usr/bin/env bash
# XMODEM transmits against lrzsz's rx on the far end of the pty pair: =X answers the CRC
# request of rx -X -c with CRC-16 blocks, =K sends 1K blocks to rx -X; files of every byte
# value in the sizes around the block sizes and one of 1 MiB; and a cancel from our side,
# which must stop rx within 2 s.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
VOX_TIMEOUT=30

transfer_session

# rx speaks first, and the transmit discards what came before it waits for the receiver:
# rx starts once row 25 shows the transmit, or its first request would be lost and it would
# ask again only after its own timeout.
for size in 0 1 1023 1024 1025 1048576; do
  make_data "$W/O$size.BIN" "$size"
  for peer in "rx -X -c:x" "rx -X:k"; do
    cmd=${peer%:*}
    opt=${peer##*:}
    [ "$size" = 1048576 ] && [ "$opt" = x ] && continue  # 128-byte blocks: the soak run has it
    out=$opt$size.out
    rm -f "$R/$out"
    prompt PgUp "o$size.bin=$opt" "O$size.BIN=${opt^^}"
    run_peer "$R" "$cmd $out"
    peer_succeeded "$cmd of $size"
    wait_end "END OF FILE"
    same_padded "$W/O$size.BIN" "$R/$out"
  done
done

# A cancel from our side stops rx within 2 s.
head -c 30000000 /dev/urandom >"$W/BIG.BIN"
mkdir -p "$R/cancel"
prompt PgUp "big.bin=x" "BIG.BIN=X"
run_peer "$R/cancel" "rx -X -c big.out"
vox_wait_until "rx got nothing" sh -c "[ \$(du -b '$R/cancel' | cut -f1) -gt 200000 ]"
cancel_stops PgUp "rx -X -c"

vox_leave
vox_pass
