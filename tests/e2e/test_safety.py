"""Nothing typed is lost: autosave, one instance per notes file, notes that
would come back out of sight."""

import os
import signal
import unittest

import xharness as xh
from vorlin_e2e import DESIGNED, Vorlin, note_bytes, settle


class Autosave(unittest.TestCase):
    def test_typing_is_saved_without_leaving_the_program_and_survives_a_kill(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            s.type_text("tallessa")
            # No focus change, no ending: only the quiet after typing saves.
            xh.wait_file_bytes(v.path, note_bytes(("231,253,187,160", "tallessa")), timeout=6)
            os.kill(v.app.pid, signal.SIGKILL)
            v.app.wait(5)
            v = Vorlin(s)
            v.focus_away_and_wait_save(note_bytes(("231,253,187,160", "tallessa")))

    def test_typing_that_never_pauses_is_saved_all_the_same(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            # Keys far more often than the quiet moment the autosave waits for, for longer than
            # the longest a change may wait: the save must come while the typing goes on.
            chunk = 10
            for typed in range(chunk, 40 * chunk + 1, chunk):
                s.type_text("x" * chunk, delay_ms=50)
                data = v.path.read_bytes() if v.path.exists() else b""
                if b"x" in data:
                    break
            else:
                self.fail(f"nothing of {typed} keys typed without a pause was saved meanwhile")
            self.assertIn(data, [note_bytes(("231,253,187,160", "x" * n))
                                 for n in range(1, typed + 1)])

    def test_an_autosave_over_the_file_size_limit_is_shown_and_the_program_goes_on(self):
        text = "".join(f"rivi {n}\n" for n in range(25000))
        original = note_bytes(("231,253,187,160", text[:-1]))
        with xh.XSession() as s:
            path = s.home / "notes.ini"
            # Notes of 200 KB under a limit of 100 KB (ulimit -f).
            v = Vorlin(s, original, argv=["prlimit", f"--fsize={100 * 1024}", "--",
                                          xh.vorlin_bin(), str(path)])
            [main] = v.windows
            s.activate(main)
            s.type_text("x")
            dialog = s.wait_dialog(v.app, "Vorlin", timeout=10)
            s.key("Return", window=dialog)
            xh.wait_until(lambda: dialog not in s.windows_of_pid(v.app), 5, "the box to close")
            self.assertTrue(v.app.running)
            self.assertEqual(path.read_bytes(), original)


class OneInstance(unittest.TestCase):
    def test_a_second_start_brings_the_first_to_the_front_and_exits(self):
        with xh.XSession() as s:
            v = Vorlin(s, note_bytes(("100,100,200,150", "eka"), ("400,100,200,150", "toka")),
                       count=2)
            main = v.main_window()
            s.minimize(main)
            xh.wait_until(lambda: v.notes() == [], 5, "the program to be minimised")

            # The same file by another name: a relative path through a symbolic link.
            (s.home / "linkki").symlink_to(s.home)
            second = s.start_app([xh.vorlin_bin(), "linkki/notes.ini"], cwd=s.home)
            self.assertEqual(second.wait(10), 0)
            v.wait_notes(2)
            xh.wait_until(lambda: s.active_window() == main, 5, "the main note to get the focus")

            # Another notes file runs on its own.
            other = Vorlin(s, name="muut.ini")
            self.assertTrue(other.app.running and v.app.running)

    def test_a_second_start_that_cannot_reach_the_first_says_so_and_ends_with_1(self):
        with xh.XSession() as s:
            v = Vorlin(s, note_bytes(("100,100,200,150", "eka")))
            # Another session of the same user: a runtime folder of its own.
            runtime = s.home / "toinen-istunto"
            runtime.mkdir(mode=0o700)
            second = s.start_app([xh.vorlin_bin(), str(v.path)],
                                 env={"XDG_RUNTIME_DIR": str(runtime)})
            dialog = s.wait_dialog(second, "Vorlin", timeout=10)
            self.assertEqual(s.windows_of_pid(second), [dialog], "no note of its own")
            s.key("Return", window=dialog)
            self.assertEqual(second.wait(10), 1)
            self.assertTrue(v.app.running)

    def test_a_lock_left_by_a_killed_instance_does_not_block(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            v.app.kill()
            v.app.wait(5)
            again = Vorlin(s)
            settle(again.app)
            self.assertTrue(again.app.running)


class OutOfSight(unittest.TestCase):
    def test_a_note_on_a_vanished_screen_comes_back_onto_this_one(self):
        stored = note_bytes(("3000,2000,250,180", "kaukana"), ("1200,900,187,160", "reunalla"))
        with xh.XSession() as s:
            v = Vorlin(s, stored, count=2)
            main = v.main_window()
            [edge] = [w for w in v.notes() if w != main]
            v.wait_frame(main, (1030, 844, 250, 180))
            v.wait_frame(edge, (1200, 900, 187, 160))


class AbsurdFrames(unittest.TestCase):
    def test_a_frame_no_window_can_have_is_not_stored(self):
        # Any client may set a window's frame extents. Larger than the screen, or thicker than
        # the window: the frame known before stays, and is saved.
        for extents in ([5000] * 4, [0, 0, 300, 0]):
            with self.subTest(extents=extents), xh.XSession() as s:
                v = Vorlin(s, note_bytes(("100,100,250,180", "eka")))
                [main] = v.windows
                v.wait_frame(main, (100, 100, 250, 180))
                s.activate(main)
                s.run_tool("xprop", "-id", str(main), "-f", "_NET_FRAME_EXTENTS", "32cccc",
                           "-set", "_NET_FRAME_EXTENTS", ",".join(map(str, extents)))
                s.type_text("x")
                v.focus_away_and_wait_save(note_bytes(("100,100,250,180", "xeka")))


if __name__ == "__main__":
    unittest.main()
