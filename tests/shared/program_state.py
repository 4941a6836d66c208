"""What every test of the real program needs, whether it shows the program in an X session
(tests/e2e) or on the offscreen platform (tests/robust): the binary under test, and the state
of its process as /proc has it, which is how a test knows the program has handled what it was
sent when nothing else shows it. No display, no window: the layers above bring those.

The folders whose tests run the program put this one on their import path."""

import os
import signal
import time
import unittest


def vorlin_bin():
    path = os.environ.get("VORLIN_BIN")
    if not path:
        raise unittest.SkipTest("VORLIN_BIN is not set: point it at the built vorlin binary")
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"VORLIN_BIN={path} is not an executable file")
    # The program may start in another folder (the session's HOME), where a relative path
    # would name nothing.
    return os.path.abspath(path)


def cpu_and_state(pid):
    """(user+system clock ticks, state letter) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return int(fields[11]) + int(fields[12]), fields[0].decode()


def catches_sigterm(pid):
    """Whether the process has a handler for SIGTERM (bit 15 of SigCgt in its status)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def wait_quiet(pid, timeout, quiet_polls, poll, ended=lambda: False, ready=lambda pid: True):
    """Waits until the process sleeps with its processor time unchanged over `quiet_polls`
    polls `poll` s apart, `ready(pid)` holding at each. Returns the seconds until that quiet
    began, or None once the process has ended (or `ended()` says so); raises TimeoutError
    after `timeout` s."""
    start = time.monotonic()
    last, quiet = None, 0
    while time.monotonic() - start < timeout:
        if ended():
            return None
        sample = cpu_and_state(pid)
        if sample is None:
            return None
        cpu, state = sample
        quiet = quiet + 1 if cpu == last and state == "S" and ready(pid) else 0
        last = cpu
        if quiet >= quiet_polls:
            return time.monotonic() - start - quiet_polls * poll
        time.sleep(poll)
    raise TimeoutError
