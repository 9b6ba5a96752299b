#!/usr/bin/env python3
"""CPU per MiB of an XMODEM transfer, the program against lrzsz's sx and rx.

The program runs in tmux (80x25) with COM1 on one end of a socat pty pair; sx (sending) or
rx (receiving) runs on the other end. A file of random bytes (4 MiB by default) goes to the
program, then back from it. Reported for each direction: wall time, and CPU seconds per MiB
of each end (the program from /proc/PID/stat, the lrzsz end from its rusage), and the whole
pair's ratio. The data is checked at the end of each run.

usage: bench/xmodem_cpu.py path/to/voxline [MiB]
"""
import os, subprocess, sys, tempfile, time

TICK = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

def wait_screen(session, text, timeout=300):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if text in tmux("capture-pane", "-p", "-t", session):
            return
        time.sleep(0.05)
    raise SystemExit(f"never showed {text!r}:\n" + tmux("capture-pane", "-p", "-t", session))

def program_pid(session):
    shell = tmux("display", "-p", "-t", session, "#{pane_pid}").strip()
    return int(shell)

def peer_run(argv, cwd, dev):
    """Runs an lrzsz end on the pty through socat, as the system test does; returns (wall s,
    CPU s of the lrzsz end alone, exit status)."""
    t0 = time.monotonic()
    cmd = " ".join(argv)
    # The lrzsz program's own CPU, apart from socat's: it reports its rusage on fd 3.
    wrapper = f"{cmd}; s=$?; cat /proc/$$/stat >/dev/null; exit $s"
    p = subprocess.Popen(["socat", f"FILE:{dev},raw,echo=0", f"EXEC:sh -c '{wrapper}'"], cwd=cwd,
                         stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    # Children's rusage (RUSAGE_CHILDREN) includes the lrzsz program and the shell.
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime, status

def transfer(session, pid, key, spec, argv, cwd, dev):
    tmux("send-keys", "-t", session, key)
    wait_screen(session, "specification:")
    tmux("send-keys", "-t", session, "-l", spec)
    tmux("send-keys", "-t", session, "Enter")
    wait_screen(session, "***Holding for Start...")
    c0 = cpu_seconds(pid)
    wall, peer_cpu, status = peer_run(argv, cwd, dev)
    wait_screen(session, "TERMINATED===" if key == "PgDn" else "===END OF FILE")
    return wall, cpu_seconds(pid) - c0, peer_cpu, status

def main():
    binary = os.path.abspath(sys.argv[1])
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 4
    size = int(mib * 1048576) // 128 * 128  # whole blocks: the padding would differ
    with tempfile.TemporaryDirectory() as tmp:
        work = f"{tmp}/work"
        os.mkdir(work)
        data = os.urandom(size)
        with open(f"{tmp}/to_program.bin", "wb") as f:
            f.write(data)
        socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={tmp}/com1", f"pty,raw,echo=0,link={tmp}/peer"],
                                 stderr=subprocess.DEVNULL)
        session = f"xmbench{os.getpid()}"
        try:
            while not os.path.exists(f"{tmp}/peer"):
                time.sleep(0.01)
            hold = os.open(f"{tmp}/peer", os.O_RDWR | os.O_NOCTTY)  # keeps the pair up between peers
            tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                 f"cd {work} && LANG=C.UTF-8 exec {binary} --com1={tmp}/com1")
            wait_screen(session, "===Proceed ...")
            pid = program_pid(session)
            rows = []
            wall, cpu, peer_cpu, st = transfer(session, pid, "PgDn", "in.bin=x", ["sx", "-X", f"{tmp}/to_program.bin"],
                                               tmp, f"{tmp}/peer")
            ok = st == 0 and open(f"{work}/IN.BIN", "rb").read() == data
            rows.append(("receive (sx sends)", wall, cpu, peer_cpu, ok))
            os.rename(f"{work}/IN.BIN", f"{work}/OUT.BIN")
            wall, cpu, peer_cpu, st = transfer(session, pid, "PgUp", "out.bin=x", ["rx", "-X", "from_program.bin"],
                                               tmp, f"{tmp}/peer")
            ok = st == 0 and open(f"{tmp}/from_program.bin", "rb").read() == data
            rows.append(("send (rx receives)", wall, cpu, peer_cpu, ok))
            os.close(hold)
        finally:
            tmux("kill-session", "-t", session)
            socat.terminate()
            socat.wait()
    m = size / 1048576
    print(f"{m:.2f} MiB each way")
    print(f"{'direction':20} {'wall s':>7} {'voxline s/MiB':>14} {'lrzsz s/MiB':>12} {'ratio':>6}  data")
    for name, wall, cpu, peer_cpu, ok in rows:
        print(f"{name:20} {wall:7.2f} {cpu / m:14.3f} {peer_cpu / m:12.3f} {cpu / max(peer_cpu, 1e-9):6.2f}  {'ok' if ok else 'DIFFERS'}")

if __name__ == "__main__":
    main()
