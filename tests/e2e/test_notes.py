"""The note windows and the notes file on a real X desktop."""

import tempfile
import unittest
from pathlib import Path

import xharness as xh
from desktops import write_openbox_config
from vorlin_e2e import DESIGNED, Vorlin, note_bytes, settle


class NotesFile(unittest.TestCase):
    def test_first_start_typing_saving_and_restoring_exactly(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            v.wait_frame(main, DESIGNED)
            self.assertEqual(s.window_name(main), "Vorlin")
            self.assertFalse(v.path.exists())

            s.activate(main)
            s.type_text("Maito")
            second = v.new_note()
            s.type_text("Leipä")
            s.key("Return")
            s.type_text("kahvi")
            expected = note_bytes(("231,253,187,160", "Maito"),
                                  ("231,253,187,160", "Leipä\nkahvi"))
            v.focus_away_and_wait_save(expected)

            # The user moves and resizes the second note; the next save has it.
            s.move_resize(second, x=300, y=120, w=248, h=175)
            s.activate(second)
            moved = note_bytes(("231,253,187,160", "Maito"),
                               ("300,120,250,200", "Leipä\nkahvi"))
            v.focus_away_and_wait_save(moved)
            v.app.kill()

            # Start after start, the notes come back where they were and save the same.
            for _ in range(2):
                v.path.write_bytes(moved)
                v = Vorlin(s, count=2)
                main = v.main_window()
                [second] = [w for w in v.notes() if w != main]
                v.wait_frame(main, DESIGNED)
                v.wait_frame(second, (300, 120, 250, 200))
                s.activate(main)
                v.path.unlink()
                v.focus_away_and_wait_save(moved)
                v.app.kill()

    def test_notes_near_the_edges_and_large_notes_round_trip(self):
        stored = note_bytes(("-1180,-1124,187,160", "reunalla"),
                            ("10,30,600,400", "iso"))
        with xh.XSession() as s:
            v = Vorlin(s, stored, count=2)
            main = v.main_window()
            [big] = [w for w in v.notes() if w != main]
            v.wait_frame(main, (1100, 900, 187, 160))
            v.wait_frame(big, (10, 30, 600, 400))
            s.activate(big)
            v.path.unlink()
            v.focus_away_and_wait_save(stored)

    def test_a_file_with_a_byte_order_mark_and_lf_line_ends_gives_every_note(self):
        # As an editor elsewhere or a synchronising tool may write it.
        stored = note_bytes(("100,100,200,150", "Maito\nLeipä"), ("400,120,250,170", "toka"))
        with xh.XSession() as s:
            v = Vorlin(s, b"\xef\xbb\xbf" + stored.replace(b"\r\n", b"\n"), count=2)
            main = v.main_window()
            [second] = [w for w in v.notes() if w != main]
            v.wait_frame(main, (100, 100, 200, 150))
            v.wait_frame(second, (400, 120, 250, 170))
            s.activate(main)
            v.focus_away_and_wait_save(stored)
            # Nothing was lost, so nothing is copied aside and nothing is said.
            self.assertEqual([p.name for p in s.home.glob("notes.ini*")], ["notes.ini"])
            self.assertEqual(len(s.windows_of_pid(v.app)), 2)


    def test_a_maximised_start_comes_back_to_the_stored_places_and_nothing_drifts(self):
        # The user's window manager maximises every note as it is first mapped: the frame
        # it then announces is a maximised one, without borders.
        stored = note_bytes(("100,100,200,150", "eka"), ("400,120,250,170", "toka"))
        places = {(100, 100, 200, 150), (400, 120, 250, 170)}
        with tempfile.TemporaryDirectory() as folder:
            config = write_openbox_config(Path(folder) / "rc.xml", alt_f4_to_app=False,
                                          maximised=("vorlin",))
            with xh.XSession(openbox_config=config) as s:
                v = Vorlin(s, stored, count=2)
                for note in v.notes():
                    s.maximize(note, on=False)
                for turn in range(3):
                    # The notes are placed again once the window manager has them back in
                    # their normal state and shows their real frame.
                    xh.wait_until(lambda: {s.frame_geometry(w) for w in v.notes()} == places, 5,
                                  lambda _, turn=turn: f"the notes at {places} after {turn} "
                                  f"restores; at {[s.frame_geometry(w) for w in v.notes()]}")
                    for note in v.notes():
                        s.maximize(note)
                        s.maximize(note, on=False)
                s.close_from_frame(v.main_window())
                self.assertEqual(v.app.wait(10), 0)
                self.assertEqual(v.path.read_bytes(), stored)


class NoteSet(unittest.TestCase):
    def test_ctrl_tab_cycles_and_ctrl_shift_n_makes_no_note(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            second = v.new_note()
            third = v.new_note()
            self.assertEqual(s.active_window(), third)
            for w in (second, third):  # all new notes start at the designed place
                v.wait_frame(w, DESIGNED)

            s.activate(main)
            for expected in (second, third, main):
                s.key("ctrl+Tab")
                xh.wait_until(lambda: s.active_window() == expected, 5,
                              f"Ctrl+Tab to reach {expected:#x}")

            s.key("ctrl+shift+n")
            settle(v.app)
            self.assertEqual(len(v.notes()), 3)
            v.focus_away_and_wait_save(lambda b: b.count(b"[Note-") == 3)
            # Ctrl+Tab typed no tab, Ctrl+Shift+N no letter.
            self.assertNotIn(b"\t", v.path.read_bytes())

    def test_notes_opened_at_the_start_take_the_focus_once_on_the_screen(self):
        """A further note says it takes no input only until it is mapped; then its hints
        are the main note's, which never refused it (the program's window group)."""
        stored = note_bytes(("231,253,187,160", "eka"), ("300,120,250,200", "toka"),
                            ("600,120,250,200", "kolmas"))
        with xh.XSession() as s:
            v = Vorlin(s, stored, count=3)
            main = v.main_window()
            hints = s.wm_hints(main)
            self.assertEqual(hints[:2], [hints[0] | 1, 1], "the main note takes input")
            typed = {300: "X", 600: "Y"}
            for w in (w for w in v.notes() if w != main):
                xh.wait_until(lambda w=w: s.wm_hints(w) == hints, 5,
                              lambda _, w=w: f"{w:#x} to have the hints {hints}, "
                                             f"has {s.wm_hints(w)}")
                s.activate(w)
                s.key("ctrl+End")
                s.type_text(typed[s.frame_geometry(w)[0]])
            v.focus_away_and_wait_save(note_bytes(
                ("231,253,187,160", "eka"), ("300,120,250,200", "tokaX"),
                ("600,120,250,200", "kolmasY")))

    def test_one_task_bar_entry_and_minimising_together(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            second = v.new_note()
            third = v.new_note()
            s.maximize(third)
            self.assertNotIn("skip_taskbar", s.window_state(main))
            for w in (second, third):
                self.assertLessEqual({"skip_taskbar", "skip_pager"}, s.window_state(w))
            # Notes are not kept above one another: none is transient for another.
            for w in (main, second, third):
                self.assertNotIn("WM_TRANSIENT_FOR", s.run_tool("xprop", "-id", str(w)))

            s.minimize(main)
            xh.wait_until(lambda: v.notes() == [], 5, "every note to be hidden")
            s.activate(main)
            v.wait_notes(3)
            self.assertLessEqual({"maximized_vert", "maximized_horz"}, s.window_state(third))
            self.assertLessEqual({"skip_taskbar"}, s.window_state(second))

            # A further note minimised on its own minimises the whole program as soon as
            # the focus passes to another note (openbox passes it to the main note at once),
            # and it comes back in its normal state.
            s.activate(second)
            s.run_tool("xdotool", "windowminimize", str(second))
            xh.wait_until(lambda: v.notes() == [], 5, "the whole program to be minimised")
            s.activate(main)
            v.wait_notes(3)
            self.assertNotIn("hidden", s.window_state(second))
            v.wait_frame(second, DESIGNED)


class ContextMenu(unittest.TestCase):
    def test_right_click_and_the_menu_keys_open_the_menu_in_its_order(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [main] = v.windows
            s.activate(main)
            s.click(300, 330, button=3)
            menu = v.wait_popup_menu()
            self.assertEqual(s.client_geometry(menu)[:2], (300, 330))
            # Kopioi, Leikkaa, Liitä, then Uusi: the fourth item makes a note.
            s.key("Down", "Down", "Down", "Down", "Return")
            v.wait_notes(2)

            note = v.notes()[-1]
            s.activate(note)
            s.key("F10")
            menu = v.wait_popup_menu()
            x, y, _, _ = s.frame_geometry(note)
            self.assertEqual(s.client_geometry(menu)[:2], (x + 20, y + 50))
            s.key("Escape")

            # The Menu key and Shift+F10 open it at the text's top left corner.
            for key in ("Menu", "shift+F10"):
                with self.subTest(key=key):
                    xh.wait_until(lambda: not v.popup_menus(), 5, "the menu to close")
                    s.key(key)
                    menu = v.wait_popup_menu()
                    self.assertEqual(s.client_geometry(menu)[:2], s.client_geometry(note)[:2])
                    s.key("Escape")


if __name__ == "__main__":
    unittest.main()
