#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for SECONDS each (default 60), JOBS at a time
# (default: half the cores), starting from its seed corpus; what it finds stays in
# build-fuzz/ (new inputs in corpus-NAME/, crashes as run-NAME/crash-* files). Needs clang
# (installed from Debian's packages when missing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
"$top/scripts/deps.sh" --fuzz
out="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOXLINE_FUZZ=ON -DVOXLINE_TESTS=OFF >/dev/null
targets=$(cd "$top/tests/fuzz" && ls *.cpp | sed -n 's/\.cpp$//p' | grep -v '^replay_main$')
cmake --build "$out" -j"$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
run_one() {
  local t=$1 work="$out/run-$1"
  mkdir -p "$work" "$out/corpus-$t"
  (cd "$work" && "$out/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 "$out/corpus-$t" "$top/tests/fuzz/corpus/$t" >"$work/log.txt" 2>&1) || true
}
export -f run_one
export out top seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-22s %12s %8s %s\n' target execs corpus findings
for t in $targets; do
  work="$out/run-$t"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -1)
  found=$(ls "$work" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
  size=$(ls "$out/corpus-$t" | wc -l)
  printf '%-22s %12s %8s %s\n' "$t" "${execs:-?}" "$size" "$found"
  [ "$found" = 0 ] || status=1
done
exit $status
