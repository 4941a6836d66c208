"""Notes on high-DPI screens, Qt's scale set by QT_SCALE_FACTOR or by the X resource Xft.dpi:
the notes file holds X pixels, so notes come back exactly where they were, start after start,
and their text is drawn scaled."""

import unittest

import xharness as xh
from vorlin_e2e import Vorlin, note_bytes, settle

# Odd places and sizes, which no scale below divides: on its own, Qt reaches only two X pixels in
# three at 1.5 and has sizes rounded to its own pixels. The last note is anchored to the
# bottom-right corner. None overlaps another, so that each shows all of its text.
NOTES = note_bytes(("231,353,187,172", "eka"), ("101,77,333,221", "Hg\nHg\nHg"),
                   ("-1180,-1124,187,172", "kolmas"))
FREE = [(231, 353, 187, 172), (101, 77, 333, 221)]
ANCHORED = (1100, 900, 187, 172)
MEASURED = FREE[1]  # not the main note, whose caret blinks

# name, environment, X resources, Qt's scale
SCALES = [
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None, 2.0),
    ("QT_SCALE_FACTOR=1.5", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5),
    # Qt 6 takes its scale from the font resolution the X resources give: 192/96.
    ("Xft.dpi: 192", {}, "Xft.dpi: 192\n", 2.0),
]
CYCLES = 5


def wait_at_stored_places(s, v, when):
    # Qt gives a screen's size only in its own pixels, rounded: a screen 1024 high is 683 at
    # 1.5, which is 1025 again. A note anchored to the bottom edge may stand a pixel lower.
    def placed():
        frames = [s.frame_geometry(w) for w in v.notes()]
        anchored = [f for f in frames if f not in FREE]
        return (len(frames) == 3 and len(anchored) == 1
                and all(abs(a - b) <= 1 for a, b in zip(anchored[0], ANCHORED)))

    xh.wait_until(placed, 5, lambda _: f"notes at {FREE} and {ANCHORED} {when}; they are at "
                                       f"{[s.frame_geometry(w) for w in v.notes()]}")


def text_height(s, v):
    """How tall the measured note's text is drawn, in X pixels: the ink in a screenshot of the
    left of its client area, away from the scroll bar, in black and white."""
    settle(v.app)
    [note] = [w for w in v.notes() if s.frame_geometry(w) == MEASURED]
    x, y, w, h = s.client_geometry(note)
    shot = s.screenshot(s.dir / "text.png")
    box = s.run_tool("convert", str(shot), "-crop", f"{w * 3 // 5}x{h}+{x}+{y}", "+repage",
                     "-colorspace", "Gray", "-threshold", "50%", "-bordercolor", "white",
                     "-border", "1", "-format", "%@", "info:")
    return int(box.split("x")[1].split("+")[0])


class HighDpi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with xh.XSession() as s:
            cls.unscaled = text_height(s, Vorlin(s, NOTES, count=3))

    def test_notes_come_back_exactly_and_their_text_is_drawn_scaled(self):
        for name, env, resources, scale in SCALES:
            with self.subTest(name), xh.XSession() as s:
                if resources:
                    (s.dir / "resources").write_text(resources)
                    s.run_tool("xrdb", "-nocpp", "-merge", str(s.dir / "resources"))
                for cycle in range(1, CYCLES + 1):
                    v = Vorlin(s, NOTES if cycle == 1 else None, count=3, env=env)
                    wait_at_stored_places(s, v, f"at start {cycle}")
                    if cycle == 1:
                        self.assertAlmostEqual(text_height(s, v) / self.unscaled, scale,
                                               delta=scale / 10)
                        # Minimised, the program hides its further notes and shows them again.
                        main = v.main_window()
                        s.minimize(main)
                        xh.wait_until(lambda: v.notes() == [], 5, "every note to be hidden")
                        s.activate(main)
                        wait_at_stored_places(s, v, "minimised and restored")
                    s.close_from_frame(v.main_window())
                    self.assertEqual(v.app.wait(10), 0)
                    self.assertEqual(v.path.read_bytes(), NOTES, f"cycle {cycle}")


if __name__ == "__main__":
    unittest.main()
