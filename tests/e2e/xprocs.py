"""Ending what a session started: each program runs in a process group of
its own, and the whole group goes."""

import os
import signal
import subprocess
import time
from pathlib import Path

from xwait import POLL


def kill_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        return False
    return True


def _group_alive(pgid):
    # A zombie no longer counts: the machine's init reaps orphans only now
    # and then. Path.glob looks at each entry again, and one that has gone
    # meanwhile raises there (ESRCH, which it does not take for missing).
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            fields = Path("/proc", pid, "stat").read_text().rpartition(")")[2].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            return True
    return False


def stop_groups(procs, grace, sig=signal.SIGTERM):
    """Sends each process group sig, gives the leaders `grace` seconds,
    SIGKILLs the groups, and returns once nothing in them runs.

    A group is signalled even when its leader is gone, so that children the
    leader left in it go too."""
    for p in procs:
        kill_group(p.pid, sig)
    deadline = time.monotonic() + grace
    for p in procs:
        try:
            p.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for p in procs:
        kill_group(p.pid, signal.SIGKILL)
        try:
            p.wait(2)
        except subprocess.TimeoutExpired:
            pass
    # The rest of a group (Xwayland under weston, what a bus started) dies a
    # moment after its leader.
    for p in procs:
        deadline = time.monotonic() + 5
        while _group_alive(p.pid) and time.monotonic() < deadline:
            time.sleep(POLL)
