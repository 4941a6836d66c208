"""A session manager for a test: xsmp_manager (the X session management
protocol's manager side, built with the tests) driven line by line. The
commands and events are described in xsmp_manager.cpp."""

import os
import select
import subprocess
import time
import unittest

from xwait import HarnessError


def manager_bin():
    path = os.environ.get("XSMP_MANAGER_BIN")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("XSMP_MANAGER_BIN does not name the built xsmp_manager")
    return path


class SessionManager:
    """`with SessionManager(logs) as sm`: running, clients reach it through
    sm.address (their SESSION_MANAGER). Its standard error goes to
    logs/xsmp_manager.stderr."""

    def __init__(self, logs):
        with open(logs / "xsmp_manager.stderr", "wb") as err:
            self.proc = subprocess.Popen([manager_bin()], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=err)
        self._pending = b""
        self.seen = []
        # The latest value of each property the clients set: a list of byte strings.
        self.props = {}
        self.address = self.wait("listening")[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        return False

    def send(self, *words):
        self.proc.stdin.write((" ".join(words) + "\n").encode())
        self.proc.stdin.flush()

    def save(self, kind, shutdown, interact):
        """Sends the client a SaveYourself and returns once it is done:
        whether it succeeded."""
        self.send("save", kind, "1" if shutdown else "0", interact)
        return self.wait("save-done")[1] == "1"

    def wait(self, kind, timeout=10.0):
        """The next event of that kind, as its words; the events before it
        are in self.seen, and the properties set before it in self.props."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self._pending:
                line, self._pending = self._pending.split(b"\n", 1)
                words = line.decode().split()
                self.seen.append(words)
                if words[0] == "prop":
                    self.props[words[1]] = [bytes.fromhex(v) for v in words[2:]]
                if words[0] == kind:
                    return words
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise HarnessError(f"the session manager to tell {kind!r}; it told "
                                   f"{self.seen[-10:]}")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise HarnessError(f"the session manager ended ({self.proc.wait()}) before "
                                   f"telling {kind!r}; it told {self.seen[-10:]}")
            self._pending += chunk

    def command(self, name):
        """A command property (RestartCommand, CloneCommand) as argv."""
        return [os.fsdecode(v) for v in self.props[name]]
