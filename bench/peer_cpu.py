#!/usr/bin/env python3
"""Runs a command and writes the CPU seconds it used (user + system, to the microsecond, from
wait4's resource usage) to a file; exits with the command's status.

usage: bench/peer_cpu.py OUTFILE command [args...]
"""
import os, sys

if len(sys.argv) < 3:
    raise SystemExit(__doc__)
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(f"{usage.ru_utime + usage.ru_stime:.6f}\n")
sys.exit(os.waitstatus_to_exitcode(status))
