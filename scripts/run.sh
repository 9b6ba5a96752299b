#!/usr/bin/env bash
# Builds VOXLINE III and starts it; any arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXLINE_TESTS=OFF >/dev/null
cmake --build "$top/build" --target voxline -j"$(nproc)" >/dev/null
exec "$top/build/voxline" "$@"
