"""Vorlin among the desktop's programs: its icon on every note, and a notes
file in a folder the user may not write to."""

import os
import pwd
import shutil
import tempfile
import unittest
from pathlib import Path

import xharness as xh
from vorlin_e2e import Vorlin


def icons(session, wid):
    """_NET_WM_ICON as {(width, height): ARGB pixels, row by row}."""
    out = session.run_tool("xprop", "-id", str(wid), "-notype", "-f", "_NET_WM_ICON", "32c",
                           "=$0+", "_NET_WM_ICON")
    _, _, numbers = out.partition("=")
    try:
        values = [int(v) for v in numbers.split(",")]
    except ValueError:
        return {}
    found = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        found[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return found


def argb(pixel):
    return pixel >> 24, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF


class Icon(unittest.TestCase):
    def test_every_note_and_box_carries_the_yellow_note_icon_in_small_and_large_sizes(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            further = v.new_note()
            s.key("ctrl+q")
            box = s.wait_dialog(v.app, "Vorlin")
            for wid in (main, further, box):
                found = icons(s, wid)
                sizes = sorted(found)
                self.assertIn((16, 16), sizes)
                self.assertTrue(any(w >= 48 for w, _ in sizes), sizes)
                for (w, h), pixels in found.items():
                    with self.subTest(window=hex(wid), size=w):
                        self.assertEqual((w, h, len(pixels)), (w, h, w * h))
                        # Inside the note, between its top band and its first line: opaque
                        # yellow, so this is the program's own icon, not a blank or a stock one.
                        a, r, g, b = argb(pixels[(h * 3 // 10) * w + w * 3 // 10])
                        self.assertEqual(a, 255)
                        self.assertTrue(r > 200 and g > 200 and b < 120, (r, g, b))


class UnwritableFolder(unittest.TestCase):
    def test_first_save_into_a_folder_the_user_may_not_write_to_is_reported(self):
        binary = xh.vorlin_bin()
        top = Path(tempfile.mkdtemp(prefix="vorlin-shared-"))
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        top.chmod(0o755)
        # Like an installed program's folder: readable by all, writable by its owner only.
        shared = top / "jaettu"
        shared.mkdir(mode=0o755)
        notes = shared / "muistilaput.ini"
        own = top / "oma"
        own.mkdir()
        prefix = []
        if os.geteuid() == 0:
            # Permissions do not bind root: run as an ordinary user. The harness's Xvfb has no
            # authorisation file and takes any local client, so that user reaches it too.
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv (util-linux) is needed to run vorlin as another user")
            try:
                user = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("there is no user 'nobody' to run vorlin as")
            os.chown(own, user.pw_uid, user.pw_gid)
            prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups"]
            # The build tree may lie where that user cannot reach it.
            copy = top / "vorlin"
            shutil.copy2(binary, copy)
            binary = str(copy)
        else:
            shared.chmod(0o555)
        own.chmod(0o700)

        with xh.XSession() as s:
            # Its own HOME, runtime and temporary folders: the session's are root's.
            app = s.start_app(prefix + [binary, str(notes)], cwd=own,
                              env={"HOME": str(own), "XDG_RUNTIME_DIR": str(own),
                                   "TMPDIR": str(own)})
            [note] = s.wait_windows(app, 1, timeout=10)
            s.activate(note)
            s.type_text("ei tallennu")
            # The autosave after typing is the first save; it fails and says so. The message's
            # text (the path, and how to start on another notes file) is only drawn: nothing
            # outside the program can read it, and a failure keeps a screenshot of it.
            dialog = s.wait_dialog(app, "Vorlin", timeout=10)
            self.assertTrue(app.running)
            self.assertEqual(list(shared.iterdir()), [], "nothing may be left in the folder")
            s.key("Return", window=dialog)
            xh.wait_until(lambda: s.find_dialog(app) is None, 5, "the message to close")
            # The notes stay in their window while the file cannot be written.
            self.assertTrue(app.running)
            self.assertEqual(s.windows_of_pid(app), [note])


if __name__ == "__main__":
    unittest.main()
