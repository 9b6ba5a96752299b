#!/usr/bin/env python3
"""Runs a transfer between lrzsz and one of our protocol drivers through a faulty line.

    fault_relay.py SEED RATE TIMEOUT 'LRZSZ COMMAND' DRIVER ARGS...

The driver gets a pty (the word TTY among its arguments is replaced by the pty's path);
the lrzsz command (run by sh, in the current directory) gets pipes. Every byte going
either way is, with probability RATE, flipped (one bit), dropped, doubled by a random
byte inserted after it, or held up for 2 s with all that follows it. The faults follow
from SEED alone, so a run can be repeated. Prints one line: "lrzsz RC driver RC", and
"hang WHO" when TIMEOUT seconds passed and WHO (driver, lrzsz or both) had to be stopped
(SIGTERM, then SIGKILL 5 s later). Exit 0 unless it hung.
"""
import os
import pty
import random
import select
import subprocess
import sys
import time
import tty

STALL_S = 2.0


class Faults:
    def __init__(self, rng, rate):
        self.rng, self.rate = rng, rate
        self.counts = {"flip": 0, "drop": 0, "insert": 0, "stall": 0}

    def apply(self, data):
        """Returns (bytes to send now, bytes held back by a stall or b"")."""
        out = bytearray()
        for i, c in enumerate(data):
            if self.rng.random() >= self.rate:
                out.append(c)
                continue
            kind = self.rng.choice(("flip", "drop", "insert", "stall"))
            self.counts[kind] += 1
            if kind == "flip":
                out.append(c ^ (1 << self.rng.randrange(8)))
            elif kind == "insert":
                out.append(c)
                out.append(self.rng.randrange(256))
            elif kind == "stall":
                return bytes(out), bytes(data[i:])
        return bytes(out), b""


def main():
    seed, rate, timeout = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    command, driver = sys.argv[4], sys.argv[5:]
    master, slave = pty.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    peer = subprocess.Popen(command, shell=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=open("lrzsz.log", "wb"), bufsize=0)
    ours = subprocess.Popen([path if a == "TTY" else a for a in driver],
                            stdout=open("driver.log", "wb"), stderr=subprocess.STDOUT)
    # One stream of faults each way, both from the seed.
    to_ours = Faults(random.Random(seed * 2), rate)
    to_peer = Faults(random.Random(seed * 2 + 1), rate)
    # Per direction: bytes held back and the moment they may go.
    held = {"ours": [b"", 0.0], "peer": [b"", 0.0]}
    peer_out, peer_in = peer.stdout.fileno(), peer.stdin.fileno()
    # Writes never block: an end that stops reading (a driver that has left while the relay
    # still holds the pty open, an lrzsz busy writing) would otherwise stop the relay, and
    # with it the deadline. What waits is queued, and its source is not read while the
    # queue is full; what goes to the pty once the driver has ended is dropped, as on a
    # line with nobody on it.
    os.set_blocking(peer_in, False)
    os.set_blocking(master, False)
    queued = {master: bytearray(), peer_in: bytearray()}
    QUEUE_MAX = 65536
    deadline = time.monotonic() + timeout
    hung = False

    def deliver(where, data, faults, write):
        h = held[where]
        if h[0]:
            h[0] += data
            return
        now_send, rest = faults.apply(data)
        if now_send:
            write(now_send)
        if rest:
            h[0], h[1] = rest, time.monotonic() + STALL_S

    def write_ours(b):
        if ours.poll() is None:
            queued[master] += b

    def write_peer(b):
        if peer_in in queued:
            queued[peer_in] += b

    def flush(fd):
        try:
            n = os.write(fd, queued[fd])
            del queued[fd][:n]
        except BlockingIOError:
            pass
        except OSError:  # the reader has gone: nothing more reaches it
            if fd == peer_in:
                del queued[peer_in]
            else:
                queued[fd].clear()

    open_fds = {master, peer_out}
    while ours.poll() is None or peer.poll() is None:
        now = time.monotonic()
        if now > deadline:
            hung = True
            break
        if ours.poll() is not None:
            queued[master].clear()
        for where, write, faults in (("ours", write_ours, to_ours), ("peer", write_peer, to_peer)):
            h = held[where]
            if h[0] and now >= h[1]:
                data, h[0] = h[0], b""
                deliver(where, data, faults, write)
        # A source is read only while what it sends can be queued for its reader.
        readable = [fd for fd in open_fds
                    if len(queued.get(peer_in if fd == master else master, b"")) < QUEUE_MAX]
        writable = [fd for fd, q in queued.items() if q]
        if not readable and not writable:
            time.sleep(0.05)
            continue
        ready, can_write, _ = select.select(readable, writable, [], 0.05)
        for fd in can_write:
            flush(fd)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                open_fds.discard(fd)
                continue
            if fd == master:
                deliver("peer", data, to_peer, write_peer)
            else:
                deliver("ours", data, to_ours, write_ours)
    stopped = []
    for name, p in (("driver", ours), ("lrzsz", peer)):
        if p.poll() is None:
            stopped.append(name)
            # A driver gets the chance to stop what it started before it is killed.
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    print("lrzsz %s driver %s%s" % (peer.returncode, ours.returncode,
                                    " hang " + ",".join(stopped) if hung else ""))
    return 1 if hung else 0


if __name__ == "__main__":
    sys.exit(main())
