# Helpers for the ANSI mode's differential tests: a remote program on the far end of a
# socat pty pair behind the program (the program's pane is 80x25), and the same program
# directly in a reference pane of 80x24; the two compared with lib_compare.sh.
#
# Usage in a test script, after lib.sh:  . "$(dirname "$0")/lib_remote.sh"
#   vox_remote_start COMMAND    the pty pair with COMMAND on its far end (run by sh, TERM,
#       stty rows 24 cols 80 set first); it starts once the program sends a line
#   vox_reference_start COMMAND the same COMMAND in the reference pane
#   vox_both KEYS...            tmux send-keys to both panes
#   vox_settle                  waits until both panes stop changing
#   vox_match NAME              compares rows 1-24 and the cursors; counts and reports
#   vox_shells_start OPTIONS... a shell on both sides (in work/rem behind the program,
#       started with OPTIONS, and in work/ref in the reference pane), HOME its directory;
#       ($VOX_SHELL); then press_both KEYS... (to both, settled) and type_both TEXT (a line
#       typed on both)
#   vox_watched_start           a process both sides can watch (top, htop): its id in $watched
#   vox_voxline_terminfo        the program's own entry, compiled from terminfo/voxline.ti
# Programs such as vttest spin once their terminal is gone: vox_remote_cleanup ends every
# program started here by its id before the panes go.
. "$(dirname "${BASH_SOURCE[0]}")/lib_compare.sh"

VOX_REF="${VOX_SESSION}r"
VOX_REMOTE_TERM=${VOX_REMOTE_TERM:-vt102}
VOX_MATCHED=0 VOX_COMPARED=0 VOX_MISMATCHES=""

# The process ids below pid, deepest first.
vox_descendants() {
  local c
  for c in $(pgrep -P "$1"); do
    vox_descendants "$c"
    echo "$c"
  done
}

vox_remote_cleanup() {
  local pid
  pid=$(tmux display -p -t "$VOX_REF" '#{pane_pid}' 2>/dev/null) &&
    kill $(vox_descendants "$pid") "$pid" 2>/dev/null
  tmux kill-session -t "$VOX_REF" 2>/dev/null
  for pid in "${VOX_PIDS[@]}"; do
    kill $(vox_descendants "$pid") 2>/dev/null
  done
  vox_cleanup
}
trap vox_remote_cleanup EXIT

vox_remote_start() {
  cat > "$VOX_DIR/remote.sh" <<SH
#!/bin/sh
stty rows 24 cols 80
read -r go
export TERM=$VOX_REMOTE_TERM LINES=24 COLUMNS=80
cd '$VOX_DIR/work'
exec $1
SH
  socat pty,raw,echo=0,link="$VOX_DIR/com1" EXEC:"sh $VOX_DIR/remote.sh",pty,setsid,ctty,stderr \
    2>"$VOX_DIR/socat.log" &
  VOX_PIDS+=($!)
  for _ in $(seq 100); do
    [ -e "$VOX_DIR/com1" ] && break
    sleep 0.05
  done
  [ -e "$VOX_DIR/com1" ] || vox_fail "socat made no pty"
}

vox_reference_start() {
  tmux -f /dev/null new-session -d -s "$VOX_REF" -x 80 -y 24 \
    "cd '$VOX_DIR/work' && TERM=$VOX_REMOTE_TERM $1; sleep 600"
}

vox_both() {
  tmux send-keys -t "$VOX_SESSION" "$@"
  tmux send-keys -t "$VOX_REF" "$@"
}

# Both panes unchanged for half a second (at most five seconds).
vox_settle() {
  local last="" now i
  sleep 0.3
  for i in $(seq 25); do
    now=$(tmux capture-pane -p -e -t "$VOX_SESSION"; tmux capture-pane -p -e -t "$VOX_REF";
          tmux display -p -t "$VOX_SESSION" '#{cursor_x},#{cursor_y}')
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.25
  done
}

vox_match() {
  local name=$1 out
  VOX_COMPARED=$((VOX_COMPARED + 1))
  if out=$(vox_compare_panes "$VOX_SESSION" "$VOX_REF" --max-report 3 2>&1) &&
     out=$(vox_compare_cursor "$VOX_SESSION" "$VOX_REF"); then
    VOX_MATCHED=$((VOX_MATCHED + 1))
    echo "  equal: $name"
  else
    VOX_MISMATCHES+="$name;"
    echo "  DIFFERENT: $name"
    echo "$out" | head -8 | sed 's/^/    /'
  fi
}

VOX_SHELL="env PS1=\$ HISTFILE=/dev/null HOME=\$PWD bash --norc --noprofile"
vox_shells_start() {
  vox_remote_start "sh -c 'cd rem && exec $VOX_SHELL'"
  vox_start "$@"
  vox_wait_screen "===Proceed ..."
  vox_type go
  vox_keys Enter
  vox_reference_start "sh -c 'cd ref && exec $VOX_SHELL'"
  vox_wait_until "no shell prompt behind the program" vox_screen_has '$'
}
press_both() { vox_both "$@"; vox_settle; }
type_both() { vox_both -l "$1"; vox_both Enter; vox_settle; }

vox_watched_start() {
  sleep 600 &
  VOX_PIDS+=($!)
  watched=$!
}

# The entry as a host would have it after the one-line install; the host's own entries after it.
vox_voxline_terminfo() {
  local top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$VOX_DIR/terminfo"
  tic -x -o "$VOX_DIR/terminfo" "$top/terminfo/voxline.ti" || { echo "FAIL: tic refused voxline.ti"; exit 1; }
  export TERMINFO_DIRS="$VOX_DIR/terminfo:"
}
