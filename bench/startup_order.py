#!/usr/bin/env python3
"""Writes cmake/startup_order.txt: the code sections the program runs from its start to the
idle terminal screen, in the order they first run, for the linker to lay out side by side.

The kernel maps a program's text in blocks of 64 KiB around every page it touches, so code
that start-up runs, scattered over the whole binary in link order, makes nearly all of the
text resident; laid out together it takes a few blocks. The file is only a layout hint: a
function renamed or added since it was written just stays where the link puts it.

usage: bench/startup_order.py path/to/voxline > cmake/startup_order.txt
(the binary from any build of this tree with per-function sections, e.g. build/voxline;
needs valgrind and tmux)
"""
import os, re, shlex, subprocess, sys, tempfile, time

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

def executed_functions(binary, tmp, run):
    out = f"{tmp}/callgrind.{run}.out"
    session = f"order{os.getpid()}"
    command = " ".join(shlex.quote(x) for x in
                       ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}", binary])
    tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
         f"cd {shlex.quote(tmp)} && LANG=C.UTF-8 exec {command}")
    try:
        end = time.monotonic() + 60
        while "===Proceed" not in tmux("capture-pane", "-p", "-t", session):
            if time.monotonic() > end:
                raise SystemExit("no ready screen")
            time.sleep(0.2)
        time.sleep(2)  # the idle waits after the first paint
    finally:
        tmux("kill-session", "-t", session)  # a hang-up: the program leaves as it does on one
    # Callgrind writes its file as the program ends: wait until it is there and stays put.
    end, last = time.monotonic() + 30, -1
    while time.monotonic() < end:
        size = os.path.getsize(out) if os.path.exists(out) else -1
        if size > 0 and size == last:
            break
        last = size
        time.sleep(0.5)
    objects, functions, order = {}, {}, []
    current = None
    with open(out) as f:
        for line in f:
            m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            kind, ident, name = m.groups()
            table = objects if kind.endswith("ob") else functions
            if name:
                table[ident] = name
            if kind == "ob":
                current = objects[ident]
            elif kind == "fn" and current and os.path.realpath(current) == os.path.realpath(binary):
                fn = functions[ident].split("'")[0]  # callgrind marks recursion levels with '
                if fn not in order:
                    order.append(fn)
    return order

def main():
    binary = os.path.abspath(sys.argv[1])
    patterns = [".text.startup*"]  # the static constructors, all run before main
    # The first start in a directory (which writes the program's files) and a later one.
    tmp = tempfile.mkdtemp(prefix="voxline-order-")
    first, later = executed_functions(binary, tmp, 1), executed_functions(binary, tmp, 2)
    for fn in later + [f for f in first if f not in later]:
        if fn.startswith("0x") or fn.startswith("("):
            continue
        # A constructor or destructor is reported by one of its names; its code is in the
        # section of another.
        pattern = ".text." + re.sub(r"([CD])[0-2]E", r"\1?E", fn)
        if pattern not in patterns:
            patterns.append(pattern)
    patterns.append(".text.hot*")
    print("\n".join(patterns))

if __name__ == "__main__":
    main()
