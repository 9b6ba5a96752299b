#!/usr/bin/env python3
"""Memory of a long session with the history on: the real binary in tmux (80x25) on a pty
pair, fed mixed traffic (plain lines, coloured ANSI lines, board-art runs, a full-screen
program on the alternate screen now and then) at a steady rate for SECONDS, with the
program's resident set sampled every 10 s. Once the history is full (--scrollback lines
scrolled off), the resident set should stay flat: the report gives it at the first sample
after that and its highest and last values since.

usage: bench/history_soak.py path/to/voxline [SECONDS=1800] [KB_PER_S=200] [SCROLLBACK=10000]
"""
import os, random, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modem_flood import rss_kib  # noqa: E402


def traffic(rng):
    """About 4 KiB of mixed traffic."""
    out = bytearray()
    while len(out) < 4096:
        k = rng.randrange(10)
        if k < 4:
            out += b"%07d plain text the quick brown fox jumps over the lazy dog\r\n" % rng.randrange(10**7)
        elif k < 7:
            for _ in range(rng.randrange(1, 8)):
                out += b"\x1b[%d;3%d;4%dm%s" % (rng.randrange(2), rng.randrange(8), rng.randrange(8),
                                              b"word" * rng.randrange(1, 4))
            out += b"\x1b[0m\r\n"
        elif k < 9:
            out += bytes(rng.choice(b"\xdb\xb2\xb1\xb0\xdc\xdf") for _ in range(79)) + b"\r\n"
        else:
            # A full-screen program: the alternate screen, a region, back to the main one.
            out += b"\x1b[?1049h\x1b[2;20r\x1b[20;1H" + b"scrolling in a region\n" * 30 + b"\x1b[r\x1b[?1049l"
    return bytes(out)


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 1800
    rate = int(sys.argv[3]) * 1024 if len(sys.argv) > 3 else 200 * 1024
    scrollback = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    tmp = tempfile.mkdtemp(prefix="voxline-soak-")
    sock = f"voxsoak{os.getpid()}"
    tmux = lambda *a: subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", *a], capture_output=True, text=True).stdout
    link = f"{tmp}/com1"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(f"{link}.peer"):
            time.sleep(0.01)
        peer = os.open(f"{link}.peer", os.O_RDWR)
        tmux("new-session", "-d", "-s", "soak", "-x", "80", "-y", "25",
             f"cd {tmp} && LANG=C.UTF-8 exec {binary} --com1={link} --emulation ansi --scrollback {scrollback}")
        while "===Proceed" not in tmux("capture-pane", "-p", "-t", "soak"):
            time.sleep(0.05)
        pid = int(tmux("display", "-p", "-t", "soak", "#{pane_pid}").strip())
        rng = random.Random(1)
        start = time.monotonic()
        sent = lines = 0
        samples = []
        next_sample = start
        while time.monotonic() - start < seconds:
            block = traffic(rng)
            os.write(peer, block)
            sent += len(block)
            lines += block.count(b"\r\n")
            # Steady pace: sleep off what the rate allows.
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
            if time.monotonic() >= next_sample:
                samples.append((time.monotonic() - start, lines, rss_kib(pid)))
                next_sample += 10
            # Drain what the program sends back (nothing is expected).
        samples.append((time.monotonic() - start, lines, rss_kib(pid)))
        full = [s for s in samples if s[1] >= scrollback + 24]
        for t, n, r in samples[:: max(1, len(samples) // 12)]:
            print(f"  {t:7.0f} s  {n:9d} lines  RSS {r} kB")
        print(f"{sent / 1048576:.1f} MiB, {lines} lines in {seconds} s; RSS at start {samples[0][2]} kB")
        if full:
            print(f"history full from {full[0][0]:.0f} s: RSS then {full[0][2]} kB, highest since "
                  f"{max(s[2] for s in full)} kB, at the end {full[-1][2]} kB")
    finally:
        tmux("kill-server")
        socat.terminate()


if __name__ == "__main__":
    main()
