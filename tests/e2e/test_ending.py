"""Every way the program ends, and closing single notes, driven by real keys
and window-manager requests; the notes file, the log and the exit code are
checked byte for byte."""

import os
import signal
import unittest

import xharness as xh
from vorlin_e2e import DESIGNED, Vorlin, note_bytes, settle

STORED = note_bytes(("100,100,200,150", "vanha"))


def typed_note(s, v, text):
    """The main note with `text` typed into it, active."""
    [main] = v.windows
    s.activate(main)
    s.key("ctrl+End")
    s.type_text(text)
    settle(v.app)
    return main


class EndingPaths(unittest.TestCase):
    def test_close_button_of_a_further_note_saves_all_and_ends(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            typed_note(s, v, "eka")
            second = v.new_note()
            s.type_text("toka")
            settle(v.app)
            s.close_from_frame(second)
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(),
                             note_bytes(("231,253,187,160", "eka"), ("231,253,187,160", "toka")))

    def test_alt_f4_with_shift_ends_without_asking(self):
        # The window manager binds Alt+F4 alone: with Shift the key reaches the note.
        with xh.XSession() as s:
            v = Vorlin(s, STORED)
            typed_note(s, v, " ja uusi")
            s.key("shift+alt+F4")
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("100,100,200,150", "vanha ja uusi")))

    def test_alt_f4_reaching_the_program_asks_first(self):
        with xh.XSession(alt_f4_to_app=True) as s:
            v = Vorlin(s, STORED)
            main = typed_note(s, v, "!")
            s.key("alt+F4")
            box = s.wait_dialog(v.app, "Vorlin")
            s.key("Escape")
            xh.wait_until(lambda: not s.exists(box) or not s.is_mapped(box), 5, "the box to close")
            settle(v.app)
            self.assertTrue(v.app.running)
            self.assertEqual(v.path.read_bytes(), STORED)

            # A refused Alt+F4 blocks only that request: the close button ends at once.
            s.close_from_frame(main)
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("100,100,200,150", "vanha!")))

        with xh.XSession(alt_f4_to_app=True) as s:
            v = Vorlin(s, STORED)
            typed_note(s, v, "?")
            s.key("alt+F4")
            s.wait_dialog(v.app, "Vorlin")
            s.key("Return")
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("100,100,200,150", "vanha?")))

    def test_ctrl_q_asks_cancel_keeps_everything_ok_saves_and_ends(self):
        with xh.XSession() as s:
            v = Vorlin(s, STORED)
            typed_note(s, v, "+")
            s.key("ctrl+q")
            box = s.wait_dialog(v.app, "Vorlin")
            s.key("Escape")
            xh.wait_until(lambda: not s.exists(box) or not s.is_mapped(box), 5, "the box to close")
            settle(v.app)
            self.assertTrue(v.app.running)
            self.assertEqual(v.path.read_bytes(), STORED)

            s.activate(v.windows[0])
            s.key("ctrl+q")
            s.wait_dialog(v.app, "Vorlin")
            s.key("Return")
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("100,100,200,150", "vanha+")))

    def test_sigterm_saves_and_ends_cleanly(self):
        with xh.XSession() as s:
            v = Vorlin(s, STORED)
            typed_note(s, v, " #")
            os.kill(v.app.pid, signal.SIGTERM)
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("100,100,200,150", "vanha #")))


class ClosingOneNote(unittest.TestCase):
    def test_ctrl_w_on_a_further_note_archives_it_and_keeps_running(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            typed_note(s, v, "pysyy")
            second = v.new_note()
            s.type_text("Arkistoon")
            settle(v.app)
            s.key("ctrl+w")
            xh.wait_until(lambda: not s.exists(second) or second not in v.notes(), 5,
                          "the note to close")
            self.assertEqual(v.log.read_bytes(), b"[Note-]\r\nArkistoon\r\n\r\n")
            self.assertTrue(v.app.running)
            v.focus_away_and_wait_save(note_bytes(("231,253,187,160", "pysyy")))

    def test_ctrl_w_on_the_main_note_takes_over_the_first_further_note(self):
        stored = note_bytes(("100,100,200,150", "eka"), ("400,150,250,180", "toka"),
                            ("600,200,187,160", "kolmas"))
        with xh.XSession() as s:
            v = Vorlin(s, stored, count=3)
            main = v.main_window()
            s.activate(main)
            s.key("ctrl+w")
            v.wait_notes(2)
            xh.wait_until(lambda: s.frame_geometry(main) == (400, 150, 250, 180), 5,
                          "the main note to take the second note's place")
            self.assertEqual(v.log.read_bytes(), b"[Note-]\r\neka\r\n\r\n")
            [third] = [w for w in v.notes() if w != main]
            s.activate(main)
            s.key("ctrl+Tab")
            xh.wait_until(lambda: s.active_window() == third, 5, "Ctrl+Tab to reach the third")
            v.focus_away_and_wait_save(note_bytes(("400,150,250,180", "toka"),
                                                  ("600,200,187,160", "kolmas")))

    def test_ctrl_w_on_the_only_note_empties_the_file_and_ends(self):
        with xh.XSession() as s:
            v = Vorlin(s, STORED)
            v.log.write_bytes(b"[Note-]\r\nearlier\r\n\r\n")
            typed_note(s, v, "!")
            s.key("ctrl+w")
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), b"")
            self.assertEqual(v.log.read_bytes(),
                             b"[Note-]\r\nearlier\r\n\r\n[Note-]\r\nvanha!\r\n\r\n")

            # The next start shows one empty note at the designed place.
            v = Vorlin(s)
            v.wait_frame(v.windows[0], DESIGNED)


class Keys(unittest.TestCase):
    def test_f1_shows_the_about_box_and_f10_the_menu(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            s.key("ctrl+F1")
            settle(v.app)
            self.assertIsNone(s.find_dialog(v.app))
            s.key("F1")
            box = s.wait_dialog(v.app, "Information")
            s.key("Return")
            xh.wait_until(lambda: not s.exists(box) or not s.is_mapped(box), 5, "the box to close")

            s.activate(main)
            s.key("F10")
            menu = v.wait_popup_menu()
            x, y, _, _ = s.frame_geometry(main)
            self.assertEqual(s.client_geometry(menu)[:2], (x + 20, y + 50))
            s.key("Escape")
            self.assertTrue(v.app.running)


if __name__ == "__main__":
    unittest.main()
