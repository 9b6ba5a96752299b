#!/usr/bin/env python3
"""Resident memory of the idle program in tmux (80x25), from /proc/PID/smaps: the total
(RSS, PSS, anonymous) over several fresh starts, and for the last run where it goes by
mapping (the program, each library, the heap, stacks, the locale archive), split into
text (executable pages), other file-backed pages and anonymous pages, private and shared.

usage: bench/idle_memory.py path/to/voxline [--runs N] [--com1 DEV|pty|modem] [--picocom]
                            [--heap] [-- extra options for the program]

  --com1 modem   the built-in modem (the default: what a user gets with no device)
  --com1 pty     COM1 on a socat pty pair
  --picocom      the same idle measurement of picocom on a pty pair, for comparison
  --heap         the heap as the C library sees it (malloc_info through gdb) for the last run
"""
import argparse, collections, os, re, shlex, subprocess, sys, tempfile, time

def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True).stdout

FIELDS = ("Rss", "Pss", "Shared_Clean", "Shared_Dirty", "Private_Clean", "Private_Dirty", "Anonymous")

def mappings(pid):
    """One dict per mapping: name, perms and the smaps fields in kB."""
    out = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and re.match(r"^[0-9a-f]+-[0-9a-f]+$", parts[0]):
                name = os.path.basename(parts[5]) if len(parts) > 5 else "[anonymous]"
                out.append({"name": name, "perms": parts[1]})
            elif parts and parts[0].rstrip(":") in FIELDS and out:
                out[-1][parts[0].rstrip(":")] = int(parts[1])
    return out

def rollup(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return {l.split()[0].rstrip(":"): int(l.split()[1]) for l in f
                if l.split()[0].endswith(":") and len(l.split()) >= 3}

def breakdown(maps):
    """Per name: text, other file-backed and anonymous kB; private and shared kB."""
    by = collections.defaultdict(lambda: collections.Counter())
    for m in maps:
        b = by[m["name"]]
        rss, anon = m.get("Rss", 0), m.get("Anonymous", 0)
        b["rss"] += rss
        b["pss"] += m.get("Pss", 0)
        b["anon"] += anon
        if "x" in m["perms"]:
            b["text"] += rss - anon
        else:
            b["data"] += rss - anon
        b["private"] += m.get("Private_Clean", 0) + m.get("Private_Dirty", 0)
        b["shared"] += m.get("Shared_Clean", 0) + m.get("Shared_Dirty", 0)
    return by

def heap_info(pid):
    """The heap's totals from malloc_info, asked through gdb in the running process (after
    the figures above were taken: the file it writes to costs a little heap itself)."""
    out = tempfile.mktemp(prefix="voxline-heap-")
    subprocess.run(["gdb", "-q", "-batch", "-p", str(pid),
                    "-ex", f'set $f = (void*)fopen("{out}", "w")',
                    "-ex", "call (int)malloc_info(0, $f)", "-ex", "call (int)fclose($f)"],
                   capture_output=True, text=True, timeout=60)
    try:
        with open(out) as f:
            text = f.read()
        os.unlink(out)
    except OSError:
        return "gdb gave no answer"
    tail = text[text.rfind("</heap>"):]
    sizes = re.findall(r'<(total|system) type="(\w+)" (?:count="(\d+)" )?size="(\d+)"/>', tail)
    return ", ".join(f"{k} {t} {int(n) // 1024} kB" + (f" in {c}" if c else "") for k, t, c, n in sizes)

def start_pty_pair(tmp):
    link = f"{tmp}/com1"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={link}", f"pty,raw,echo=0,link={link}.peer"],
                             stderr=subprocess.DEVNULL)
    end = time.monotonic() + 10
    while not os.path.exists(f"{link}.peer"):
        if time.monotonic() > end:
            raise SystemExit("socat made no pty pair")
        time.sleep(0.01)
    return socat, link

def measure(command, ready, tmp, heap=False):
    """Starts command in tmux 80x25, waits for the ready text and a second of idle; returns
    (rollup, mappings, heap text)."""
    session = f"bench{os.getpid()}"
    tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
         f"cd {shlex.quote(tmp)} && LANG=C.UTF-8 exec {command}")
    pid = None
    try:
        end = time.monotonic() + 10
        while ready not in tmux("capture-pane", "-p", "-t", session):
            if time.monotonic() > end:
                raise SystemExit("no ready screen")
            time.sleep(0.05)
        time.sleep(1)
        pid = int(tmux("display", "-p", "-t", session, "#{pane_pid}").strip())
        roll, maps = rollup(pid), mappings(pid)
        return roll, maps, heap_info(pid) if heap else None
    finally:
        tmux("kill-session", "-t", session)
        # The next run opens the same device: this one must have let go of it (and its lock).
        end = time.monotonic() + 10
        while pid and os.path.exists(f"/proc/{pid}") and time.monotonic() < end:
            time.sleep(0.02)

def report(label, results):
    rss = [r["Rss"] for r, _, _ in results]
    pss = [r["Pss"] for r, _, _ in results]
    anon = [r["Anonymous"] for r, _, _ in results]
    print(f"{label}: {len(results)} runs, RSS {min(rss)}-{max(rss)} kB (median {sorted(rss)[len(rss) // 2]}),"
          f" PSS {min(pss)}-{max(pss)} kB, anonymous {min(anon)}-{max(anon)} kB")
    roll, maps, heap = results[-1]
    print(f"  last run: RSS {roll['Rss']} kB, PSS {roll['Pss']} kB, private"
          f" {roll['Private_Clean'] + roll['Private_Dirty']} kB, shared"
          f" {roll['Shared_Clean'] + roll['Shared_Dirty']} kB, anonymous {roll['Anonymous']} kB")
    print(f"  {'mapping':24s} {'rss':>6s} {'pss':>6s} {'text':>6s} {'data':>6s} {'anon':>6s} {'priv':>6s} {'shared':>6s}")
    by = breakdown(maps)
    for name, b in sorted(by.items(), key=lambda kv: -kv[1]["rss"]):
        if b["rss"]:
            print(f"  {name[:24]:24s} {b['rss']:6d} {b['pss']:6d} {b['text']:6d} {b['data']:6d}"
                  f" {b['anon']:6d} {b['private']:6d} {b['shared']:6d}")
    if heap:
        print(f"  heap (malloc_info): {heap}")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--com1", default="modem")
    ap.add_argument("--picocom", action="store_true")
    ap.add_argument("--heap", action="store_true")
    ap.add_argument("extra", nargs="*")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    tmp = tempfile.mkdtemp(prefix="voxline-bench-")
    socat, link = start_pty_pair(tmp)
    try:
        com1 = link if a.com1 == "pty" else a.com1
        command = " ".join(shlex.quote(x) for x in [binary, f"--com1={com1}", *a.extra])
        results = []
        for i in range(a.runs):
            results.append(measure(command, "===Proceed", tmp, heap=a.heap and i == a.runs - 1))
        report(f"voxline (COM1 {a.com1})", results)
        if a.picocom:
            results = [measure(f"picocom {shlex.quote(link)}", "Terminal ready", tmp) for _ in range(a.runs)]
            report("picocom (pty pair)", results)
    finally:
        socat.terminate()

if __name__ == "__main__":
    main()
