#!/usr/bin/env bash
# Real programs on a shell behind the program in the ANSI mode, each screen compared cell
# by cell with the same programs run directly in a reference pane of 80x24: less paging a
# long file down and up, vi opening, editing and saving a file, top refreshing twice.
# TERM on the remote is VOX_REMOTE_TERM (ansi unless given).
. "$(dirname "$0")/lib.sh" "$1"
VOX_REMOTE_TERM=${VOX_REMOTE_TERM:-ansi}
. "$(dirname "$0")/lib_remote.sh"
for p in less vi top; do command -v $p > /dev/null || { echo "SKIP: $p is not installed"; exit 0; }; done

# Each side edits its own copy, in a directory of the same name length.
mkdir -p "$VOX_DIR/work/rem" "$VOX_DIR/work/ref"
for d in rem ref; do
  seq -f 'line %g of a long file, with some text after the number' 1 300 > "$VOX_DIR/work/$d/long.txt"
  printf 'first line\nsecond line\n' > "$VOX_DIR/work/$d/edit.txt"
done
# top watches one process both sides share, so both show the same figures.
vox_watched_start

vox_shells_start --emulation ansi

type_both "clear"
vox_match "shell prompt after clear"

type_both "less long.txt"
vox_match "less: the first page"
press_both Space; vox_match "less: page 2"
press_both Space; vox_match "less: page 3"
press_both b; vox_match "less: back to page 2"
press_both b; vox_match "less: back to page 1"
press_both G; vox_match "less: the end"
press_both q; vox_match "less: quit"

type_both "vi -u NONE -i NONE edit.txt"
vox_match "vi: opened"
press_both j; press_both A; vox_both -l " and more"; press_both Escape
vox_match "vi: a line extended"
press_both o; vox_both -l "a new third line"; press_both Escape
vox_match "vi: a line opened"
press_both -l ":wq"; press_both Enter
vox_match "vi: saved and left"
want=$(printf 'first line\nsecond line and more\na new third line')
[ "$(cat "$VOX_DIR/work/rem/edit.txt")" = "$want" ] || vox_fail "vi behind the program did not save the edit"

type_both "clear; top -d 1 -p $watched"
sleep 1.2
for k in l t t t m m m; do press_both $k; done
sleep 1.2; vox_settle; vox_match "top: a refresh"
sleep 1.2; vox_settle; vox_match "top: the next refresh"
press_both q
type_both "clear"
vox_match "shell prompt at the end"

echo "programs (TERM=$VOX_REMOTE_TERM): $VOX_MATCHED of $VOX_COMPARED screens equal"
[ -n "$VOX_MISMATCHES" ] && vox_fail "different: $VOX_MISMATCHES"
vox_screen | tail -1 | grep -qF "HOME=Help" || vox_fail "row 25 lost"
vox_pass
