"""The command line without a desktop: --help and --version, no display at
all, and Qt's own options in front of the notes file."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path


def vorlin_bin():
    path = os.environ.get("VORLIN_BIN")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("VORLIN_BIN must name the built vorlin binary")
    return os.path.abspath(path)


def unused_display():
    # An X server's display n has its socket and lock file in /tmp; high numbers stay clear of
    # the ones Xvfb -displayfd hands out to the end-to-end tests.
    for n in range(917, 1017):
        if not (Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists()):
            return f":{n}"
    raise unittest.SkipTest("no unused X display number found")


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.binary = vorlin_bin()
        self.home = Path(tempfile.mkdtemp(prefix="vorlin-cli-"))
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.notes = self.home / "muistilaput.ini"
        # No desktop at all: whatever the calling shell has must not leak in.
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                                 "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(HOME=str(self.home), TMPDIR=str(self.home),
                        XDG_RUNTIME_DIR=str(self.home))

    def run_vorlin(self, *args, display=None):
        env = dict(self.env)
        if display is not None:
            env["DISPLAY"] = display
        return subprocess.run([self.binary, *args], env=env, cwd=self.home,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=30)

    def displays(self):
        return [("no DISPLAY", None), ("unused DISPLAY", unused_display())]

    def test_help_and_version_answer_without_a_display(self):
        for label, display in self.displays():
            with self.subTest(label):
                version = self.run_vorlin("--version", display=display)
                self.assertEqual((version.returncode, version.stdout, version.stderr),
                                 (0, os.environ["VORLIN_RELEASE"] + "\n", ""))

                usage = self.run_vorlin("--help", display=display)
                self.assertEqual((usage.returncode, usage.stderr), (0, ""))
                self.assertTrue(usage.stdout.startswith("Käyttö: vorlin [MUISTILAPPUJEN "
                                                        "TIEDOSTO]\n"), usage.stdout)
                # The argument's three forms: a notes file, a folder, an extension.
                for form in ("tiedosto", "kansio", ".pääte"):
                    self.assertRegex(usage.stdout, rf"(?m)^  {re.escape(form)} ")
                self.assertIn("--version", usage.stdout)
                self.assertFalse(self.notes.exists())

    def test_no_display_one_line_on_stderr_and_exit_1(self):
        unused = unused_display()
        cases = [
            ("no DISPLAY", None, []),
            ("unused DISPLAY", unused, []),
            ("-display naming an unused one", None, ["-display", unused]),
        ]
        for label, display, options in cases:
            with self.subTest(label):
                r = self.run_vorlin(*options, str(self.notes), display=display)
                # 1, not a signal: the toolkit's abort and its core dump never come.
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("vorlin: ") and r.stderr.endswith("\n"),
                                r.stderr)
                self.assertFalse(self.notes.exists())
                self.assertEqual([p.name for p in self.home.glob("core*")], [])

    def test_qt_options_come_out_before_the_notes_file_is_taken(self):
        proc = subprocess.Popen([self.binary, "-platform", "offscreen", str(self.notes)],
                                env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        wait_until_catching(proc, signal.SIGTERM)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        # The ending saved the new note in the file named after the options.
        self.assertTrue(self.notes.read_bytes().startswith(b"[Note-1]\r\n"))


def wait_until_catching(proc, signum, timeout=20.0):
    """Waits until proc has a handler for signum: from then on the signal ends
    it the program's way instead of killing it."""
    mask = 1 << (signum - 1)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError(f"vorlin exited with {proc.returncode} while starting: "
                                 f"{proc.stderr.read()}")
        try:
            status = Path(f"/proc/{proc.pid}/status").read_text()
        except FileNotFoundError:
            continue
        caught = re.search(r"^SigCgt:\s*([0-9a-f]+)$", status, re.M)
        if caught and int(caught.group(1), 16) & mask:
            return
        time.sleep(0.02)
    raise AssertionError(f"vorlin did not take over signal {signum} within {timeout:g} s")


if __name__ == "__main__":
    unittest.main()
