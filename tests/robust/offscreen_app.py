"""Runs the real program offscreen, on a notes file of the test's choosing.

No X server: QT_QPA_PLATFORM=offscreen, one 1280x1024 screen. Every run has its own
HOME (with the data folder where rescued notes go), TMPDIR and XDG_RUNTIME_DIR (where a second
start finds the running one), so runs on different notes files never meet.
The program loads the notes when its first window shows; a run has "settled" once the
program sleeps and has used no processor time for a while, which is how a test knows the
notes are in the windows without a display to look at.
"""

import os
import resource
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "shared"))
from program_state import catches_sigterm, cpu_and_state, vorlin_bin, wait_quiet  # noqa: E402,F401
SCREEN_CONFIG = HERE.parent / "app" / "offscreen.json"
POLL = 0.1
QUIET_POLLS = 5


class Run:
    """One start of the program on `notes` (given as its first argument; None gives none), as
    the user of `account` (a pwd entry) when given; `env` overrides its environment (None
    removes a variable); `program` is another copy of the program; `file_size_limit` is the
    largest file it may write (ulimit -f), in bytes."""

    def __init__(self, root, notes, account=None, env=None, program=None, file_size_limit=None):
        self.root = Path(root)
        for name in ("home", "tmp", "runtime"):
            (self.root / name).mkdir(mode=0o700, exist_ok=True)
            if account is not None:
                os.chown(self.root / name, account.pw_uid, account.pw_gid)
        environ = dict(os.environ)
        environ.update(
            QT_QPA_PLATFORM=f"offscreen:configfile={SCREEN_CONFIG}",
            QT_LOGGING_RULES="qt.qpa.*=false",
            HOME=str(self.root / "home"),
            TMPDIR=str(self.root / "tmp"),
            XDG_RUNTIME_DIR=str(self.root / "runtime"),
        )
        # The user's data folder is HOME's, where rescued notes go, unless the test says.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "XDG_DATA_HOME"):
            environ.pop(name, None)
        for name, value in (env or {}).items():
            if value is None:
                environ.pop(name, None)
            else:
                environ[name] = value
        argv = [program or vorlin_bin()] + ([] if notes is None else [str(notes)])
        if account is not None:
            argv = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                    "--clear-groups", "--"] + argv
        self.stderr_path = self.root / "stderr.txt"
        limit = None
        if file_size_limit is not None:
            limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                               (file_size_limit, resource.RLIM_INFINITY))
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(argv, env=environ, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err,
                                         start_new_session=True, preexec_fn=limit)

    def stderr_text(self):
        try:
            return self.stderr_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def stderr_tail(self, limit=1500):
        return self.stderr_text()[-limit:]

    def describe(self):
        code = self.proc.poll()
        if code is None:
            state = "still running"
        elif code < 0:
            state = f"killed by {signal.Signals(-code).name}"
        else:
            state = f"exited with {code}"
        return f"{state}; its stderr ends:\n{self.stderr_tail()}"

    def settle(self, timeout):
        """Waits until the program sleeps with its processor time unchanged, its handler of
        termination signals in place; returns the seconds that took, or None when the program
        ended first. A start may sleep a moment before it has its handler (a lock it cannot
        make is tried again), and a signal then would end it unsaved."""
        try:
            return wait_quiet(self.proc.pid, timeout, QUIET_POLLS, POLL,
                              ended=lambda: self.proc.poll() is not None, ready=catches_sigterm)
        except TimeoutError:
            raise AssertionError(f"the program did not settle within {timeout} s; "
                                 + self.describe()) from None

    def wait(self, timeout):
        """The exit code, once the program has ended."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s; "
                                 + self.describe()) from None

    def wait_stderr(self, text, timeout):
        """Waits until the program has written `text` to stderr."""
        start = time.monotonic()
        while text not in self.stderr_text():
            if time.monotonic() - start >= timeout:
                raise AssertionError(f"the program did not write {text!r} within {timeout} s; "
                                     + self.describe())
            time.sleep(POLL)

    def terminate(self, timeout):
        """SIGTERM; the exit code, or None when the program is still running once it settles
        (a save that failed keeps it open)."""
        self.proc.send_signal(signal.SIGTERM)
        if self.settle(timeout) is None:
            return self.proc.wait()
        return None

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
