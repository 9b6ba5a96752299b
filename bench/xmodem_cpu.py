#!/usr/bin/env python3
"""CPU per MiB of an XMODEM transfer: the program against lrzsz's sx and rx.

The program runs in tmux (80x25) with COM1 on one end of a socat pty pair. It receives a file
of random bytes (4 MiB by default, whole 128-byte blocks) from `sx -X` on the far end (PgDn,
"=X"), then sends it back to `rx -X` (PgUp, "=X"). For each leg: wall time and CPU seconds
per MiB of each end (the program's run time from /proc/PID/schedstat; sx's or rx's user +
system time from wait4, through peer_cpu.py; both to the microsecond), and the data compared
with cmp.
Each run starts the program afresh.

With XMODEM_1K=1 in the environment the legs are XMODEM-1K: `sx -k` to "=X" (which takes
1K blocks) and "=K" to `rx -X`, with whole 1 KiB blocks. With YMODEM=1 they are YMODEM:
`sb` to "b:\\in=y" and "out.bin=y" to `rb` (through socat, as rx); a leg's wall time runs
from the peer's start to its exit.

usage: bench/xmodem_cpu.py path/to/voxline [MiB] [runs]
"""
import contextlib, os, shutil, signal, subprocess, sys, tempfile, time

TICK = os.sysconf("SC_CLK_TCK")
ONE_K = os.environ.get("XMODEM_1K") == "1"
YMODEM = os.environ.get("YMODEM") == "1"


PEER_CPU = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_cpu.py")


def own_cpu(pid):
    """CPU seconds the program has used, to the nanosecond (the scheduler's run time)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def children_cpu(cpu_file):
    """CPU seconds of a peer run under peer_cpu.py, which wrote them to cpu_file."""
    with open(cpu_file) as f:
        return float(f.read())


def peer(cpu_file, command):
    """A shell command line that runs command and writes its CPU seconds to cpu_file."""
    return f'python3 "{PEER_CPU}" "{cpu_file}" {command}'


def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout


def wait_screen(session, text, timeout=600):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        shot = subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True, text=True)
        if shot.returncode != 0:
            raise SystemExit(f"waiting for {text!r}: the tmux session is gone ({shot.stderr.strip()})")
        if text in shot.stdout:
            return
        time.sleep(0.05)
    raise SystemExit(f"never showed {text!r}:\n" + tmux("capture-pane", "-p", "-t", session))


@contextlib.contextmanager
def program_on_pty(binary, tmp, work, session, options=""):
    """The program in tmux 80x25 with COM1 on one end of a socat pty pair ({tmp}/com1), the
    other end at {tmp}/peer; yields the program's pid once it is ready, and ends it all."""
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={tmp}/com1",
                              f"pty,raw,echo=0,link={tmp}/peer"], stderr=subprocess.DEVNULL)
    hold = None
    try:
        while not (os.path.exists(f"{tmp}/com1") and os.path.exists(f"{tmp}/peer")):
            time.sleep(0.01)
        # Kept open all along, so the pair never sees its far end closed between peers.
        hold = os.open(f"{tmp}/peer", os.O_RDWR | os.O_NOCTTY)
        tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             f"cd {work} && LANG=C.UTF-8 exec {binary} --com1={tmp}/com1 {options}")
        wait_screen(session, "===Proceed ...")
        yield int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
    finally:
        tmux("kill-session", "-t", session)
        if hold is not None:
            os.close(hold)
        socat.terminate()
        socat.wait()


def start_transfer(session, key, spec, ready="***Holding for Start..."):
    tmux("send-keys", "-t", session, key)
    wait_screen(session, "specification:")
    tmux("send-keys", "-t", session, "-l", spec)
    tmux("send-keys", "-t", session, "Enter")
    wait_screen(session, ready)


def leg(session, pid, key, spec, peer_script, tmp, done_text, ready="***Holding for Start..."):
    """One transfer; returns (wall s, program CPU s, peer CPU s)."""
    start_transfer(session, key, spec, ready)
    stat_file = f"{tmp}/peer.stat"
    if os.path.exists(stat_file):
        os.remove(stat_file)
    c0 = own_cpu(pid)
    t0 = time.monotonic()
    peer = subprocess.run(["sh", "-c", peer_script], cwd=tmp, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - t0
    if peer.returncode != 0:
        raise SystemExit(f"{key} leg: the peer failed ({peer.returncode}):\n"
                         + tmux("capture-pane", "-p", "-t", session))
    wait_screen(session, done_text)
    return wall, own_cpu(pid) - c0, children_cpu(stat_file)


def cmp(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def one_run(binary, tmp, size):
    work = f"{tmp}/work"
    os.makedirs(work, exist_ok=True)
    # A YMODEM run leaves its receive directory behind, not just files.
    for name in os.listdir(work):
        path = f"{work}/{name}"
        shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    for name in ("from_program.bin", "com1", "peer"):
        if os.path.lexists(f"{tmp}/{name}"):
            os.remove(f"{tmp}/{name}")
    session = f"xmbench{os.getpid()}"
    with program_on_pty(binary, tmp, work, session) as pid:
        if YMODEM:
            return ymodem_run(session, pid, tmp, work)
        rows = []
        # sx straight on the pty, as the system test runs it.
        wall, cpu, peer_cpu = leg(
            session, pid, "PgDn", "in.bin=x",
            peer(f"{tmp}/peer.stat", f'sx {"-k" if ONE_K else "-X"} "{tmp}/to_program.bin"')
            + f' <"{tmp}/peer" >"{tmp}/peer"',
            tmp, "TERMINATED===")
        rows.append(("receive (sx sends)", wall, cpu, peer_cpu,
                     cmp(f"{work}/IN.BIN", f"{tmp}/to_program.bin")))
        os.rename(f"{work}/IN.BIN", f"{work}/OUT.BIN")
        # rx empties its tty's queues after every ACK and when it leaves; on a pty, where
        # nothing is in flight, that drops the next block and rx's last ACK. So rx talks to
        # the pty through socat over pipes, as over a network link (as the system test does).
        with open(f"{tmp}/rx.sh", "w") as f:
            f.write(peer(f"{tmp}/peer.stat", "rx -X from_program.bin") + "\n")
        wall, cpu, peer_cpu = leg(
            session, pid, "PgUp", "out.bin=k" if ONE_K else "out.bin=x",
            f'socat FILE:"{tmp}/peer",raw,echo=0 EXEC:"sh {tmp}/rx.sh"',
            tmp, "===END OF FILE")
        rows.append(("send (rx receives)", wall, cpu, peer_cpu,
                     cmp(f"{tmp}/from_program.bin", f"{tmp}/to_program.bin")))
        return rows


def ymodem_run(session, pid, tmp, work):
    rows = []
    os.makedirs(f"{work}/IN", exist_ok=True)
    wall, cpu, peer_cpu = leg(
        session, pid, "PgDn", "b:\\in=y",
        peer(f"{tmp}/peer.stat", f'sb "{tmp}/to_program.bin"') + f' <"{tmp}/peer" >"{tmp}/peer"',
        tmp, "===END OF BATCH")
    got = [f"{work}/IN/{n}" for n in os.listdir(f"{work}/IN")]
    rows.append(("receive (sb sends)", wall, cpu, peer_cpu,
                 len(got) == 1 and cmp(got[0], f"{tmp}/to_program.bin")))
    os.rename(got[0], f"{work}/OUT.BIN")
    # rb refuses a file it already has: each run starts with an empty directory.
    shutil.rmtree(f"{tmp}/rb", ignore_errors=True)
    os.makedirs(f"{tmp}/rb")
    with open(f"{tmp}/rb.sh", "w") as f:
        f.write(f"cd {tmp}/rb && " + peer(f"{tmp}/peer.stat", "rb") + "\n")
    wall, cpu, peer_cpu = leg(
        session, pid, "PgUp", "out.bin=y",
        f'socat FILE:"{tmp}/peer",raw,echo=0 EXEC:"sh {tmp}/rb.sh"',
        tmp, "===END OF FILE", ready="===TRANSMIT FILES WITH")
    sent = [f"{tmp}/rb/{n}" for n in os.listdir(f"{tmp}/rb")]
    rows.append(("send (rb receives)", wall, cpu, peer_cpu,
                 len(sent) == 1 and cmp(sent[0], f"{tmp}/to_program.bin")))
    return rows


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    # A stopped benchmark still ends its tmux session and socat.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    binary = os.path.abspath(sys.argv[1])
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"{binary}: not an executable")
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 4
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    block = 1024 if ONE_K else 128
    size = int(mib * 1048576) // block * block  # whole blocks: no padding to tell apart
    m = size / 1048576
    with tempfile.TemporaryDirectory() as tmp:
        with open(f"{tmp}/to_program.bin", "wb") as f:
            f.write(os.urandom(size))
        print(f"{m:.2f} MiB each way, {runs} run(s){', XMODEM-1K' if ONE_K else ', YMODEM' if YMODEM else ''}")
        print(f"{'leg':20} {'wall s':>7} {'voxline s/MiB':>14} {'lrzsz s/MiB':>12} {'ratio':>6}  data")
        bad = False
        for _ in range(runs):
            for name, wall, cpu, peer_cpu, ok in one_run(binary, tmp, size):
                bad |= not ok
                print(f"{name:20} {wall:7.2f} {cpu / m:14.3f} {peer_cpu / m:12.3f} "
                      f"{cpu / max(peer_cpu, 1e-9):6.2f}  {'ok' if ok else 'DIFFERS'}", flush=True)
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
