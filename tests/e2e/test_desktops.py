"""Vorlin on every desktop of desktops.py: ctest runs this module once for
each (e2e.desktops.<name>), VORLIN_E2E_WM naming the one to run on. What a
window manager can change (placement, minimising, Alt+F4, the close button)
must come out the same under each."""

import os
import signal
import unittest

import xharness as xh
from vorlin_e2e import DESIGNED, Vorlin, note_bytes

PLACES = ((100, 120, 200, 170), (400, 300, 250, 200), (700, 500, 187, 160))
STORED = note_bytes(*((",".join(map(str, p)), text)
                      for p, text in zip(PLACES, ("eka", "toka", "kolmas"))))


def require(test, session, ability, why):
    if not getattr(session.desktop, ability):
        test.skipTest(f"{session.desktop.name} cannot {why}")


def on_screen(s, windows):
    """What each window shows of its place, sorted: the outer frame where the
    window manager publishes it; else only the size, since such a window
    manager keeps the frame, and so the place, to itself."""
    if s.desktop.frame_extents:
        return sorted(s.frame_geometry(w) for w in windows)
    return sorted(s.client_geometry(w)[2:] for w in windows)


def expected(s, places):
    return sorted(p if s.desktop.frame_extents else p[2:] for p in places)


def wait_placed(s, windows, places, what):
    """Waits until the windows show the places: a window manager that does not say how
    thick its frame will be gets the first note placed again once it has framed it."""
    want = expected(s, places)
    xh.wait_until(lambda: on_screen(s, windows) == want, 5,
                  lambda _: f"{what}: {want}, on the screen {on_screen(s, windows)}")


def further_note(s, v):
    """A further note: not the one with the task-bar entry. A window manager that keeps
    no window states tells them apart only by size: the second note's is 250x200."""
    if s.desktop.frame_extents:
        main = v.main_window()
        return [w for w in v.notes() if w != main][0]
    [second] = [w for w in v.notes() if s.client_geometry(w)[2:] == PLACES[1][2:]]
    return second


def ask_with_alt_f4(s, v, note):
    """Holds Alt+F4 down until the question shows, as a person's hand would be: the window
    manager may take the key and send the note only a close request. Returns the box.
    In a compositor's session the pointer rests on the note: Xwayland has it on no window
    while it is on the compositor's own surfaces, as on a window's close button."""
    if s.desktop.close_button:
        x, y, w, h = s.client_geometry(note)
        s.move_pointer(x + w // 2, y + h // 2)
    s.hold_keys("alt+F4")
    try:
        return s.wait_dialog(v.app, "Vorlin")
    finally:
        s.release()


def wait_keyboard(s, window, what="the question"):
    """Waits until the keys go to the window: the window manager names it active a moment
    before they do."""
    xh.wait_until(lambda: s.active_window() == window and int(
        s.run_tool("xdotool", "getwindowfocus").strip() or 0) == window, 5,
        lambda _: f"{what} to have the keyboard; {s.active_window()!r} is active")


def end_by_sigterm(test, v):
    os.kill(v.app.pid, signal.SIGTERM)
    test.assertEqual(v.app.wait(10), 0)


class Placement(unittest.TestCase):
    def test_the_first_note_comes_at_the_designed_place_and_is_saved_there(self):
        with xh.XSession() as s:
            v = Vorlin(s)
            [note] = v.windows
            wait_placed(s, [note], [DESIGNED], "the designed place")
            self.assertEqual(s.window_name(note), "Vorlin")
            end_by_sigterm(self, v)
            self.assertEqual(v.path.read_bytes(), note_bytes(("231,253,187,160", "")))

    def test_five_starts_keep_every_note_exactly_where_it_was(self):
        with xh.XSession() as s:
            s.home.joinpath("notes.ini").write_bytes(STORED)
            for start in range(5):
                v = Vorlin(s, count=3)
                wait_placed(s, v.notes(), PLACES, f"start {start}")
                inode = v.path.stat().st_ino
                if start % 2 == 0 and s.desktop.input:
                    s.activate(v.main_window())
                    v.path.unlink()
                    v.focus_away_and_wait_save(STORED)
                    v.app.kill()
                    v.app.wait(5)
                else:
                    end_by_sigterm(self, v)
                    self.assertNotEqual(v.path.stat().st_ino, inode, "saved at the end")
                    self.assertEqual(v.path.read_bytes(), STORED, f"start {start}")


class Focus(unittest.TestCase):
    def test_started_over_another_program_the_main_note_takes_the_typing(self):
        with xh.XSession() as s:
            require(self, s, "input", "take keys")
            for start in range(2):
                s.start_other_client()
                v = Vorlin(s, STORED if start == 0 else None, count=3)
                wait_keyboard(s, v.main_window(), f"start {start}: the main note")
                s.type_text("uusi ")
                end_by_sigterm(self, v)
                typed = STORED.replace(b"\r\neka\r\n", b"\r\nuusi eka\r\n" if start == 0
                                       else b"\r\nuusi uusi eka\r\n")
                self.assertEqual(v.path.read_bytes(), typed)


class Minimising(unittest.TestCase):
    def test_minimising_and_restoring_moves_no_note_and_keeps_a_maximised_one(self):
        with xh.XSession() as s:
            require(self, s, "minimise", "minimise a window")
            v = Vorlin(s, STORED, count=3)
            # Maximised only once the program has placed it: a place it applies afterwards
            # would end the maximised state.
            wait_placed(s, v.notes(), PLACES, "the stored places")
            main = v.main_window()
            second, third = [w for w in v.notes() if w != main]
            s.maximize(third)
            placed = {w: s.frame_geometry(w) for w in (main, second)}
            both = {"maximized_vert", "maximized_horz"}
            for _ in range(3):
                s.minimize(main)
                xh.wait_until(lambda: v.notes() == [], 5, "every note to be hidden")
                # Restored from the task bar; which note then has the focus is the window
                # manager's choice.
                s.run_tool("xdotool", "windowactivate", str(main), check=False)
                v.wait_notes(3)
                for w, frame in placed.items():
                    xh.wait_until(lambda w=w, frame=frame: s.frame_geometry(w) == frame, 5,
                                  lambda _, w=w, frame=frame: f"{w:#x} back at {frame}, "
                                  f"is at {s.frame_geometry(w)}")
                xh.wait_until(lambda: both <= s.window_state(third), 5, "still maximised")
            end_by_sigterm(self, v)
            lines = v.path.read_bytes().split(b"\r\n")
            self.assertIn(b"Text=100,120,200,170", lines)
            self.assertIn(b"Text=400,300,250,200", lines)


class Ending(unittest.TestCase):
    def test_alt_f4_asks_cancel_keeps_everything_ok_saves_and_ends(self):
        with xh.XSession() as s:
            require(self, s, "input", "take keys")
            v = Vorlin(s, STORED, count=3)
            main = v.main_window()
            further = further_note(s, v)
            for note, answer in ((main, "Escape"), (further, "Return")):
                s.activate(note)
                box = ask_with_alt_f4(s, v, note)
                wait_keyboard(s, box)
                inode = v.path.stat().st_ino
                s.key(answer)
                if answer == "Escape":
                    xh.wait_until(lambda: not s.exists(box) or not s.is_mapped(box), 5,
                                  "the question to close")
                    self.assertTrue(v.app.running)
                    self.assertEqual(len(v.notes()), 3)
                    self.assertEqual(v.path.read_bytes(), STORED)
            self.assertEqual(v.app.wait(10), 0)
            self.assertNotEqual(v.path.stat().st_ino, inode, "saved at the end")
            self.assertEqual(v.path.read_bytes(), STORED)

    def test_the_close_button_of_a_further_note_saves_all_and_ends_without_asking(self):
        with xh.XSession() as s:
            button = lambda note: close_by_button(s, note)  # noqa: E731
            cases = [("the close button", button, ())]
            if s.desktop.input:
                # Where the compositor keeps F4, Alt held is all the program sees of Alt+F4.
                cases.append(("the close button, Alt held", button, ("alt",)))
            if s.desktop.close_button:
                cases.append(("the task bar's close", s.close_from_frame, ()))
            for what, close, held in cases:
                with self.subTest(what):
                    v = Vorlin(s, STORED, count=3)
                    inode = v.path.stat().st_ino
                    if held:
                        s.hold_keys(*held)
                    try:
                        close(further_note(s, v))
                        self.assertEqual(v.app.wait(10), 0)
                    finally:
                        s.release()
                    self.assertNotEqual(v.path.stat().st_ino, inode, "saved at the end")
                    self.assertEqual(v.path.read_bytes(), STORED)


class Boxes(unittest.TestCase):
    def test_the_about_box_and_the_question_stand_in_the_middle_of_the_screen(self):
        with xh.XSession() as s:
            require(self, s, "input", "take keys")
            require(self, s, "frame_extents", "show where a frame is")
            v = Vorlin(s)
            [note] = v.windows
            wait_placed(s, [note], [DESIGNED], "the designed place")
            ax, ay, aw, ah = s.work_area()

            def off_centre(box):
                x, y, w, h = s.frame_geometry(box)
                return (2 * x + w - 2 * ax - aw, 2 * y + h - 2 * ay - ah)

            for what in ("about", "question"):
                with self.subTest(what):
                    s.activate(note)
                    if what == "about":
                        s.key("F1")
                        box = s.wait_dialog(v.app, "Information")
                    else:
                        box = ask_with_alt_f4(s, v, note)
                    # Doubled, the centre is whole: within a pixel is within two.
                    xh.wait_until(lambda: all(abs(d) <= 2 for d in off_centre(box)), 5,
                                  lambda _: f"the {what} box centred; {s.frame_geometry(box)} "
                                  f"in {(ax, ay, aw, ah)}")
                    wait_keyboard(s, box, f"the {what} box")
                    # F1 reaches the program through the X server only: the key that closes
                    # the box it opened must come the same way.
                    if what == "about":
                        s.run_tool("xdotool", "key", "Escape")
                    else:
                        s.key("Escape")
                    xh.wait_until(lambda: not s.exists(box) or not s.is_mapped(box), 5,
                                  f"the {what} box to close")
            end_by_sigterm(self, v)
            self.assertEqual(v.path.read_bytes(), note_bytes(("231,253,187,160", "")))


def close_by_button(s, note):
    """The title bar's close button: clicked for real where the desktop lets it be, else
    what it does."""
    if s.desktop.close_button:
        s.click_close_button(note)
    else:
        s.close_from_frame(note)


if __name__ == "__main__":
    unittest.main()
