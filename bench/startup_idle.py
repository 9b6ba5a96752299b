#!/usr/bin/env python3
"""Start-up time and idle CPU of the real binary.

Runs voxline on a pseudo-terminal of its own (80x25) with COM1 on one end of a socat pty
pair, measures the time from exec until the ready screen ("===Proceed ...") has been
painted, then leaves it idle for 10 seconds and reads the CPU time it used from /proc.

usage: bench/startup_idle.py path/to/voxline [runs]
"""
import fcntl, os, pty, select, signal, struct, subprocess, sys, tempfile, termios, time

def clock_ticks():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / clock_ticks()

def start(binary, com1, workdir):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.execv(binary, [binary, f"--com1={com1}"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd

def read_until(fd, needle, timeout):
    buf = b""
    end = time.monotonic() + timeout
    while needle not in buf:
        left = end - time.monotonic()
        if left <= 0:
            raise SystemExit("timed out waiting for the ready screen")
        r, _, _ = select.select([fd], [], [], left)
        if r:
            buf += os.read(fd, 65536)
    return buf

def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={tmp}/com1", f"pty,raw,echo=0,link={tmp}/peer"],
                             stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(f"{tmp}/peer"):
            time.sleep(0.01)
        peer = os.open(f"{tmp}/peer", os.O_RDWR | os.O_NONBLOCK)
        times = []
        for i in range(runs):
            t0 = time.monotonic()
            pid, fd = start(binary, f"{tmp}/com1", tmp)
            read_until(fd, b"Proceed", 10)
            times.append((time.monotonic() - t0) * 1000)
            if i < runs - 1:
                os.write(fd, b"\x1bx"); time.sleep(0.05); os.write(fd, b"y")
                os.waitpid(pid, 0); os.close(fd)
        times.sort()
        print(f"ready screen: median {times[len(times)//2]:.1f} ms, best {times[0]:.1f} ms, worst {times[-1]:.1f} ms over {runs} runs")
        # Idle: nothing typed, nothing arriving.
        drain = lambda: select.select([fd], [], [], 0)[0] and os.read(fd, 65536)
        c0 = cpu_seconds(pid); t0 = time.monotonic()
        end = t0 + 10
        while time.monotonic() < end:
            select.select([fd], [], [], end - time.monotonic()); drain()
        c1 = cpu_seconds(pid)
        print(f"idle for {time.monotonic()-t0:.1f} s: {c1-c0:.3f} CPU seconds ({100*(c1-c0)/10:.2f} %)")
        os.write(fd, b"\x1bx"); time.sleep(0.05); os.write(fd, b"y")
        os.waitpid(pid, 0)
    finally:
        socat.terminate()

if __name__ == "__main__":
    main()
