#!/bin/bash
# The ANSI engine alone against tmux, before the mode is wired into the program: a remote
# program runs under script(1) in a tmux pane of 80x24 (the reference); after each step the
# bytes it wrote so far are replayed through the engine and the two screens compared cell
# by cell. The last step's comparison also sees script's closing line in the record.
#
# usage: engine_vs_tmux.sh TERM COMMAND [KEYS...]
#   KEYS: one step each, tmux send-keys arguments separated by commas ("1,Enter", "C-f").
# Needs g++, tmux, script, python3. Example: engine_vs_tmux.sh vt102 vttest 1,Enter Enter Enter
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
term=$1 cmd=$2
shift 2
dir=$(mktemp -d /tmp/voxline-engine-XXXXXX)
g++ -O1 -std=c++20 -I"$root/src" "$here/replay.cpp" "$root"/src/emulation/*.cpp \
  "$root/src/platform/base/screen.cpp" -o "$dir/replay" || exit 1
S="voxeng$$"
tmux -f /dev/null new-session -d -s $S -x 80 -y 24 \
  "cd '$dir' && TERM=$term script -q -f -c '$cmd' '$dir/log'; sleep 600"
cleanup() {
  # Programs such as vttest spin once their terminal is gone: end them by their ids.
  local pid
  pid=$(tmux display -p -t $S '#{pane_pid}' 2>/dev/null)
  if [ -n "$pid" ]; then
    for c in $(pgrep -P "$pid"); do kill $(pgrep -P "$c") "$c" 2>/dev/null; done
    kill "$pid" 2>/dev/null
  fi
  tmux kill-session -t $S 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
step=0 equal=0
for k in "" "$@"; do
  step=$((step + 1))
  if [ -n "$k" ]; then
    IFS=, read -ra ks <<< "$k"
    tmux send-keys -t $S "${ks[@]}"
  fi
  sleep 1.5
  tmux capture-pane -p -e -N -t $S > "$dir/ref"
  skip=0
  head -c 14 "$dir/log" | grep -q "^Script started" && skip=$(head -n1 "$dir/log" | wc -c)
  tail -c +$((skip + 1)) "$dir/log" > "$dir/stream"
  "$dir/replay" "$dir/stream" > "$dir/ours" 2> "$dir/cursor"
  echo "== step $step ${k:+($k)}: cursor tmux $(tmux display -p -t $S '#{cursor_x},#{cursor_y}')," \
    "engine $(sed 's/cursor //' "$dir/cursor")"
  python3 "$here/../compare_cells.py" --max-report 5 "$dir/ref" "$dir/ours" && equal=$((equal + 1))
done
echo "$equal of $step screens equal"
