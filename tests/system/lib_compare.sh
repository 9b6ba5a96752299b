# Comparison of two tmux panes for the differential tests of the ANSI mode: the
# program's pane (80x25, the remote's area is rows 1-24) against a reference pane of 80x24
# running the same remote program directly.
#
# Usage in a test script:  . "$(dirname "$0")/lib_compare.sh"
#   vox_compare_panes PANE_A PANE_B [options]   compare rows 1-24 cell by cell (text and
#       colours, see compare_cells.py for what counts as equal); prints the differences,
#       returns 0 when the panes look the same. Options go to compare_cells.py.
#   vox_compare_cursor PANE_A PANE_B            returns 0 when both cursors are at the same place
#   vox_capture_cells PANE FILE                 keeps one capture, for a report
#
# Run directly, it checks itself: two panes running the same program must compare equal,
# and a changed pane must not.
VOX_COMPARE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

vox_capture_cells() { tmux capture-pane -p -e -N -t "$1" > "$2"; }

vox_compare_panes() {
  local a=$1 b=$2
  shift 2
  local tmp
  tmp=$(mktemp -d /tmp/voxline-compare-XXXXXX)
  vox_capture_cells "$a" "$tmp/a"
  vox_capture_cells "$b" "$tmp/b"
  python3 "$VOX_COMPARE_DIR/compare_cells.py" --rows 24 "$@" "$tmp/a" "$tmp/b"
  local rc=$?
  rm -rf "$tmp"
  return $rc
}

vox_compare_cursor() {
  local ca cb
  ca=$(tmux display -p -t "$1" '#{cursor_x},#{cursor_y}')
  cb=$(tmux display -p -t "$2" '#{cursor_x},#{cursor_y}')
  [ "$ca" = "$cb" ] || { echo "cursor $ca vs $cb"; return 1; }
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  command -v vttest > /dev/null || { echo "vttest is not installed: nothing to check"; exit 0; }
  s="voxcmp$$"
  # vttest spins when its terminal goes away, so the panes' programs are ended by their
  # ids before the sessions go.
  cleanup() {
    local p pid
    for p in a b; do
      pid=$(tmux display -p -t "$s$p" '#{pane_pid}' 2>/dev/null) || continue
      kill $(pgrep -P "$pid") "$pid" 2>/dev/null
      tmux kill-session -t "$s$p" 2>/dev/null
    done
  }
  trap cleanup EXIT
  for p in a b; do
    tmux -f /dev/null new-session -d -s "$s$p" -x 80 -y 24 "TERM=vt102 vttest; sleep 600"
  done
  settle() { sleep 1; }
  settle
  vox_compare_panes "${s}a" "${s}b" || { echo "FAIL: the same menu differs"; exit 1; }
  # Menu 1 (cursor movements), first screen: a border of E and + with colours off.
  for p in a b; do tmux send-keys -t "$s$p" 1 Enter; done
  settle
  vox_compare_panes "${s}a" "${s}b" || { echo "FAIL: the same test screen differs"; exit 1; }
  vox_compare_cursor "${s}a" "${s}b" || { echo "FAIL: cursors differ"; exit 1; }
  # One pane goes on to the next screen: now they must differ.
  tmux send-keys -t "${s}a" Enter
  settle
  if vox_compare_panes "${s}a" "${s}b" > /dev/null; then
    echo "FAIL: different screens compared equal"
    exit 1
  fi
  # Colours: the same text in reverse and in bold red against plain text.
  cleanup
  tmux -f /dev/null new-session -d -s "${s}a" -x 80 -y 24 \
    "printf '\\033[1;31mred\\033[0m \\033[7mrev\\033[0m'; sleep 600"
  tmux -f /dev/null new-session -d -s "${s}b" -x 80 -y 24 \
    "printf '\\033[91mred\\033[0m \\033[30;47mrev\\033[0m'; sleep 600"
  settle
  vox_compare_panes "${s}a" "${s}b" || { echo "FAIL: equal-looking colours differ"; exit 1; }
  echo "ok"
fi
