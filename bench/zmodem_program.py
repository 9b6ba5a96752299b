#!/usr/bin/env python3
"""ZMODEM through the real program beside lrzsz's own sz -> rz pair, in the same run.

The program runs in tmux (80x25) with COM1 on one end of a socat pty pair. It receives a file
of random bytes (8 MiB by default) from `sz` on the far end (PgDn, "=Z"), then sends it back to
`rz` (PgUp, "DATA.BIN=Z": the name goes out as the program spells it); then `sz` sends the same file to `rz` over a pty pair of their own.
For each: wall time, MB/s, and CPU seconds per MiB of each end (the program's run time from
/proc/PID/schedstat; sz's or rz's user + system time from wait4, through peer_cpu.py), data
compared.

usage: bench/zmodem_program.py path/to/voxline [MiB] [runs]
"""
import os, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmodem_cpu import children_cpu, own_cpu, peer, program_on_pty, tmux, wait_screen  # noqa: E402


def row25(session):
    return tmux("capture-pane", "-p", "-t", session).rstrip("\n").split("\n")[-1]


def wait_row25(session, pred, what, timeout=600):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred(row25(session)):
            return
        time.sleep(0.02)
    raise SystemExit(f"row 25 never {what}: {row25(session)!r}")


def peer_script(tmp, name, cmd):
    with open(f"{tmp}/{name}.sh", "w") as f:
        f.write(cmd.replace("@PEER@", peer(f"{tmp}/{name}.stat", "")) + "\n")
    return f"{tmp}/{name}.sh"


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def program_legs(binary, tmp):
    work, out = f"{tmp}/work", f"{tmp}/out"
    for d in (work, out):
        os.makedirs(d, exist_ok=True)
        for n in os.listdir(d):
            os.remove(f"{d}/{n}")
    session = f"zmbench{os.getpid()}"
    rows = []
    with program_on_pty(binary, tmp, work, session, "--no-zmodem-autostart") as pid:
        for key, spec, script, stat, got, want, label in (
            ("PgDn", "=z", peer_script(tmp, "sz", f'cd "{tmp}" && @PEER@ sz -q data.bin'), "sz",
             f"{work}/data.bin", f"{tmp}/data.bin", "program receives (sz sends)"),
            ("PgUp", "data.bin=z", peer_script(tmp, "rz", f'cd "{out}" && @PEER@ rz -q'), "rz",
             f"{out}/DATA.BIN", f"{tmp}/data.bin", "program sends (rz receives)"),
        ):
            tmux("send-keys", "-t", session, key)
            wait_screen(session, "specification:")
            tmux("send-keys", "-t", session, "-l", spec)
            tmux("send-keys", "-t", session, "Enter")
            wait_row25(session, lambda r: "MODEM" in r or "Receiving" in r or "Transmitting" in r, "showed the transfer")
            c0, t0 = own_cpu(pid), time.monotonic()
            subprocess.run(["socat", f"FILE:{tmp}/peer,raw,echo=0", f"EXEC:sh {script}"],
                           stderr=subprocess.DEVNULL, check=True)
            wait_row25(session, lambda r: not ("MODEM" in r or "Receiving" in r or "Transmitting" in r), "cleared")
            wall = time.monotonic() - t0
            ok = same(got, want)
            if not ok:
                print(f"{label}: {got} differs; {os.path.dirname(got)} holds {os.listdir(os.path.dirname(got))}",
                      file=sys.stderr)
            rows.append((label, wall, own_cpu(pid) - c0, children_cpu(f"{tmp}/{stat}.stat"), ok))
    return rows


def pair_leg(tmp):
    out = f"{tmp}/pair"
    os.makedirs(out, exist_ok=True)
    for n in os.listdir(out):
        os.remove(f"{out}/{n}")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={tmp}/a", f"pty,raw,echo=0,link={tmp}/b"],
                             stderr=subprocess.DEVNULL)
    try:
        while not (os.path.exists(f"{tmp}/a") and os.path.exists(f"{tmp}/b")):
            time.sleep(0.01)
        rz = peer_script(tmp, "pair_rz", f'cd "{out}" && @PEER@ rz -q')
        sz = peer_script(tmp, "pair_sz", f'cd "{tmp}" && @PEER@ sz -q data.bin <"{tmp}/a" >"{tmp}/a"')
        t0 = time.monotonic()
        r = subprocess.Popen(["socat", f"FILE:{tmp}/b,raw,echo=0", f"EXEC:sh {rz}"], stderr=subprocess.DEVNULL)
        subprocess.run(["sh", sz], check=True)
        r.wait()
        wall = time.monotonic() - t0
        return ("sz -> rz", wall, children_cpu(f"{tmp}/pair_sz.stat"), children_cpu(f"{tmp}/pair_rz.stat"),
                same(f"{out}/data.bin", f"{tmp}/data.bin"))
    finally:
        socat.terminate()
        socat.wait()


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    mib = float(sys.argv[2]) if len(sys.argv) > 2 else 8
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    size = int(mib * 1048576)
    with tempfile.TemporaryDirectory() as tmp:
        with open(f"{tmp}/data.bin", "wb") as f:
            f.write(os.urandom(size))
        print(f"{mib:.2f} MiB, {runs} run(s)")
        print(f"{'transfer':30} {'wall s':>7} {'MB/s':>7} {'ours/sz s/MiB':>14} {'lrzsz s/MiB':>12}  data")
        bad = False
        for _ in range(runs):
            rows = program_legs(binary, tmp) + [pair_leg(tmp)]
            for name, wall, a, b, ok in rows:
                bad |= not ok
                print(f"{name:30} {wall:7.2f} {size / wall / 1e6:7.2f} {a / mib:14.4f} {b / mib:12.4f}  "
                      f"{'ok' if ok else 'DIFFERS'}", flush=True)
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
