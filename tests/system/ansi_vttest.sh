#!/usr/bin/env bash
# The ANSI mode against a reference terminal: vttest behind the program (over a pty pair)
# and vttest directly in a tmux pane of 80x24 run the same screens of its menus 1 (cursor
# movements), 2 (screen features) and 8 (VT102 insert/delete); rows 1-24 of the program's
# pane are compared with the reference cell by cell, text and colours, and the cursors.
# Reports how many screens match; fails when fewer than VOX_VTTEST_MIN (the known
# differences are listed in docs/DEVELOPING.md) or when row 25 is lost.
. "$(dirname "$0")/lib.sh" "$1"
command -v vttest > /dev/null || { echo "SKIP: vttest is not installed"; exit 0; }
. "$(dirname "$0")/lib_remote.sh"
MIN=${VOX_VTTEST_MIN:-32}

vox_remote_start vttest
vox_start --emulation ansi
vox_wait_screen "===Proceed ..."
vox_type go
vox_keys Enter
vox_reference_start vttest
vox_wait_until "vttest never showed its menu" vox_screen_has "Enter choice number"
vox_settle
vox_match "main menu"

main_menu() { tmux capture-pane -p -t "$VOX_REF" | grep -qF "Enter choice number"; }

for menu in 1 2 8; do
  vox_both "$menu" Enter
  vox_settle
  n=1
  while ! main_menu && [ $n -le 30 ]; do
    vox_match "menu $menu screen $n"
    vox_screen | tail -1 | grep -qF "HOME=Help" || vox_fail "row 25 lost in menu $menu screen $n"
    vox_both Enter
    vox_settle
    n=$((n + 1))
  done
done
vox_match "main menu at the end"
vox_both 0 Enter

echo "vttest: $VOX_MATCHED of $VOX_COMPARED screens equal"
[ -n "$VOX_MISMATCHES" ] && echo "different: $VOX_MISMATCHES"
[ "$VOX_MATCHED" -ge "$MIN" ] || vox_fail "only $VOX_MATCHED of $VOX_COMPARED vttest screens equal (at least $MIN expected)"
vox_pass
