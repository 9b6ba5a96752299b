#!/usr/bin/env python3
"""The hex view's throughput beside the teletype's, the real binary in tmux (80x25).

The text stream of display_throughput.py is written into one end of a socat pty pair as
fast as the program takes it, once with the program in the teletype and once started with
--emulation hex; the run ends when the end marker shows (in the hex view, as one row's
character column: the marker is padded to start a row). Reported: bytes per second and
the program's CPU seconds per MiB, for each.

usage: bench/hex_throughput.py path/to/voxline [MiB] [runs]
"""
import os, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display_throughput import run  # noqa: E402

MARK = b"END-OF-STREAM-MK"  # 16 bytes: one whole row of the hex view


def hex_end(sent):
    """The marker padded to start a row, so it shows whole in one row's character column."""
    return b"." * ((16 - sent % 16) % 16) + MARK + b"\r\n", MARK.decode()


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tmp = tempfile.mkdtemp(prefix="voxline-hexbench-")
    for name, extra in (("teletype", ""), ("hex", " --emulation hex")):
        for i in range(runs):
            r = run(f"{name}{i}", f"{binary} --com1={{dev}}{extra}", "===Proceed", mib, tmp,
                    idle_seconds=0, end=hex_end)
            print(f"{name:8s} {r['bytes_per_s']/1e6:7.2f} MB/s  {r['cpu_per_mib']*1000:7.1f} ms CPU per MiB"
                  f"  ({r['elapsed']:.2f} s for {mib} MiB)", flush=True)


if __name__ == "__main__":
    main()
