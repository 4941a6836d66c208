"""Checks the end-to-end harness itself against stock X programs.

xev is the probe where the question is what a client received: it logs every
key press and the WM_DELETE_WINDOW message, and exits 0 on the latter.

DesktopWindows and DesktopSessions run on the desktop $VORLIN_E2E_WM names
(ctest runs them on each, beside test_desktops); the rest on openbox.
"""

import contextlib
import io
import os
import re
import shutil
import tempfile
import unittest
import zlib
from pathlib import Path

import xharness as xh
from desktops import Desktop

OPENBOX_EXTENTS = (1, 1, 20, 5)  # left, right, top, bottom
MODIFIERS = {"Shift_L", "Control_L", "Alt_L"}
KEY_PRESS = re.compile(r"KeyPress event.*\n.*\n\s*state (0x[0-9a-f]+), "
                       r"keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)")


def setUpModule():
    # The harness must get by without a display of the calling shell.
    os.environ.pop("DISPLAY", None)


def start_probe(session, name="probe"):
    app = session.start_app(["xev", "-name", name])
    return app, session.wait_window_named(name)


def key_presses(probe):
    return [(int(state, 16), sym) for state, sym in KEY_PRESS.findall(probe.stdout_text())]


def stamp(session, wid, pid, dialog=False):
    # Stock X programs set no _NET_WM_PID; Qt sets it and the window type.
    session.run_tool("xprop", "-id", str(wid), "-f", "_NET_WM_PID", "32c",
                     "-set", "_NET_WM_PID", str(pid))
    if dialog:
        session.run_tool("xprop", "-id", str(wid), "-f", "_NET_WM_WINDOW_TYPE", "32a",
                         "-set", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG")


def png_size_and_pixels(png):
    """(width, height), bytes per pixel, and the filtered rows."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, size, depth, data = 8, None, None, b""
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        kind, body = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            size = (int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"))
            depth = {2: 3, 6: 4}[body[9]]  # 8-bit RGB, RGBA
        elif kind == b"IDAT":
            data += body
        pos += 12 + length
    return size, depth, zlib.decompress(data)


def process_alive(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except FileNotFoundError:
        return False
    return stat.rpartition(")")[2].split()[0] != "Z"


def processes_of(session):
    """Live processes started in the session, those a session bus started
    on demand included: they all have the session's runtime folder."""
    marker = f"\0XDG_RUNTIME_DIR={session.dir / 'runtime'}\0".encode()
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and marker in b"\0" + (entry / "environ").read_bytes():
                found.append(int(entry.name))
        except OSError:
            pass
    return [pid for pid in found if process_alive(pid)]


class DesktopWindows(unittest.TestCase):
    # One session for the class keeps the run short; each test names its
    # own clients so that what another test left open never matches.
    @classmethod
    def setUpClass(cls):
        cls.s = xh.XSession().__enter__()
        cls.addClassCleanup(cls.s.close)

    def test_frame_geometry_is_the_client_in_the_visible_frame_and_follows_moves(self):
        s = self.s
        _, w = start_probe(s, "geometry-probe")
        left, right, top, bottom = s.frame_extents(w)
        self.assertGreater(top, 0, "a title bar")
        cx, cy, cw, ch = s.client_geometry(w)
        self.assertEqual(s.frame_geometry(w),
                         (cx - left, cy - top, cw + left + right, ch + top + bottom))

        if s.desktop.move:
            for x, y, cw, ch in [(100, 200, 300, 150), (0, 0, 240, 90), (900, 700, 320, 200)]:
                s.move_resize(w, x, y, cw, ch)
                self.assertEqual(s.frame_geometry(w),
                                 (x, y, cw + left + right, ch + top + bottom))
                self.assertEqual(s.client_geometry(w), (x + left, y + top, cw, ch))
        restored = s.frame_geometry(w)

        s.maximize(w)  # returns once the frame covers the work area
        self.assertLessEqual({"maximized_vert", "maximized_horz"}, s.window_state(w))
        s.maximize(w, on=False)
        if s.desktop.move:
            self.assertEqual(s.frame_geometry(w), restored)
        else:
            # weston tells the X server where a window is only once it moves it.
            self.assertEqual(s.frame_geometry(w)[2:], restored[2:])

    def test_windows_of_pid_lists_managed_windows_and_finds_dialogs(self):
        s = self.s
        fake_pid = 4242
        notes, windows = [], []
        for title in ("Muistio 1", "Muistio 2"):  # one at a time: fixes the map order
            notes.append(s.start_app(["xmessage", "-title", title, title]))
            windows.append(s.wait_window_named(title))
        first, second = windows
        self.assertEqual(s.windows_of_pid(fake_pid), [])
        self.assertIsNone(s.find_dialog(fake_pid))
        stamp(s, first, fake_pid)
        self.assertEqual(s.wait_windows(fake_pid, 1), [first])

        stamp(s, second, fake_pid, dialog=True)
        self.assertEqual(s.wait_windows(fake_pid, 2), [first, second])
        self.assertEqual(s.find_dialog(fake_pid), second)
        self.assertEqual(s.find_dialog(fake_pid, name=re.compile("2$")), second)
        self.assertIsNone(s.find_dialog(fake_pid, name="Muistio 1"))

        # Where there is no _NET_CLIENT_LIST, the managed windows are found
        # in the window tree, in stacking order, which activation changes.
        s.run_tool("xprop", "-root", "-remove", "_NET_CLIENT_LIST")
        self.assertEqual(sorted(s.windows_of_pid(fake_pid)), sorted([first, second]))
        self.assertEqual(s.windows_named("Muistio 2"), [second])

        with self.assertRaisesRegex(xh.HarnessError, r"exactly 3 windows of pid 4242"):
            s.wait_windows(fake_pid, 3, timeout=0.1)
        for note in notes:
            note.kill()
        self.assertEqual(s.wait_windows(fake_pid, 0), [])

    def test_activation_minimising_and_restoring(self):
        s = self.s
        fake_pid = 4343
        first = s.start_other_client("eka")
        second = s.start_other_client("toka")
        stamp(s, first, fake_pid)
        stamp(s, second, fake_pid)
        self.assertEqual(s.active_window(), second)
        s.activate(first)
        self.assertEqual(s.active_window(), first)

        s.minimize(first)
        self.assertFalse(s.is_mapped(first))
        self.assertEqual(s.windows_of_pid(fake_pid), [second])
        self.assertEqual(s.windows_of_pid(fake_pid, visible_only=False), [first, second])
        s.activate(first)
        self.assertTrue(s.is_mapped(first))
        self.assertFalse(s.is_minimised(first))
        self.assertNotIn("hidden", s.window_state(first))

        # Where there is no _NET_ACTIVE_WINDOW, the active window is the one
        # with the input focus.
        s.run_tool("xprop", "-root", "-remove", "_NET_ACTIVE_WINDOW")
        self.assertEqual(s.active_window(), first)

    def test_window_name_reads_utf8_titles(self):
        s = self.s
        _, w = start_probe(s, "name-probe")
        for title in ["Muistilaput", "Tallennetaanko muutokset? – äöå ÄÖÅ"]:
            s.run_tool("xprop", "-id", str(w), "-f", "_NET_WM_NAME", "8u",
                       "-set", "_NET_WM_NAME", title)
            self.assertEqual(s.window_name(w), title)
            self.assertEqual(s.windows_named(title), [w])

    def test_keys_go_to_the_window_that_has_the_focus(self):
        s = self.s
        probe, w = start_probe(s, "key-probe")
        other = s.start_other_client()
        self.assertEqual(s.active_window(), other)
        # Side by side: some window managers place new windows over others.
        s.move_resize(w, 0, 0)
        s.move_resize(other, 600, 400)
        s.type_text("x")  # for the other client; must not show up in xev

        cx, cy, cw, ch = s.client_geometry(w)
        s.click(cx + cw // 2, cy + ch // 2)
        xh.wait_until(lambda: s.active_window() == w, 10, "a click to focus xev")
        s.type_text("aäZ€")
        s.key("ctrl+n")
        xh.wait_until(lambda: "n" in [k for _, k in key_presses(probe)], 10, "ctrl+n in xev")
        typed = [(st, k) for st, k in key_presses(probe) if k not in MODIFIERS]
        self.assertEqual([k for _, k in typed], ["a", "adiaeresis", "Z", "U20AC", "n"])
        self.assertEqual(typed[-1][0] & 0x4, 0x4, "ctrl held for n")

    def test_alt_f4_reaches_the_window_managers_binding_and_stays_down_when_held(self):
        s = self.s
        if not s.desktop.alt_f4:
            self.skipTest(f"{s.desktop.name} binds no Alt+F4")
        probe, w = start_probe(s, "alt-f4-probe")
        s.activate(w)
        s.key("alt+F4")
        self.assertEqual(probe.wait(10), 0)
        self.assertIn("WM_DELETE_WINDOW", probe.stdout_text())
        self.assertNotIn("F4", [k for _, k in key_presses(probe)])

        # Held down, the keys close the window and stay down until released.
        probe, w = start_probe(s, "held-alt-f4-probe")
        s.activate(w)
        s.hold_keys("alt+F4")
        self.assertEqual(probe.wait(10), 0)
        # A compositor keeps F4 of its shortcut from Xwayland.
        held = ("Alt_L",) if s.desktop.keys_into else ("F4", "Alt_L")
        self.assertTrue(all(s.key_down(k) for k in held))
        s.release()
        self.assertFalse(s.key_down("F4") or s.key_down("Alt_L"))

    def test_close_from_frame_sends_wm_delete_window(self):
        s = self.s
        probe, w = start_probe(s, "close-probe")
        s.close_from_frame(w)
        self.assertEqual(probe.wait(10), 0)
        self.assertIn("(WM_PROTOCOLS), format 32, message 0x", probe.stdout_text())
        self.assertIn("(WM_DELETE_WINDOW)", probe.stdout_text())

        message = s.start_app(["xmessage", "-title", "viesti", "hei"])
        s.close_from_frame(s.wait_window_named("viesti"))
        message.wait(10)


class DesktopSessions(unittest.TestCase):
    def test_parallel_sessions_are_separate_and_leave_nothing_behind(self):
        with xh.XSession() as a, xh.XSession() as b:
            self.assertNotEqual(a.display, b.display)
            self.assertNotEqual(a.home, b.home)
            start_probe(a, "only-in-a")
            self.assertEqual(b.windows_named("only-in-a"), [])
            self.assertFalse(a.key_repeat() or b.key_repeat())
            started = [p.pid for p in a.processes() + b.processes()]
            started += processes_of(a) + processes_of(b)
            displays = [(a.display, a.server.pid), (b.display, b.server.pid)]
        for pid in started:
            self.assertFalse(process_alive(pid), f"pid {pid} survived its session")
        # Another session may have the display number by now; the lock file
        # (where the server writes one) must not name ours.
        for display, server in displays:
            lock = Path(f"/tmp/.X{display[1:]}-lock")
            self.assertNotEqual(lock.read_text().strip() if lock.exists() else "", str(server))
        self.assertFalse(a.dir.exists())

    def test_failing_test_still_kills_everything_and_keeps_diagnostics(self):
        report = io.StringIO()
        with self.assertRaises(RuntimeError), contextlib.redirect_stderr(report):
            with xh.XSession() as s:
                # The child has no X connection, so only a kill of the whole
                # process group ends it.
                app = s.start_app(["sh", "-c", "echo boom >&2; sleep 60 & echo $!; "
                                   "exec xmessage -title stray x"])
                s.wait_window_named("stray")
                # A compositing window manager draws it a little later.
                xh.wait_until(lambda: any(png_size_and_pixels(
                    s.screenshot(s.dir / "now.png").read_bytes())[2]), 10, "a drawn screen")
                child = int(app.stdout_text().split()[0])
                started = [app.pid, child] + [p.pid for p in s.processes()]
                raise RuntimeError("test failed")
        try:
            for pid in started:
                self.assertFalse(process_alive(pid), f"pid {pid} survived")
            self.assertIn("boom", report.getvalue())
            size, depth, pixels = png_size_and_pixels((s.dir / "failure.png").read_bytes())
            self.assertEqual(size, xh.SCREEN)
            self.assertEqual(len(pixels), size[1] * (1 + depth * size[0]))
            self.assertTrue(any(pixels), "the stray window is on the screen, not just black")
        finally:
            shutil.rmtree(s.dir, ignore_errors=True)


class Openbox(unittest.TestCase):
    def test_frame_geometry_adds_openbox_frame_and_follows_moves(self):
        with xh.XSession(wm="openbox") as s:
            _, w = start_probe(s, "geometry-probe")
            self.assertEqual(s.frame_extents(w), OPENBOX_EXTENTS)
            for x, y, cw, ch in [(100, 200, 300, 150), (0, 0, 240, 90), (900, 700, 320, 200)]:
                s.move_resize(w, x, y, cw, ch)
                self.assertEqual(s.frame_geometry(w), (x, y, cw + 2, ch + 25))
                self.assertEqual(s.client_geometry(w), (x + 1, y + 20, cw, ch))
            s.maximize(w)
            self.assertEqual(s.frame_geometry(w), (0, 0) + xh.SCREEN)
            s.maximize(w, on=False)
            self.assertEqual(s.frame_geometry(w), (900, 700, 322, 225))

    def test_alt_f4_goes_to_openbox_by_default_and_to_the_client_when_configured(self):
        for to_app in (False, True):
            with self.subTest(alt_f4_to_app=to_app), \
                    xh.XSession(wm="openbox", alt_f4_to_app=to_app) as s:
                probe, w = start_probe(s)
                s.activate(w)
                s.key("alt+F4")
                if to_app:
                    xh.wait_until(lambda: (0x8, "F4") in key_presses(probe), 10,
                                  "Alt+F4 to reach xev")
                    self.assertTrue(probe.running)
                    self.assertTrue(s.is_mapped(w))
                else:
                    self.assertEqual(probe.wait(10), 0)
                    self.assertIn("WM_DELETE_WINDOW", probe.stdout_text())
                    self.assertNotIn("F4", [k for _, k in key_presses(probe)])


class Monitors(unittest.TestCase):
    def test_the_screen_spans_the_monitors_before_and_after_a_change(self):
        def seen(s):
            listed = re.findall(r"(\*?)(\w+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)",
                                s.run_tool("xrandr", "--listmonitors"))
            root = re.search(r"Width: (\d+)\s+Height: (\d+)", s.run_tool("xwininfo", "-root"))
            return (sorted(f"{star}{name} {w}x{h}+{x}+{y}" for star, name, w, h, x, y in listed),
                    tuple(map(int, root.groups())))

        two = ("L 1280x1024+0+0", "*R 1024x768+1280+0")
        with xh.XSession(wm="openbox", monitors=two) as s:
            self.assertEqual(seen(s), (sorted(two), (2304, 1024)))
            s.change_monitors(("*L 1280x1024+0+0",))
            self.assertEqual(seen(s), (["*L 1280x1024+0+0"], (1280, 1024)))
            self.assertEqual(s.screen, (1280, 1024))


class StartFailures(unittest.TestCase):
    def test_a_window_manager_that_dies_fails_the_test_with_what_it_said(self):
        broken = Desktop("broken", ("sh", "-c", "echo 'cannot open theme' >&2; exit 3"))
        report = io.StringIO()
        with self.assertRaisesRegex(xh.HarnessError, r"exited with 3(.|\n)*cannot open theme"), \
                contextlib.redirect_stderr(report):
            with xh.XSession(wm=broken, keep_on_failure=False):
                pass

    def test_a_config_for_another_window_manager_is_not_on_this_desktop(self):
        with self.assertRaises(xh.NotOnThisDesktop):
            xh.XSession(wm="icewm", alt_f4_to_app=True)
        with self.assertRaisesRegex(ValueError, "unknown window manager 'twm'"):
            xh.XSession(wm="twm")


class Files(unittest.TestCase):
    def test_wait_file_bytes_matches_bytes_or_predicate_and_reports_content(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            path = folder / "muistiot.ini"
            path.write_bytes(b"[Muistio]\nteksti=Maito\n")
            for expected, ok in [(b"[Muistio]\nteksti=Maito\n", True),
                                 (lambda b: b"Maito" in b, True),
                                 (b"[Muistio]\n", False),
                                 (lambda b: b"Leip\xc3\xa4" in b, False)]:
                with self.subTest(expected=expected):
                    if ok:
                        self.assertEqual(xh.wait_file_bytes(path, expected, 0.1),
                                         path.read_bytes())
                    else:
                        with self.assertRaisesRegex(xh.HarnessError, "teksti=Maito"):
                            xh.wait_file_bytes(path, expected, 0.05)
            with self.assertRaisesRegex(xh.HarnessError, "missing"):
                xh.wait_file_bytes(folder / "ei-ole.ini", lambda b: True, 0.05)


if __name__ == "__main__":
    unittest.main()
