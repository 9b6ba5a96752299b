#!/usr/bin/env python3
"""Resident memory of the idle program in tmux (80x25, COM1 on a socat pty pair), from
/proc/PID/smaps: the total, and where it goes by mapping (the program, each library, the
heap, stacks, the locale archive).

usage: bench/idle_memory.py path/to/voxline [extra options]
"""
import collections, os, subprocess, sys, tempfile, time

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

def breakdown(pid):
    rss = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and not parts[0].endswith(":"):
                name = os.path.basename(parts[5]) if len(parts) > 5 else "[anonymous]"
            elif parts and parts[0] == "Rss:":
                rss[name] += int(parts[1])
    return rss

def main():
    binary = os.path.abspath(sys.argv[1])
    extra = " ".join(sys.argv[2:])
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    session = f"bench{os.getpid()}"
    link = f"{tmp}/com1"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(f"{link}.peer"):
            time.sleep(0.01)
        tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             f"cd {tmp} && LANG=C.UTF-8 exec {binary} --com1={link} {extra}")
        end = time.monotonic() + 10
        while "===Proceed" not in tmux("capture-pane", "-p", "-t", session):
            if time.monotonic() > end:
                raise SystemExit("no ready screen")
            time.sleep(0.05)
        time.sleep(1)
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        with open(f"/proc/{pid}/smaps_rollup") as f:
            roll = {l.split()[0].rstrip(":"): int(l.split()[1]) for l in f if l.split()[0].endswith(":") and len(l.split()) >= 3}
        print(f"RSS {roll['Rss']} kB (anonymous {roll['Anonymous']} kB, file-backed {roll['Rss'] - roll['Anonymous']} kB),"
              f" PSS {roll['Pss']} kB")
        for name, kb in breakdown(pid).most_common():
            if kb:
                print(f"  {kb:6d} kB  {name}")
    finally:
        tmux("kill-session", "-t", session)
        socat.terminate()

if __name__ == "__main__":
    main()
