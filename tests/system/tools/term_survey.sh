#!/usr/bin/env bash
# Which TERM a host should use with the ANSI mode: tests/system/ansi_host_programs.sh once
# for each terminal type given (by default the candidates below), counting rather than
# failing; prints each run's screens and differing cells, then one line per type.
#
# usage: term_survey.sh path/to/voxline [TERM...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: term_survey.sh path/to/voxline [TERM...]}
shift
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(ansi vt102 vt220 linux xterm xterm-16color screen voxline)
summary=()
for t in "${types[@]}"; do
  echo "=== TERM=$t"
  out=$(VOX_SURVEY=1 VOX_REMOTE_TERM=$t bash "$here/../ansi_host_programs.sh" "$bin" 2>&1)
  echo "$out"
  line=$(grep "screens equal" <<<"$out" | tail -1)
  summary+=("$(printf '%-14s %s' "$t" "${line#*: }")  different: $(grep -c 'DIFFERENT' <<<"$out")")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
