#!/usr/bin/env bash
# The ANSI-BBS mode in the real program: a board sends an art file (controls as glyphs,
# a tune, iCE colours, the end of the file with its SAUCE record) and asks where the cursor
# is; the screen shows the art and nothing of the tune or the record, row 25 stays the
# program's, and Alt-A goes on round to the teletype and the ANSI mode.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start --emulation bbs
vox_wait_screen "===Proceed ..."
sleep 0.3
: > "$VOX_DIR/received"

record="SAUCE00$(printf '%-35s%-20s%-20s' 'ESC[2J title' Artist Group)20270102"
record+=$(printf '\\100\\001\\000\\000\\001\\001\\120\\000\\033\\000\\000\\000\\000\\000\\000\\001')
record+=$(printf '%22s' '')
vox_send '\033[5;5Hx\033[2J\033[?33h\033[1;37;45m \333\333 \033[5;40m\260\033[0m \003\004\005\006\r\n'
vox_send '\033[MFT120L8O4CDEFG\016tune over\033[6n'
vox_send "\\032\\032COMNT$(printf '%64s' 'a comment line')$record"
vox_send '\r\nPrompt> '
vox_wait_screen "Prompt>"
vox_wait_received "R"

screen=$(vox_screen)
[ "$(sed -n 1p <<<"$screen" | sed 's/ *$//')" = " ██ ░ ♥♦♣♠" ] || vox_fail "row 1 is not the art"
[ "$(sed -n 2p <<<"$screen" | sed 's/ *$//')" = "tune over" ] || vox_fail "the tune or the record showed"
[ "$(sed -n 3p <<<"$screen" | sed 's/ *$//')" = "Prompt>" ] || vox_fail "the text after the record is not there"
grep -qF "SAUCE\|Artist\|comment" <<<"$screen" && vox_fail "the record was drawn"
[ "$(cat "$VOX_DIR/received")" = "$(printf '\033[2;10R')" ] || vox_fail "the position report: $(od -c "$VOX_DIR/received")"
tail -1 <<<"$screen" | grep -qF "HOME=Help" || vox_fail "row 25 lost"

vox_keys M-a
vox_wait_screen "===ANSI EMULATION OFF==="
vox_send '\003\033[M'
vox_wait_until "the teletype did not draw the bytes as glyphs" vox_screen_has "♥←[M"
vox_keys M-a
vox_wait_screen "===ANSI EMULATION ON==="
vox_leave
vox_pass
