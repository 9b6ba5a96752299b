#!/usr/bin/env bash
# Text transfers on a real terminal and a real pty: what the remote sends is captured to a
# file that ends with SUB in whole 128-byte blocks, and a text file sent to the remote
# arrives as it is, up to its end mark.
. "$(dirname "$0")/lib.sh" "$1"

# Waits until the remote has received exactly the bytes of file $1.
wait_received_file() {
  local deadline=$((SECONDS + VOX_TIMEOUT))
  while [ $SECONDS -le $deadline ]; do
    cmp -s "$1" "$VOX_DIR/received" && return 0
    sleep 0.1
  done
  vox_fail "the remote did not receive exactly $(basename "$1")"
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."
for _ in $(seq 50); do [ -s "$VOX_DIR/received" ] && break; sleep 0.1; done  # the modem init CR

# --- Capture: PgDn, a name, then what the remote says goes to the file too ---
vox_keys PgDn
vox_wait_screen "===RECEIVE A FILE==="
vox_type 'cap.txt'
vox_keys Enter
vox_wait_screen "Receiving B:CAP.TXT  (ALT-R or PgDn to Terminate)"
vox_send 'first line\r\nsecond line\r\n'
vox_wait_screen "second line"
vox_keys PgDn
vox_wait_screen "===RECEIPT OF FILE B:CAP.TXT TERMINATED==="
{ printf 'first line\r\nsecond line\r\n\032'; head -c 102 /dev/zero; } > "$VOX_DIR/want_capture"
cmp "$VOX_DIR/work/CAP.TXT" "$VOX_DIR/want_capture" || vox_fail "the capture file is not what was sent"

# A second capture into the same file goes on at its end mark.
vox_keys M-r
vox_wait_screen "specification:"
vox_type 'cap.txt'
vox_keys Enter
vox_wait_screen "Receiving B:CAP.TXT"
vox_send 'more\r\n'
vox_wait_screen "more"
vox_keys M-r
vox_wait_until "the second capture did not end" vox_shows_count 'RECEIPT OF FILE B:CAP.TXT TERMINATED' 2
{ printf 'first line\r\nsecond line\r\nmore\r\n\032'; head -c 96 /dev/zero; } > "$VOX_DIR/want_capture"
cmp "$VOX_DIR/work/CAP.TXT" "$VOX_DIR/want_capture" || vox_fail "the second capture did not resume at SUB"

# --- Transmit: PgUp, a name, and the file goes out up to its SUB ---
{ for i in $(seq 1 12); do printf 'text line %02d of the file\r\n' "$i"; done; } > "$VOX_DIR/want_sent"
{ cat "$VOX_DIR/want_sent"; printf '\032'; } > "$VOX_DIR/work/SEND.TXT"
: > "$VOX_DIR/received"
vox_keys PgUp
vox_wait_screen "===TRANSMIT A FILE==="
vox_type 'send.txt'
vox_keys Enter
vox_wait_screen "===END OF FILE B:SEND.TXT==="
wait_received_file "$VOX_DIR/want_sent"
vox_wait_screen "text line 12 of the file"

# Binary: every byte to the file's length, SUB and all.
{ printf 'bin\000\032\377'; head -c 300 /dev/urandom; } > "$VOX_DIR/work/DATA.BIN"
: > "$VOX_DIR/received"
vox_keys M-t
vox_wait_screen "specification:"
vox_type 'data.bin=b'
vox_keys Enter
vox_wait_screen "===END OF FILE B:DATA.BIN==="
wait_received_file "$VOX_DIR/work/DATA.BIN"

vox_leave
vox_pass
