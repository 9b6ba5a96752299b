#!/usr/bin/env python3
"""Display throughput of the ANSI mode beside tmux and picocom, each in tmux (80x25).

A colour- and cursor-heavy stream (cursor addressing, colour changes, erases, a scroll
region, line drawing, little plain text between the sequences; ASCII only, so every
terminal takes the same bytes) of 5 MiB is shown three ways, each in a tmux server of its
own, until the end marker shows:

  voxline  the program with --emulation ansi, the stream written into a pty pair
  no-hist  the same with --scrollback 0: no history of scrolled-off rows
  tmux     cat of the stream in a pane: tmux itself interpreting every byte
  picocom  picocom passing the stream from a pty pair through to tmux

Reported: bytes per second, and CPU per MiB of the terminal program and of the tmux server
that renders it (both matter: a pass-through leaves the interpreting to tmux).

usage: bench/ansi_throughput.py path/to/voxline [MiB]
"""
import os, random, subprocess, sys, tempfile, time

MARK = b"END-OF-STREAM-MARK"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stream_block(seed=1, size=1 << 20):
    rng = random.Random(seed)
    words = [b"status", b"load 0.42", b"ok", b"the quick brown fox", b"\x1b(0lqqqqk\x1b(B", b"[ 12:34 ]"]
    out = bytearray()
    while len(out) < size:
        out += b"\x1b[%d;%dH" % (rng.randint(1, 24), rng.randint(1, 80))
        out += b"\x1b[%d;%d;%dm" % (rng.randint(0, 1), 30 + rng.randint(0, 7), 40 + rng.randint(0, 7))
        out += rng.choice(words)
        k = rng.randint(0, 7)
        if k == 0:
            out += b"\x1b[K"
        elif k == 1:
            out += b"\x1b[2;20r\x1b[20;1H\n\n\x1b[r"
        elif k == 2:
            out += b"\x1b[0m\x1b[2@x\x1b[P"
        elif k == 3:
            out += b"\x1b[7m rev \x1b[27m"
    return bytes(out)


class Server:
    """A tmux server of its own, so its CPU is this run's alone."""

    def __init__(self, name):
        self.sock = f"bench{os.getpid()}{name}"

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def wait_screen(self, text, timeout=300):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self("capture-pane", "-p", "-t", "b"):
                return
            time.sleep(0.02)
        raise SystemExit(f"{self.sock}: never showed {text!r}")

    def pids(self):
        return int(self("display", "-p", "-t", "b", "#{pid}").strip()), \
            int(self("display", "-p", "-t", "b", "#{pane_pid}").strip())


def run(name, command, ready, data, tmp, via_pty=True):
    srv = Server(name)
    link = f"{tmp}/{name}"
    socat = None
    try:
        if via_pty:
            socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                                     stderr=subprocess.DEVNULL)
            while not os.path.exists(f"{link}.peer"):
                time.sleep(0.01)
            peer = os.open(f"{link}.peer", os.O_RDWR)
        srv("new-session", "-d", "-s", "b", "-x", "80", "-y", "25",
            f"cd {tmp} && LANG=C.UTF-8 exec {command.format(dev=link)}")
        srv.wait_screen(ready)
        server_pid, pid = srv.pids()
        time.sleep(0.5)
        c0, s0, t0 = cpu_seconds(pid), cpu_seconds(server_pid), time.monotonic()
        if via_pty:
            view = memoryview(data)
            while view:
                view = view[os.write(peer, view[:65536]):]
        else:
            srv("send-keys", "-t", "b", "-l", f"cat {tmp}/stream")
            srv("send-keys", "-t", "b", "Enter")
        srv.wait_screen(MARK.decode())
        elapsed = time.monotonic() - t0
        cpu, server = cpu_seconds(pid) - c0, cpu_seconds(server_pid) - s0
        mib = len(data) / 1048576
        return name, len(data) / elapsed, cpu / mib, server / mib, elapsed
    finally:
        if via_pty:
            os.close(peer)
        srv("kill-server")
        if socat:
            socat.terminate()


def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    data = b"".join(stream_block(seed) for seed in range(mib)) + b"\x1b[0m\x1b[r\x1b[2J\x1b[H" + MARK + b"\r\n"
    with open(f"{tmp}/stream", "wb") as f:
        f.write(data)
    results = [run("voxline", f"{binary} --emulation ansi --com1={{dev}}", "===Proceed", data, tmp),
               run("no-hist", f"{binary} --emulation ansi --com1={{dev}} --scrollback 0", "===Proceed", data, tmp),
               run("console", f"{binary} {{dev}}", "Ctrl-] ? help", data, tmp)]
    results.append(run("tmux", "env PS1='$ ' sh", "$", data, tmp, via_pty=False))
    if subprocess.run(["which", "picocom"], capture_output=True).returncode == 0:
        results.append(run("picocom", "picocom -q -b 115200 {dev}", "", data, tmp))
    print(f"{'':8s} {'throughput':>12s} {'program CPU':>16s} {'tmux CPU':>16s}")
    for name, rate, cpu, server, elapsed in results:
        print(f"{name:8s} {rate/1e6:7.2f} MB/s  {cpu*1000:8.1f} ms/MiB  {server*1000:8.1f} ms/MiB"
              f"  ({elapsed:.2f} s for {mib} MiB)")


if __name__ == "__main__":
    main()
