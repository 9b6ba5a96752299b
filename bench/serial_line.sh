#!/usr/bin/env bash
# CPU per MiB of the serial receive path through a pty (bench/serial_line.cpp), built
# against the libraries of a build directory. With strace installed, also the system calls
# of one run, to show reads that found nothing and modem-line queries.
#
# usage: bench/serial_line.sh BUILD_DIR [MiB] [runs]
set -euo pipefail
build=${1:?usage: bench/serial_line.sh BUILD_DIR [MiB] [runs]}
mib=${2:-64}
runs=${3:-3}
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(mktemp -d)/serial_line
trap 'rm -rf "$(dirname "$bin")"' EXIT
g++ -std=c++20 -O2 -I"$src/src" "$src/bench/serial_line.cpp" \
  "$build/libvox_platform_serial.a" "$build/libvox_platform_base.a" -o "$bin"
for mode in stream ack; do
  for _ in $(seq "$runs"); do "$bin" "$mib" "$mode"; done
done
if command -v strace >/dev/null; then
  for mode in stream ack; do
    echo "system calls of the reader, $mode, 16 MiB:"
    strace -c -e trace=read,write,ioctl,poll,ppoll "$bin" 16 "$mode" 2>&1 >/dev/null |
      awk '/calls|----|total/ {next} NF >= 5 {printf "  %-8s %8s calls %8s errors\n", $NF, $4, (NF == 6 ? $5 : 0)}'
  done
fi
