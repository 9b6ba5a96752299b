#!/usr/bin/env bash
# The full-screen programs of a stock Debian host, in a UTF-8 locale, behind the program in
# the ANSI mode with --charset utf8: vim, less, man, dialog, mc, htop and a tmux inside,
# each screen compared cell by cell (glyph, colours, underline) and by cursor with the same
# programs run directly in a reference pane of 80x24.
#
# TERM on the remote is VOX_REMOTE_TERM, by default the program's own entry (compiled here
# from terminfo/voxline.ti, as the README says to install it on a host). VOX_PROGRAMS picks
# the programs (all of the above unless given); a program that is not installed is skipped
# and said so. Fails on any screen that differs, unless VOX_SURVEY=1 (the terminal-type
# survey, tests/system/tools/term_survey.sh, only counts).
. "$(dirname "$0")/lib.sh" "$1"
VOX_REMOTE_TERM=${VOX_REMOTE_TERM:-voxline}
export LANG=C.UTF-8
. "$(dirname "$0")/lib_remote.sh"
vox_voxline_terminfo
programs=${VOX_PROGRAMS:-vim less man dialog mc htop tmux}
inner_rem="voxinner-rem$$" inner_ref="voxinner-ref$$"
cleanup_inner() {
  command tmux -L "$inner_rem" kill-server 2>/dev/null
  command tmux -L "$inner_ref" kill-server 2>/dev/null
  vox_remote_cleanup
}
trap cleanup_inner EXIT

# Each side has a home and a file to edit of its own, in directories of one name length;
# what both only read (mc's listing, less's file) is in one directory they share.
for d in rem ref; do
  mkdir -p "$VOX_DIR/work/$d/.config/htop"
  printf '#include <stdio.h>\n\nint main(void) {\n  /* say hello */\n  printf("hello\\n");\n  return 0;\n}\n' \
    > "$VOX_DIR/work/$d/hello.c"
  # htop: only the watched process and one meter that does not change.
  printf 'fields=0 48 17 18 38 39 40 2 46 47 49 1\nhide_userland_threads=1\nheader_layout=one_100\n%s\n%s\n' \
    'column_meters_0=Hostname' 'column_meter_modes_0=2' > "$VOX_DIR/work/$d/.config/htop/htoprc"
  # tmux: a status line that does not change with the clock or with what runs in the pane.
  printf 'set -g status-right "inner"\nset -g status-left "[in] "\nset -g automatic-rename off\n' \
    > "$VOX_DIR/work/$d/tmux.conf"
done
mkdir -p "$VOX_DIR/work/shared"
seq -f 'line %g of a long file, with some text after the number' 1 300 > "$VOX_DIR/work/shared/long.txt"
for f in alpha beta gamma; do printf '%s\n' "$f" > "$VOX_DIR/work/shared/$f.txt"; done
touch -d '2026-01-01 12:00' "$VOX_DIR/work/shared"/*
vox_watched_start

vox_shells_start --emulation ansi --charset utf8
# Escape and a digit as two keys (mc's function keys), not one Alt-digit.
esc_digit() { vox_both Escape; sleep 0.3; vox_both "$1"; vox_settle; }
installed() { command -v "$1" > /dev/null || { echo "  SKIP: $1 is not installed"; return 1; }; }
type_both "clear"

for prog in $programs; do
  case $prog in
    vim)
      installed vim || continue
      type_both "vim -i NONE -n -c 'syntax on' hello.c"
      vox_match "vim: opened with syntax colours"
      press_both j; press_both j; press_both A; vox_both -l " /* more */"; press_both Escape
      vox_match "vim: a line extended"
      press_both o; vox_both -l "  puts(\"x\");"; press_both Escape
      vox_match "vim: a line opened"
      press_both -l ":set nu"; press_both Enter; vox_match "vim: line numbers"
      press_both -l ":split"; press_both Enter; vox_match "vim: split window"
      press_both -l ":q!"; press_both Enter; press_both -l ":q!"; press_both Enter
      type_both "clear" ;;
    less)
      installed less || continue
      type_both "less ../shared/long.txt"
      vox_match "less: the first page"
      press_both Space; vox_match "less: page 2"
      press_both b; vox_match "less: back"
      press_both G; vox_match "less: the end"
      press_both q; type_both "clear" ;;
    man)
      installed man || continue
      type_both "man ls"
      vox_match "man: the first page (bold, underline)"
      press_both Space; vox_match "man: page 2"
      press_both q; type_both "clear" ;;
    dialog)
      installed dialog || continue
      type_both "dialog --title Pick --menu 'Choose one' 12 40 4 a Apples b Bananas c Cherries"
      vox_match "dialog: a menu"
      press_both Down; vox_match "dialog: the next item"
      press_both Enter; type_both "clear"
      type_both "dialog --checklist 'Fruit' 12 40 3 a Apples on b Bananas off c Cherries off"
      vox_match "dialog: a checklist"
      press_both Space; vox_match "dialog: an item ticked off"
      press_both Escape; type_both "clear" ;;
    mc)
      installed mc || continue
      type_both "cd ../shared && mc -u --nosubshell; cd -"
      vox_match "mc: two panels"
      press_both Down; press_both Down; vox_match "mc: the bar moved"
      press_both Tab; vox_match "mc: the other panel"
      esc_digit 1; vox_match "mc: the help screen"
      press_both Escape; vox_settle
      esc_digit 0
      type_both "clear" ;;
    htop)
      installed htop || continue
      type_both "htop -d 100 -p $watched"
      sleep 1; vox_settle; vox_match "htop: the watched process"
      press_both t; vox_match "htop: the tree view"
      press_both q; type_both "clear" ;;
    tmux)
      installed tmux || continue
      vox_both -l "tmux -L "
      tmux send-keys -t "$VOX_SESSION" -l "$inner_rem"
      tmux send-keys -t "$VOX_REF" -l "$inner_ref"
      vox_both -l " -f tmux.conf new-session -s in -n sh '$VOX_SHELL'"
      press_both Enter; vox_match "tmux: a shell inside"
      type_both "ls -d ../*"; vox_match "tmux: output"
      press_both C-b '"'; vox_match "tmux: split"
      type_both "exit"; type_both "exit"
      type_both "clear" ;;
    *) echo "  unknown program $prog" ;;
  esac
done

echo "programs (TERM=$VOX_REMOTE_TERM): $VOX_MATCHED of $VOX_COMPARED screens equal"
vox_screen | tail -1 | grep -qF "HOME=Help" || vox_fail "row 25 lost"
[ "${VOX_SURVEY:-0}" = 1 ] && exit 0
[ -n "$VOX_MISMATCHES" ] && vox_fail "different: $VOX_MISMATCHES"
vox_pass
