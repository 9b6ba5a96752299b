#!/usr/bin/env python3
"""Memory of the program while a telnet host floods it with option negotiation and never
reads: the host repeats IAC DO 0 IAC DONT 0 as fast as the connection takes it. VmRSS is
sampled while the flood runs and after the host hangs up; the CPU the program used and the
bytes the host got rid of are printed beside it.

usage: bench/modem_flood.py path/to/voxline [seconds]
"""
import os, socket, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display_throughput import cpu_seconds, tmux, wait_screen  # noqa: E402

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
    port = srv.getsockname()[1]
    state = {"sent": 0, "stop": False}
    def serve():
        c, _ = srv.accept()
        c.sendall(b"FLOOD-STARTS\r\n")
        chunk = b"\xff\xfd\x00\xff\xfe\x00" * 10000
        c.settimeout(0.2)
        while not state["stop"]:
            try:
                state["sent"] += c.send(chunk)
            except socket.timeout:
                pass
        c.close()
    threading.Thread(target=serve, daemon=True).start()
    session = f"benchf{os.getpid()}"
    tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
         f"cd {tmp} && LANG=C.UTF-8 exec {binary}")
    try:
        wait_screen(session, "===Proceed")
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        before = rss_kib(pid)
        tmux("send-keys", "-t", session, "-l", f"ATDT127.0.0.1:{port}")
        tmux("send-keys", "-t", session, "Enter")
        wait_screen(session, "FLOOD-STARTS")
        c0, t0 = cpu_seconds(pid), time.monotonic()
        print(f"before the call        VmRSS {before / 1024:7.1f} MiB")
        mark = 1
        while time.monotonic() - t0 < seconds:
            time.sleep(0.1)
            if time.monotonic() - t0 >= mark:
                print(f"flood {mark:4d} s           VmRSS {rss_kib(pid) / 1024:7.1f} MiB"
                      f"  host sent {state['sent'] / 1048576:8.1f} MiB")
                mark = mark * 5 if mark < 5 else mark + 5
        cpu = cpu_seconds(pid) - c0
        state["stop"] = True
        wait_screen(session, "NO CARRIER")
        print(f"after the host hung up VmRSS {rss_kib(pid) / 1024:7.1f} MiB"
              f"  ({cpu:.2f} CPU s over the flood)")
    finally:
        tmux("kill-session", "-t", session)
        srv.close()

if __name__ == "__main__":
    main()
