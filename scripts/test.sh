#!/usr/bin/env bash
# Builds VOXLINE III and runs every test: once as built for use, once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. The slow fault soaks run apart, with
# scripts/soak.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" --tests
# JOBS: how many compilers and tests run at once (all processors unless given).
jobs=${JOBS:-$(nproc)}
export LANG=C.UTF-8

# Runs ctest in a build directory; a run that finds no tests is a failure, not a pass (a
# build directory configured without tests would otherwise look green).
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && env "$@" ctest --output-on-failure --no-tests=error -j"$jobs")
}

# VOXLINE_TESTS=ON every time, so that a build directory configured without them is never
# taken for a test build. VOXLINE_WERROR=ON: a new warning fails the test run (the build for
# users, run.sh's build-run, keeps warnings as warnings).
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXLINE_TESTS=ON -DVOXLINE_WERROR=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
run_ctest "$top/build" LANG=C.UTF-8

cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVOXLINE_SANITIZE=ON \
  -DVOXLINE_TESTS=ON -DVOXLINE_WERROR=ON >/dev/null
cmake --build "$top/build-sanitize" -j"$jobs"
run_ctest "$top/build-sanitize" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
