"""Notes on several monitors: each comes back on its own monitor at its own place, start after
start, and one near the right or bottom edge of the whole desktop stays anchored to it. A note
whose monitor is gone comes back whole on the one that is left, and a monitor plugged in while
the program runs counts at once."""

import unittest

import xharness as xh
from vorlin_e2e import Vorlin, note_bytes, settle

SIDE_BY_SIDE = ("L 1280x1024+0+0", "R 1280x1024+1280+0")

SIDE_BY_SIDE_NOTES = [((231, 353, 200, 150), "231,353,200,150"),
                      ((1500, 200, 200, 150), "1500,200,200,150"),
                      ((2300, 800, 200, 150), "-1260,-1224,200,150")]
# The main note, the first, on the primary monitor.
RIGHT_FIRST = [SIDE_BY_SIDE_NOTES[i] for i in (1, 0, 2)]

# name, monitors, notes: (the frame on the screen, the placement the notes file holds), the
# program's environment. The last note of each stands near the desktop's right and bottom edges.
LAYOUTS = [
    ("side by side, the primary on the left", ("*" + SIDE_BY_SIDE[0], SIDE_BY_SIDE[1]),
     SIDE_BY_SIDE_NOTES, {}),
    ("side by side, the primary on the right", (SIDE_BY_SIDE[0], "*" + SIDE_BY_SIDE[1]),
     RIGHT_FIRST, {}),
    # Qt's pixels at 1.75 are no whole number of X pixels, and its screens' corners are where
    # the X server has them: the right monitor's pixels count from 1280, not from 0.
    ("side by side, the primary on the right, at 1.75", (SIDE_BY_SIDE[0], "*" + SIDE_BY_SIDE[1]),
     RIGHT_FIRST, {"QT_SCALE_FACTOR": "1.75"}),
    # The desktop is 3200x1080; the first note's bottom is near that of the taller monitor.
    ("1920x1080 beside 1280x1024", ("*A 1920x1080+0+0", "B 1280x1024+1920+0"),
     [((100, 900, 200, 150), "100,-1180,200,150"), ((2200, 300, 200, 150), "2200,300,200,150"),
      ((3000, 850, 200, 150), "-1200,-1230,200,150")], {}),
    ("stacked", ("*T 1280x1024+0+0", "B 1280x1024+0+1024"),
     [((300, 200, 200, 150), "300,200,200,150"), ((300, 1400, 200, 150), "300,1400,200,150"),
      ((1000, 1800, 200, 150), "-1280,-1248,200,150")], {}),
]
CYCLES = 3


def stored(notes):
    return note_bytes(*((text, f"huomio {n}") for n, (_, text) in enumerate(notes, 1)))


def run_cycles(test, s, notes, first_file, cycles, when, env=None):
    """Starts the program `cycles` times, on `first_file` first: each time every note is at its
    frame, and the file it saves at the end holds the notes' placements."""
    frames = sorted(frame for frame, _ in notes)
    for cycle in range(1, cycles + 1):
        v = Vorlin(s, first_file if cycle == 1 else None, count=len(notes), env=env)
        xh.wait_until(lambda: sorted(s.frame_geometry(w) for w in v.notes()) == frames, 5,
                      lambda _: f"notes at {frames} at start {cycle} {when}; they are at "
                                f"{sorted(s.frame_geometry(w) for w in v.notes())}")
        s.close_from_frame(v.main_window())
        test.assertEqual(v.app.wait(10), 0)
        test.assertEqual(v.path.read_bytes(), stored(notes), f"start {cycle} {when}")


class SeveralMonitors(unittest.TestCase):
    def test_notes_come_back_on_their_own_monitor(self):
        for name, monitors, notes, env in LAYOUTS:
            with self.subTest(name), xh.XSession(monitors=monitors) as s:
                run_cycles(self, s, notes, stored(notes), CYCLES, name, env)

    def test_a_note_whose_monitor_is_gone_comes_back_whole_on_the_one_left(self):
        _, monitors, notes, _ = LAYOUTS[0]
        with xh.XSession(monitors=monitors) as s:
            run_cycles(self, s, notes, stored(notes), 1, "on two monitors")
            saved = (s.home / "notes.ini").read_bytes()
        # On the left monitor alone, the note of the right one is pulled in whole; the anchored
        # one keeps to the right and bottom edges.
        left = [notes[0], ((1080, 200, 200, 150), "-1200,200,200,150"),
                ((1020, 800, 200, 150), "-1260,-1224,200,150")]
        with xh.XSession() as s:
            run_cycles(self, s, left, saved, CYCLES - 1, "on one monitor")

    def test_a_monitor_plugged_in_while_the_program_runs_counts_from_then_on(self):
        _, monitors, notes, _ = LAYOUTS[0]
        with xh.XSession(monitors=monitors) as s:
            s.change_monitors(monitors[:1])
            v = Vorlin(s, stored(notes[:1]))
            s.change_monitors(monitors)
            settle(v.app)  # Qt has seen the new monitor
            s.move_resize(v.main_window(), 1500, 200)
            s.close_from_frame(v.main_window())
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes(("1500,200,200,150", "huomio 1")))


if __name__ == "__main__":
    unittest.main()
