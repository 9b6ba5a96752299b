#!/usr/bin/env bash
# The hex view on a real terminal and a real pty: started with --emulation hex, every byte
# 0x00-0xFF as rows with nothing acting on the host terminal, the log keeping the bytes,
# Alt-B back to the teletype and Ctrl-] b into the view again.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start --emulation hex --log "$VOX_DIR/session.log"
vox_wait_screen "===Proceed ..."
title=$(tmux display -p -t "$VOX_SESSION" '#{pane_title}')

python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))' >&3
vox_wait_screen "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF   ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■."
vox_screen_has "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   ................" \
  || vox_fail "the row of controls"
vox_screen_has "40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F   @ABCDEFGHIJKLMNO" \
  || vox_fail "the row of letters"
vox_screen_has "70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F   pqrstuvwxyz{|}~." \
  || vox_fail "the row with DEL"

# A remote's title, clipboard and alternate-screen requests are only bytes here.
vox_send '\033]0;PWNED\007\033]52;c;aGVsbG8=\007\033[?1049h\033c'
vox_wait_screen "1B 5D 30 3B 50 57 4E 45 44 07 1B 5D 35 32 3B 63   .]0;PWNED..]52;c"
[ "$(tmux display -p -t "$VOX_SESSION" '#{pane_title}')" = "$title" ] || vox_fail "the title changed"

# The log has what arrived, byte for byte.
cmp -s <(head -c 256 "$VOX_DIR/session.log") <(python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))') \
  || vox_fail "the log lost bytes"

vox_keys M-b
vox_wait_screen "===HEX VIEW OFF==="
vox_send 'plain text again\r\n'
vox_wait_screen "plain text again"

vox_keys C-] b
vox_wait_screen "===HEX VIEW ON==="
vox_send 'ok'
vox_wait_screen "6F 6B                                             ok"
[ ! -s "$VOX_DIR/received" ] || [ "$(tr -d '\r' < "$VOX_DIR/received")" = "" ] \
  || vox_fail "the program answered the remote"
vox_leave
echo "hex_view: ok"
