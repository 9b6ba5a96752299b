#!/usr/bin/env python3
"""A loopback telnet host that runs one lrzsz command for one caller.

    telnet_lrzsz.py PORT_FILE DIR COMMAND...

Listens on 127.0.0.1 (a free port, written to PORT_FILE), takes one connection, agrees on
binary mode both ways, then runs COMMAND in DIR with its stdin and stdout on the
connection: IAC doubled in what it sends, commands taken out of what it receives. Ends when
the command does (its status is the exit status) or the caller hangs up; gives up after
60 s in any case.
"""
import os
import socket
import subprocess
import sys
import threading

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY = 0


class Decoder:
    """Takes the telnet commands out of what the caller sends; says what they ask."""

    def __init__(self, answer):
        self.state = "data"
        self.verb = 0
        self.answer = answer

    def feed(self, data):
        out = bytearray()
        for c in data:
            if self.state == "data":
                if c == IAC:
                    self.state = "iac"
                else:
                    out.append(c)
            elif self.state == "iac":
                if c == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif c in (DO, DONT, WILL, WONT):
                    self.verb = c
                    self.state = "option"
                elif c == SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.answer(self.verb, c)
                self.state = "data"
            elif self.state == "sub":
                if c == IAC:
                    self.state = "subiac"
            elif self.state == "subiac":
                self.state = "data" if c == SE else "sub"
        return bytes(out)


def main():
    port_file, workdir, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    conn, _ = server.accept()
    conn.settimeout(None)
    threading.Timer(60, lambda: os._exit(3)).start()
    lock = threading.Lock()
    agreed = {"do": False, "will": False}
    ready = threading.Event()

    def send(b):
        with lock:
            conn.sendall(b)

    def answer(verb, opt):
        # Binary both ways; every other option is refused.
        if opt == BINARY and verb in (DO, WILL):
            agreed["do" if verb == DO else "will"] = True
            if agreed["do"] and agreed["will"]:
                ready.set()
        elif verb == DO:
            send(bytes([IAC, WONT, opt]))
        elif verb == WILL:
            send(bytes([IAC, DONT, opt]))

    decoder = Decoder(answer)
    first = bytearray()

    def negotiate():
        while not ready.is_set():
            b = conn.recv(4096)
            if not b:
                os._exit(4)
            first.extend(decoder.feed(b))

    send(bytes([IAC, WILL, BINARY, IAC, DO, BINARY]))
    negotiate()
    child = subprocess.Popen(command, cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=open(os.path.join(workdir, "telnet_lrzsz.log"), "wb"))

    def caller_to_child():
        try:
            if first:
                child.stdin.write(first)
                child.stdin.flush()
            while True:
                b = conn.recv(65536)
                if not b:
                    break
                d = decoder.feed(b)
                if d:
                    child.stdin.write(d)
                    child.stdin.flush()
        except (OSError, ValueError):
            pass
        try:
            child.stdin.close()
        except OSError:
            pass

    threading.Thread(target=caller_to_child, daemon=True).start()
    while True:
        b = child.stdout.read1(65536)
        if not b:
            break
        send(b.replace(b"\xff", b"\xff\xff"))
    status = child.wait()
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()
    os._exit(status)


if __name__ == "__main__":
    main()
