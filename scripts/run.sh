#!/usr/bin/env bash
# Builds VOXLINE III and starts it; any arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
# Its own build directory, so that the tests' build (scripts/test.sh) is never reconfigured
# without its tests.
cmake -S "$top" -B "$top/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXLINE_TESTS=OFF >/dev/null
cmake --build "$top/build-run" --target voxline -j"$(nproc)" >/dev/null
exec "$top/build-run/voxline" "$@"
