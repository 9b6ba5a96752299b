#!/usr/bin/env bash
# The batch transfers against lrzsz on the far end of the pty pair: =Y with sb/rb and =Z
# with sz/rz, both ways, every size in one batch (every byte value; 0, 1, 1023, 1024, 1025
# bytes and 1 MiB); a received name that is taken; a ZMODEM download the remote starts with
# no key pressed; and a cancel from our side, which must stop rb and rz within 2 s. The
# XMODEM transfers are in transfer_xmodem_receive.sh and transfer_xmodem_transmit.sh.
. "$(dirname "$0")/lib.sh" "$1"
. "$(dirname "$0")/lib_transfer.sh"
VOX_TIMEOUT=30
SIZES="0 1 1023 1024 1025 1048576"

transfer_session
for size in $SIZES; do
  make_data "$R/s$size.bin" "$size"
done
files=$(for s in $SIZES; do printf 's%s.bin ' "$s"; done)

# Every peer starts once the program's transfer is waiting for it: a receiver speaks first
# and must be heard, and sz's offer in terminal mode would start a download of its own.
for proto in y z; do
  sender=$([ $proto = y ] && echo sb || echo sz)
  receiver=$([ $proto = y ] && echo rb || echo rz)
  mkdir -p "$W/IN$proto"
  prompt PgDn "b:\\in$proto=$proto" "IN${proto^^}=${proto^^}"
  run_peer "$R" "$sender $files"
  peer_succeeded "$sender"
  wait_end "TERMINATED==="
  for s in $SIZES; do
    cmp "$R/s$s.bin" "$W/IN$proto/s$s.bin" || vox_fail "$sender: s$s.bin differs"
  done
  mkdir -p "$R/out$proto"
  prompt PgUp "in$proto\\s*.bin=$proto" "S*.BIN=${proto^^}"
  run_peer "$R/out$proto" "$receiver"
  peer_succeeded "$receiver"
  wait_end "===END OF FILE"
  for s in $SIZES; do
    cmp "$R/s$s.bin" "$R/out$proto/s$s.bin" || vox_fail "$receiver: s$s.bin differs"
  done
done

# A received name that is taken gets a free one, and the screen says so.
prompt PgDn "b:\\inz=z" "INZ=Z"
run_peer "$R" "sz s1.bin"
peer_succeeded "sz of a name taken"
wait_end "TERMINATED==="
cmp "$R/s1.bin" "$W/INz/s1-1.bin" || vox_fail "the second s1.bin was not saved as s1-1.bin"
vox_wait_screen "s1-1.bin"

# A ZMODEM download started by the remote, no key pressed.
rm -f "$W/s1025.bin" "$W/s1048576.bin"
vox_send "some text before the offer\r\n"
vox_wait_screen "some text before the offer"
run_peer "$R" "sz s1025.bin s1048576.bin"
peer_succeeded "sz (auto-start)"
wait_end "TERMINATED==="
vox_wait_screen "===RECEIVE FILES WITH ZMODEM==="
cmp "$R/s1025.bin" "$W/s1025.bin" && cmp "$R/s1048576.bin" "$W/s1048576.bin" || vox_fail "auto-started download differs"

# A cancel from our side stops rb and rz within 2 s.
head -c 30000000 /dev/urandom >"$W/BIG.BIN"
for peer in rb:y rz:z; do
  cmd=${peer%:*}
  opt=${peer##*:}
  rm -rf "$R/cancel" && mkdir -p "$R/cancel"
  prompt PgUp "big.bin=$opt" "BIG.BIN=${opt^^}"
  run_peer "$R/cancel" "$cmd"
  vox_wait_until "$cmd got nothing" sh -c "[ \$(du -b '$R/cancel' | cut -f1) -gt 200000 ]"
  cancel_stops PgUp "$cmd"
done

vox_leave
vox_pass
