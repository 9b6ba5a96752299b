#!/usr/bin/env python3
"""Where the program's time goes in each transfer leg: strace's system-call counts or a perf
profile of the real program while it receives and sends with XMODEM (sx/rx) and ZMODEM (sz/rz).

The program runs in tmux 80x25 on a socat pty pair, as in xmodem_cpu.py and zmodem_program.py;
the tool is attached to the program for one leg at a time and detached when the leg ends.

usage: bench/profile_legs.py path/to/voxline strace|perf|stat OUTDIR [MiB] [legs]
  legs: a comma list of xrecv, xsend, zrecv, zsend (default all four); XMODEM_1K=1 makes the
  XMODEM legs 1K ones. OUTDIR gets LEG.strace (strace -c -f) or LEG.perf.data (perf record -g;
  read it with perf report -i) or LEG.stat (perf stat: task clock and context
  switches). Build with -g -fno-omit-frame-pointer for perf's call graphs.
"""
import os, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmodem_cpu import program_on_pty, start_transfer, tmux, wait_screen  # noqa: E402
from zmodem_program import peer_script, wait_row25  # noqa: E402

ONE_K = os.environ.get("XMODEM_1K") == "1"


def attach(tool, pid, out):
    if tool == "strace":
        cmd = (["strace", "-f", "-tt", "-o", f"{out}.trace", "-p", str(pid)] if os.environ.get("STRACE_FULL") == "1"
               else ["strace", "-c", "-f", "-o", f"{out}.strace", "-p", str(pid)])
    elif tool == "stat":
        cmd = ["perf", "stat", "-e", "task-clock,context-switches",
               "-o", f"{out}.stat", "-p", str(pid)]
    else:
        cmd = ["perf", "record", "-q", "-g", "-F", "4000", "-o", f"{out}.perf.data", "-p", str(pid)]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached before the peer starts
    return proc


def detach(proc):
    proc.send_signal(signal.SIGINT)
    proc.wait()


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    binary, tool, outdir = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    mib = float(sys.argv[4]) if len(sys.argv) > 4 else 4
    legs = sys.argv[5].split(",") if len(sys.argv) > 5 else ["xrecv", "xsend", "zrecv", "zsend"]
    os.makedirs(outdir, exist_ok=True)
    block = 1024 if ONE_K else 128
    size = int(mib * 1048576) // block * block
    with tempfile.TemporaryDirectory() as tmp:
        work, out = f"{tmp}/work", f"{tmp}/out"
        os.makedirs(work)
        os.makedirs(out)
        with open(f"{tmp}/data.bin", "wb") as f:
            f.write(os.urandom(size))
        session = f"profile{os.getpid()}"
        with program_on_pty(binary, tmp, work, session, "--no-zmodem-autostart") as pid:
            for leg in legs:
                for d in (work, out):
                    for n in os.listdir(d):
                        os.remove(f"{d}/{n}")
                if leg == "xrecv":
                    start_transfer(session, "PgDn", "in.bin=x")
                    p = attach(tool, pid, f"{outdir}/{leg}")
                    subprocess.run(["sh", "-c", f'sx {"-k" if ONE_K else "-X"} "{tmp}/data.bin" '
                                    f'<"{tmp}/peer" >"{tmp}/peer"'], stderr=subprocess.DEVNULL)
                    wait_screen(session, "TERMINATED===")
                elif leg == "xsend":
                    with open(f"{work}/OUT.BIN", "wb") as f, open(f"{tmp}/data.bin", "rb") as g:
                        f.write(g.read())
                    start_transfer(session, "PgUp", "out.bin=k" if ONE_K else "out.bin=x")
                    p = attach(tool, pid, f"{outdir}/{leg}")
                    subprocess.run(["socat", f"FILE:{tmp}/peer,raw,echo=0",
                                    f"EXEC:sh {peer_script(tmp, 'rx', f'cd {out} && rx -X got.bin')}"], stderr=subprocess.DEVNULL)
                    wait_screen(session, "===END OF FILE")
                else:
                    receive = leg == "zrecv"
                    if not receive:
                        with open(f"{work}/DATA.BIN", "wb") as f, open(f"{tmp}/data.bin", "rb") as g:
                            f.write(g.read())
                    tmux("send-keys", "-t", session, "PgDn" if receive else "PgUp")
                    wait_screen(session, "specification:")
                    tmux("send-keys", "-t", session, "-l", "=z" if receive else "data.bin=z")
                    tmux("send-keys", "-t", session, "Enter")
                    wait_row25(session, lambda r: "MODEM" in r or "Receiving" in r or "Transmitting" in r,
                               "showed the transfer")
                    p = attach(tool, pid, f"{outdir}/{leg}")
                    script = peer_script(tmp, "peer", f'cd "{tmp}" && sz -q data.bin' if receive
                                         else f'cd "{out}" && rz -q')
                    subprocess.run(["socat", f"FILE:{tmp}/peer,raw,echo=0", f"EXEC:sh {script}"],
                                   stderr=subprocess.DEVNULL)
                    wait_row25(session, lambda r: not ("MODEM" in r or "Receiving" in r or "Transmitting" in r),
                               "cleared")
                detach(p)
                print(f"{leg}: {outdir}/{leg}.{ {'strace': 'strace', 'stat': 'stat'}.get(tool, 'perf.data') }", flush=True)


if __name__ == "__main__":
    main()
