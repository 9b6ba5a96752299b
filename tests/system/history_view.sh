#!/usr/bin/env bash
# The history view on a real terminal and a real pty: 100 lines scroll by, Shift-PgUp shows
# the ones that left the top with row 25 saying where, a search finds one, text that
# arrives meanwhile stays underneath until q gives the live screen back; nothing reaches
# the remote. Ctrl-] [ opens it as well.
. "$(dirname "$0")/lib.sh" "$1"
vox_pty_pair
vox_start
vox_wait_screen "===Proceed ..."

for i in $(seq 1 100); do printf 'line %d\r\n' "$i"; done >&3
vox_wait_screen "line 100"

vox_keys S-PPage
vox_wait_screen "q: back"
vox_screen | sed -n 24p | grep -qx "line 77 *" || vox_fail "the newest page does not end with line 77"
vox_screen | sed -n 25p | grep -q "^ line [0-9]* of [0-9]*" || vox_fail "row 25 does not say where the view is"

vox_type "?line 42"
vox_keys Enter
vox_wait_screen "?line 42   "
vox_screen_has "line 42" || vox_fail "the search did not show line 42"

vox_send 'arrived meanwhile\r\n'
sleep 0.5
vox_screen_has "arrived meanwhile" && vox_fail "the view let received text through"
vox_keys PPage
vox_keys Home
vox_wait_until "Home did not reach the oldest line" vox_screen_has " line 1 of "

vox_type q
vox_wait_screen "arrived meanwhile"
vox_screen_has "q: back" && vox_fail "the view stayed on screen"
vox_screen | grep -q "^line 100 *$" || vox_fail "the live screen lost line 100"
# The typed fallback opens it too; Esc leaves.
vox_keys C-] [
vox_wait_screen "q: back"
vox_keys Escape
view_closed() { ! vox_screen_has "q: back"; }
vox_wait_until "Esc did not leave the view" view_closed
[ ! -s "$VOX_DIR/received" ] || [ "$(tr -d '\r' < "$VOX_DIR/received")" = "" ] \
  || vox_fail "the program sent something to the remote"
vox_leave
echo "history_view: ok"
