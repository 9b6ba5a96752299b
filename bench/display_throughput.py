#!/usr/bin/env python3
"""Display throughput of the real binary beside picocom, each in tmux (80x25): the classic
start (--com1, the teletype), the same without the history of scrolled-off rows
(--scrollback 0), and the console (the device alone: ANSI, UTF-8).

5 MiB of text is written into one end of a socat pty pair as fast as the terminal program
on the other end takes it; the run ends when the end marker shows in tmux. Reported: bytes
per second, the program's CPU seconds per MiB, and its CPU while idle for 10 seconds.

usage: bench/display_throughput.py path/to/voxline [MiB]
"""
import os, subprocess, sys, tempfile, time

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def text_block():
    """1000 numbered lines of text: the unit every stream of these benchmarks is made of."""
    return b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGH\r\n" % i
                    for i in range(1000))

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

def wait_screen(session, text, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if text in tmux("capture-pane", "-p", "-t", session):
            return True
        time.sleep(0.02)
    raise SystemExit(f"{session}: never showed {text!r}")

def end_marker(sent):
    """What closes a stream of sent bytes, and the text that shows it arrived."""
    return b"END-OF-STREAM-MARK\r\n", "END-OF-STREAM-MARK"

def run(name, command, ready, mib, tmp, idle_seconds=10, end=end_marker):
    session = f"bench{os.getpid()}{name}"
    link = f"{tmp}/{name}"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(f"{link}.peer"):
            time.sleep(0.01)
        peer = os.open(f"{link}.peer", os.O_RDWR)
        tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             f"cd {tmp} && LANG=C.UTF-8 exec {command.format(dev=link)}")
        wait_screen(session, ready)
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        time.sleep(0.5)
        c0 = cpu_seconds(pid); t0 = time.monotonic(); time.sleep(idle_seconds)
        idle = cpu_seconds(pid) - c0
        line = text_block()
        total = mib * 1024 * 1024
        c0 = cpu_seconds(pid); t0 = time.monotonic()
        sent = 0
        while sent < total:
            os.write(peer, line)
            sent += len(line)
        tail, shown = end(sent)
        os.write(peer, tail)
        wait_screen(session, shown)
        elapsed = time.monotonic() - t0
        cpu = cpu_seconds(pid) - c0
        return {"name": name, "bytes_per_s": sent / elapsed, "cpu_per_mib": cpu / (sent / 1048576),
                "idle_cpu_s": idle, "elapsed": elapsed}
    finally:
        tmux("kill-session", "-t", session)
        socat.terminate()

def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    results = [run("voxline", f"{binary} --com1={{dev}}", "===Proceed", mib, tmp),
               run("no-hist", f"{binary} --com1={{dev}} --scrollback 0", "===Proceed", mib, tmp),
               run("console", f"{binary} {{dev}}", "Ctrl-] ? help", mib, tmp)]
    if subprocess.run(["which", "picocom"], capture_output=True).returncode == 0:
        results.append(run("picocom", "picocom -q -b 115200 {dev}", "", mib, tmp))
    for r in results:
        print(f"{r['name']:8s} {r['bytes_per_s']/1e6:7.2f} MB/s  {r['cpu_per_mib']*1000:7.1f} ms CPU per MiB"
              f"  idle {r['idle_cpu_s']:.3f} CPU s in 10 s  ({r['elapsed']:.2f} s for {mib} MiB)")

if __name__ == "__main__":
    main()
