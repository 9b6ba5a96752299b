#!/usr/bin/env python3
"""ZMODEM over a pty pair: our engine sending to rz and receiving from sz, beside sz -> rz in
the same run. Random data (every byte value), 8 MiB by default. For each pairing: throughput
and CPU per MiB of each end (user + system, from the kernel's accounting of each process).

usage: bench/zmodem_throughput.py path/to/zmodem_lrzsz_driver [MiB] [runs]

Build the driver optimised first:
  cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target zmodem_lrzsz_driver
"""
import os, shutil, subprocess, sys, tempfile, time


def start(cmd, cwd, tty=None):
    fd = os.open(tty, os.O_RDWR) if tty else None
    p = subprocess.Popen(cmd, cwd=cwd, stdin=fd, stdout=fd if fd is not None else subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    if fd is not None:
        os.close(fd)
    return p


def reap(p):
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return ru.ru_utime + ru.ru_stime


def one(tmp, a, b, sender, receiver, mib):
    """sender/receiver: ('ours'|'lrzsz'). Returns (seconds, sender CPU s, receiver CPU s)."""
    out = os.path.join(tmp, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    src = os.path.join(tmp, "src")
    # The receiver first, on a; the sender on b.
    if receiver == "ours":
        rx = start([DRIVER, "receive", "--quiet", a, out], tmp)
    else:
        rx = start(["rz", "-b"], out, a)
    time.sleep(0.2)
    t0 = time.monotonic()
    if sender == "ours":
        tx = start([DRIVER, "send", "--quiet", b, "data"], src)
    else:
        tx = start(["sz", "data"], src, b)
    cpu_rx = reap(rx)
    t1 = time.monotonic()
    cpu_tx = reap(tx)
    if rx.returncode != 0 or tx.returncode != 0:
        raise SystemExit(f"{sender}->{receiver} failed: {tx.returncode} {rx.returncode}")
    with open(os.path.join(src, "data"), "rb") as f1, open(os.path.join(out, "data"), "rb") as f2:
        if f1.read() != f2.read():
            raise SystemExit(f"{sender}->{receiver}: the file differs")
    return t1 - t0, cpu_tx, cpu_rx


def main():
    global DRIVER
    DRIVER = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    tmp = tempfile.mkdtemp(prefix="voxline-zbench-")
    a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"],
                             stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.02)
        os.mkdir(os.path.join(tmp, "src"))
        with open(os.path.join(tmp, "src", "data"), "wb") as f:
            f.write(os.urandom(mib * 1048576))
        pairs = [("ours", "lrzsz"), ("lrzsz", "ours"), ("lrzsz", "lrzsz")]
        for s, r in pairs:
            best = None
            for _ in range(runs):
                res = one(tmp, a, b, s, r, mib)
                if best is None or res[0] < best[0]:
                    best = res
            secs, ctx, crx = best
            label = f"{'voxline' if s == 'ours' else 'sz'} -> {'voxline' if r == 'ours' else 'rz'}"
            print(f"{label:18s} {mib * 1048576 / secs / 1e6:7.2f} MB/s   sender {ctx / mib * 1000:6.1f} ms CPU per MiB"
                  f"   receiver {crx / mib * 1000:6.1f} ms CPU per MiB   (best of {runs}: {secs:.2f} s)")
    finally:
        socat.terminate()
        socat.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
