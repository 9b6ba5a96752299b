#!/usr/bin/env bash
# The program's windows over full-screen programs in the ANSI mode: nano, less and htop on
# a shell behind the program, and the same programs directly in a reference pane of 80x24.
# In the program's pane only, each window is opened and closed: the command summary (Home,
# closed with Esc), the receive prompt (PgDn, answered with an empty line), the
# communications parameters menu (Alt-P, left with X) and a message (Alt-E's, closed with
# Esc, twice, so echo ends as it began). After each, rows 1-24 and the cursor must equal the
# reference's, and a key sent to both afterwards must still land as in the reference.
#
# TERM on the remote is VOX_REMOTE_TERM, by default the program's own entry (compiled here
# from terminfo/voxline.ti). VOX_PROGRAMS picks the programs (nano less htop unless given).
. "$(dirname "$0")/lib.sh" "$1"
VOX_REMOTE_TERM=${VOX_REMOTE_TERM:-voxline}
export LANG=C.UTF-8
. "$(dirname "$0")/lib_remote.sh"
vox_voxline_terminfo
programs=${VOX_PROGRAMS:-nano less htop}

for d in rem ref; do
  mkdir -p "$VOX_DIR/work/$d/.config/htop"
  printf 'first line\nsecond line\nthird line\n' > "$VOX_DIR/work/$d/notes.txt"
  seq -f 'line %g of a long file, with some text after the number' 1 300 > "$VOX_DIR/work/$d/long.txt"
  # htop: only the watched process and one meter that does not change.
  printf 'fields=0 48 17 18 38 39 40 2 46 47 49 1\nhide_userland_threads=1\nheader_layout=one_100\n%s\n%s\n' \
    'column_meters_0=Hostname' 'column_meter_modes_0=2' > "$VOX_DIR/work/$d/.config/htop/htoprc"
done
vox_watched_start

vox_shells_start --emulation ansi --charset utf8
installed() { command -v "$1" > /dev/null || { echo "  SKIP: $1 is not installed"; return 1; }; }
# A window in the program's pane: opened with KEY, seen showing TEXT, closed with CLOSE.
window() {
  local name=$1 key=$2 text=$3 close=$4
  vox_keys "$key"
  vox_wait_screen "$text"
  vox_keys "$close"
  vox_settle
  vox_screen_has "$text" && { VOX_MISMATCHES+="$prog $name: still shown;"; echo "  STILL SHOWN: $name"; }
  vox_match "$prog: after $name"
}
windows() {
  window "the command summary" Home "COMMAND SUMMARY" Escape
  window "the receive prompt" PageDown "specification:" Enter
  window "the parameters menu" M-p "===COMMUNICATIONS PARAMETERS===" x
  window "a message" M-e "===ECHO ON===" Escape
  window "a message again" M-e "===ECHO OFF===" Escape
}
type_both "clear"

for prog in $programs; do
  case $prog in
    nano)
      installed nano || continue
      type_both "nano --ignorercfiles notes.txt"
      vox_match "nano: opened"
      press_both Down; vox_both -l "typed "; vox_settle
      windows
      press_both -l "more"; vox_match "nano: typing after the windows"
      press_both C-x; press_both n; type_both "clear" ;;
    less)
      installed less || continue
      type_both "less long.txt"
      press_both Space; vox_match "less: page 2"
      windows
      press_both b; vox_match "less: back after the windows"
      press_both q; type_both "clear" ;;
    htop)
      installed htop || continue
      type_both "htop -d 100 -p $watched"
      sleep 1; vox_settle; vox_match "htop: the watched process"
      windows
      press_both t; vox_match "htop: the tree view after the windows"
      press_both q; type_both "clear" ;;
    *) echo "  unknown program $prog" ;;
  esac
done

echo "windows (TERM=$VOX_REMOTE_TERM): $VOX_MATCHED of $VOX_COMPARED screens equal"
vox_screen | tail -1 | grep -qF "HOME=Help" || vox_fail "row 25 lost"
[ -n "$VOX_MISMATCHES" ] && vox_fail "different: $VOX_MISMATCHES"
vox_pass
