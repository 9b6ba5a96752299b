#!/usr/bin/env python3
"""The hex view's throughput beside the teletype's, the real binary in tmux (80x25).

The text stream of display_throughput.py is written into one end of a socat pty pair as
fast as the program takes it, once with the program in the teletype and once started with
--emulation hex; the run ends when the end marker shows (in the hex view, as one row's
character column: the marker is padded to start a row). Reported: bytes per second and
the program's CPU seconds per MiB, for each.

usage: bench/hex_throughput.py path/to/voxline [MiB] [runs]
"""
import os, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display_throughput import cpu_seconds, text_block, tmux, wait_screen  # noqa: E402

MARK = b"END-OF-STREAM-MK"  # 16 bytes: one whole row of the hex view


def run(name, command, mib, tmp):
    session = f"hexbench{os.getpid()}{name}"
    link = f"{tmp}/{name}"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(f"{link}.peer"):
            time.sleep(0.01)
        peer = os.open(f"{link}.peer", os.O_RDWR)
        tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             f"cd {tmp} && LANG=C.UTF-8 exec {command.format(dev=link)}")
        wait_screen(session, "===Proceed")
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        time.sleep(0.5)
        block = text_block()
        total = mib * 1024 * 1024
        c0 = cpu_seconds(pid)
        t0 = time.monotonic()
        sent = 0
        while sent < total:
            os.write(peer, block)
            sent += len(block)
        os.write(peer, b"." * ((16 - sent % 16) % 16) + MARK + b"\r\n")
        wait_screen(session, MARK.decode())
        elapsed = time.monotonic() - t0
        cpu = cpu_seconds(pid) - c0
        return sent / elapsed, cpu / (sent / 1048576), elapsed
    finally:
        tmux("kill-session", "-t", session)
        socat.terminate()


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tmp = tempfile.mkdtemp(prefix="voxline-hexbench-")
    for name, extra in (("teletype", ""), ("hex", " --emulation hex")):
        for i in range(runs):
            rate, cpu, elapsed = run(f"{name}{i}", f"{binary} --com1={{dev}}{extra}", mib, tmp)
            print(f"{name:8s} {rate/1e6:7.2f} MB/s  {cpu*1000:7.1f} ms CPU per MiB  ({elapsed:.2f} s for {mib} MiB)",
                  flush=True)


if __name__ == "__main__":
    main()
