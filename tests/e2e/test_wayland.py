"""Vorlin on Wayland proper, with no X11 at all: the compositor places the windows and tells a
program neither where they are nor lets it choose. Sizes must come back exactly, and positions
stay as the notes file had them, never made up."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

import xharness as xh
from vorlin_e2e import note_bytes

STORED = note_bytes(("100,120,200,170", "eka"), ("400,300,250,200", "toka"),
                    ("700,500,187,160", "kolmas"))


class Weston:
    """A headless weston of its own, without Xwayland."""

    def __enter__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vorlin-wayland-"))
        self.runtime = self.dir / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.home = self.dir / "home"
        self.home.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER",
                                 "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
        self.env.update(XDG_RUNTIME_DIR=str(self.runtime), HOME=str(self.home),
                        WAYLAND_DISPLAY="wayland-vorlin")
        self.log = open(self.dir / "weston.log", "wb")
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--width=1280", "--height=1024",
             "--socket=wayland-vorlin", "--idle-time=0"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        socket = self.runtime / "wayland-vorlin"

        def listening():
            if self.proc.poll() is not None:
                raise xh.HarnessError("weston exited: "
                                      + (self.dir / "weston.log").read_text(errors="replace"))
            return socket.exists()

        xh.wait_until(listening, 15, "weston to listen")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def run_until_shown(self, path, count):
        """Starts the program on path, waits until it has titled `count` windows, then ends
        it with SIGTERM, which saves; returns its exit code."""
        err = self.dir / "vorlin.stderr"
        with open(err, "wb") as out:
            app = subprocess.Popen([xh.vorlin_bin(), str(path)], env=dict(self.env,
                                   WAYLAND_DEBUG="client"), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=out)
        try:
            xh.wait_until(lambda: err.read_bytes().count(b'.set_title("Vorlin")') >= count,
                          15, f"{count} Wayland windows titled Vorlin")
            app.send_signal(signal.SIGTERM)
            return app.wait(10)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()


class WaylandOnly(unittest.TestCase):
    def test_sizes_come_back_exactly_and_positions_stay_as_read(self):
        with Weston() as w:
            path = w.home / "notes.ini"
            path.write_bytes(STORED)
            for _ in range(5):
                before = path.stat().st_ino
                self.assertEqual(w.run_until_shown(path, 3), 0)
                # Replaced by the save at the end, with the same placements.
                self.assertNotEqual(path.stat().st_ino, before)
                self.assertEqual(path.read_bytes(), STORED)

    def test_a_new_note_keeps_the_designed_place_and_size(self):
        with Weston() as w:
            path = w.home / "notes.ini"
            self.assertEqual(w.run_until_shown(path, 1), 0)
            self.assertEqual(path.read_bytes(), note_bytes(("231,253,187,160", "")))


if __name__ == "__main__":
    unittest.main()
