#!/usr/bin/env python3
"""Throughput of a stream from a loopback TCP server through the built-in modem to the
screen, beside the same stream through a pty, both shown by voxline in tmux (80x25); and,
where ser2net is installed, the stream written into a pty that ser2net serves as a remote
serial port (telnet COM-PORT) on loopback, through rfc2217://.

usage: bench/modem_throughput.py path/to/voxline [MiB]
"""
import os, shutil, socket, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display_throughput import cpu_seconds, text_block, tmux, wait_screen, run as run_pty  # noqa: E402

def payload(mib):
    line = text_block()
    return line * max(1, (mib * 1024 * 1024) // len(line))

def run_modem(binary, mib, tmp, telnet=True):
    data = payload(mib)
    srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
    port = srv.getsockname()[1]
    started = {}
    def serve():
        c, _ = srv.accept()
        c.sendall(b"READY-TO-STREAM\r\n")
        c.recv(16)  # the user's go-ahead
        started["t"] = time.monotonic()
        c.sendall(data + b"END-OF-STREAM-MARK\r\n")
        time.sleep(1); c.close()
    threading.Thread(target=serve, daemon=True).start()
    session = f"benchm{os.getpid()}"
    tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
         f"cd {tmp} && LANG=C.UTF-8 exec {binary}")
    try:
        wait_screen(session, "===Proceed")
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        tmux("send-keys", "-t", session, "-l", f"ATDT{'' if telnet else 'raw:'}127.0.0.1:{port}")
        tmux("send-keys", "-t", session, "Enter")
        wait_screen(session, "READY-TO-STREAM")
        c0 = cpu_seconds(pid)
        tmux("send-keys", "-t", session, "-l", "g")
        wait_screen(session, "END-OF-STREAM-MARK")
        elapsed = time.monotonic() - started["t"]
        cpu = cpu_seconds(pid) - c0
        return {"name": "modem" if telnet else "modem-raw", "bytes_per_s": len(data) / elapsed,
                "cpu_per_mib": cpu / (len(data) / 1048576), "elapsed": elapsed}
    finally:
        tmux("kill-session", "-t", session)
        srv.close()

def run_rfc2217(binary, mib, tmp):
    probe = socket.socket(); probe.bind(("127.0.0.1", 0)); port = probe.getsockname()[1]; probe.close()
    # The server opens its device only when a client connects: by then run() has made it.
    # Its own default hands the network 64 bytes at a time, which measures ser2net's
    # segments, not the program: 4 KiB, as a pty gives them.
    config = f"{tmp}/ser2net.yaml"
    with open(config, "w") as f:
        f.write(f"connection: &bench\n  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                f"  connector: serialdev,{tmp}/rfc2217,115200n81,local\n"
                f"  options:\n    dev-to-net-bufsize: 4096\n")
    server = subprocess.Popen(["ser2net", "-n", "-d", "-c", config, "-P", f"{tmp}/ser2net.pid"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        return run_pty("rfc2217", f"{binary} --com1=rfc2217://127.0.0.1:{port}", "===Proceed", mib, tmp,
                       idle_seconds=2)
    finally:
        server.terminate()
        server.wait()

def main():
    binary = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    results = [run_modem(binary, mib, tmp, True), run_modem(binary, mib, tmp, False),
               run_pty("pty", f"{binary} --com1={{dev}}", "===Proceed", mib, tmp)]
    if shutil.which("ser2net"):
        results.append(run_rfc2217(binary, mib, tmp))
    for r in results:
        print(f"{r['name']:9s} {r['bytes_per_s']/1e6:7.2f} MB/s  {r['cpu_per_mib']*1000:7.1f} ms CPU per MiB"
              f"  ({r['elapsed']:.2f} s for {mib} MiB)")

if __name__ == "__main__":
    main()
