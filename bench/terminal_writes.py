#!/usr/bin/env python3
"""Writes to the host terminal while random bytes stream in, counted by strace.

The program runs in tmux (80x25) with COM1 on a socat pty pair; strace attaches once the
ready screen shows and counts every write(2) until the end marker is on screen. Random
bytes hold a BEL in every 256, so this shows what the bells cost besides the frames.

usage: bench/terminal_writes.py path/to/voxline [MiB]
"""
import os, random, re, signal, subprocess, sys, tempfile, time

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

def wait_screen(session, text, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if text in tmux("capture-pane", "-p", "-t", session):
            return
        time.sleep(0.02)
    raise SystemExit(f"never showed {text!r}")

def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    session = f"bench{os.getpid()}"
    link = f"{tmp}/com1"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    strace = None
    try:
        while not os.path.exists(f"{link}.peer"):
            time.sleep(0.01)
        peer = os.open(f"{link}.peer", os.O_RDWR)
        tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             f"cd {tmp} && LANG=C.UTF-8 exec {binary} --com1={link}")
        wait_screen(session, "===Proceed")
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        out = f"{tmp}/strace.out"
        strace = subprocess.Popen(["strace", "-f", "-e", "trace=write", "-o", out, "-p", str(pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(1)
        rng = random.Random(9)
        data = bytes(rng.getrandbits(8) for _ in range(mib * 1024 * 1024))
        bels = data.count(7)
        for i in range(0, len(data), 4096):
            os.write(peer, data[i:i + 4096])
        # Random bytes leave the screen in any state: clear it, then the marker.
        os.write(peer, b"\r\n\x1b[0m\x1b[2J\x1b[HEND-OF-STREAM-MARK\r\n")
        wait_screen(session, "END-OF-STREAM-MARK")
        time.sleep(0.5)
        strace.send_signal(signal.SIGINT)
        strace.wait()
        writes = 0
        bel_writes = 0
        with open(out) as f:
            for line in f:
                m = re.search(r'write\((\d+), "(.*)", (\d+)\)', line)
                if not m:
                    continue
                writes += 1
                if m.group(2) == "\\7" or m.group(2) == "\\a":
                    bel_writes += 1
        print(f"{mib} MiB of random bytes ({bels} BEL): {writes} writes, {bel_writes} of them a lone BEL")
    finally:
        if strace and strace.poll() is None:
            strace.kill()
        tmux("kill-session", "-t", session)
        socat.terminate()

if __name__ == "__main__":
    main()
