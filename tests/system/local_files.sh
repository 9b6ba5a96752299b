#!/usr/bin/env bash
# Local file work on a real terminal: two screendumps append two screens holding what the
# remote sent, a file is viewed page by page to its end, and deleted after the question.
. "$(dirname "$0")/lib.sh" "$1"

DUMP="$VOX_DIR/work/SCRNDUMP.VXL"
TRAILER='*** VOXLINE III SCREENDUMP - '

# Waits until the dump file holds $1 trailers.
wait_dumps() {
  vox_wait_until "the dump file never held $1 screens" \
    sh -c "[ \"\$(grep -caF -- '$TRAILER' '$DUMP' 2>/dev/null)\" = $1 ]"
}

vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."

# Alt-S twice, the remote talking before each.
vox_send 'first words from the remote\r\n'
vox_wait_screen "first words from the remote"
vox_keys M-s
wait_dumps 1
vox_send 'second words from the remote\r\n'
vox_wait_screen "second words from the remote"
vox_keys M-s
wait_dumps 2
vox_wait_screen "HOME=Help"

# Each dump is 27 CR LF lines of 79 characters (the trailer line aside); the file ends
# with one SUB and whole 128-byte blocks.
text=$(tr -d '\000' < "$DUMP")
[ "$(printf '%s' "$text" | tr -cd '\032' | wc -c)" = 1 ] || vox_fail "not exactly one end mark"
[ "${text: -1}" = $'\032' ] || vox_fail "the end mark is not after the last dump"
[ $(($(stat -c %s "$DUMP") % 128)) = 0 ] || vox_fail "the dump file is not whole blocks"
[ "$(printf '%s' "$text" | grep -c $'\r$')" = 54 ] || vox_fail "not 54 CR LF lines"
first=$(printf '%s' "$text" | head -27)
second=$(printf '%s' "$text" | sed -n '28,54p')
echo "$first" | grep -qF 'first words from the remote' || vox_fail "first dump lacks the remote's text"
echo "$first" | grep -qF 'second words' && vox_fail "first dump shows later text"
echo "$second" | grep -qF 'first words from the remote' || vox_fail "second dump lost the first text"
echo "$second" | grep -qF 'second words from the remote' || vox_fail "second dump lacks the new text"
[ "$(echo "$first" | sed -n 25p | tr -d '\r')" = "$(printf '%079d' 0 | tr 0 -)" ] || vox_fail "no dash line"
echo "$first" | sed -n 26p | grep -qE '^\*\*\* VOXLINE III SCREENDUMP - [0-9]{2}-[0-9]{2}-[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2} \*\*\*' ||
  vox_fail "bad trailer line"

# Alt-V: free space, the prompt, then 20 lines a page.
for i in $(seq 1 30); do printf 'page line %02d\r\n' "$i"; done > "$VOX_DIR/work/VIEW.TXT"
vox_keys M-c
vox_keys M-v
vox_wait_screen "Drive Free Space ="
vox_wait_screen "===VIEW A FILE==="
vox_wait_screen "specification:"
vox_type 'view.txt'
vox_keys Enter
vox_wait_screen "page line 20"
vox_wait_screen "Viewing B:VIEW.TXT  Press <space> to continue"
vox_screen_has "page line 21" && vox_fail "the first page went past 20 lines"
vox_type ' '
vox_wait_screen "page line 30"
vox_screen_has "END OF FILE" && vox_fail "the end came before a key"
vox_type ' '
vox_wait_screen "===END OF FILE B:VIEW.TXT ==="
vox_wait_screen "HOME=Help"
: > "$VOX_DIR/received"
vox_type 'z'
vox_wait_received 'z'

# Alt-Y: the first lines, the question, deleted.
vox_keys M-c
vox_keys M-y
vox_wait_screen "===DELETE A FILE==="
vox_wait_screen "specification:"
vox_type 'view.txt'
vox_keys Enter
vox_wait_screen "***ARE YOU SURE (y/n)?"
vox_screen_has "page line 05" || vox_fail "the first lines are not shown"
vox_screen_has "page line 06" && vox_fail "more than five lines shown"
[ -e "$VOX_DIR/work/VIEW.TXT" ] || vox_fail "deleted before the answer"
vox_type 'y'
vox_wait_screen " (deleted)"
[ -e "$VOX_DIR/work/VIEW.TXT" ] && vox_fail "the file is still there"

vox_leave
vox_pass
