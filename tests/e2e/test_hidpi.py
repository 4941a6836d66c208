"""Notes on high-DPI screens, Qt's scale set by QT_SCALE_FACTOR or by the X resource Xft.dpi:
the notes file holds X pixels, so notes come back exactly where they were, start after start,
and their text is drawn scaled."""

import unittest

import xharness as xh
from vorlin_e2e import Vorlin, note_bytes, settle

# Odd places and sizes, which no scale below divides: on its own, Qt reaches only two X pixels in
# three at 1.5 and has sizes rounded to its own pixels. Each note is above the smallest size a
# note has at 3. The third note is anchored to the bottom-right corner; the last one, stored
# unanchored near that corner, is saved anchored. None overlaps another, so that each shows all
# of its text.
STORED = [("231,353,211,254", "eka"), ("101,77,333,254", "Hg\nHg\nHg"),
          ("-1215,-1271,211,254", "kolmas"), ("850,740,211,254", "neljäs")]
NOTES = note_bytes(*STORED)
SAVED = note_bytes(*STORED[:3], ("-1430,-1284,211,254", STORED[3][1]))
FREE = [(231, 353, 211, 254), (101, 77, 333, 254)]
PLACED = sorted(FREE + [(1065, 753, 211, 254), (850, 740, 211, 254)])
MEASURED = FREE[1]  # not the main note, whose caret blinks

# name, environment, X resources, Qt's scale, starts. Qt's own rounding of the screen's size
# in its pixels is a pixel off at 1.5, 1.75 and 3 (1280x1024 is 1280x1025, 1279x1024 and
# 1281x1023 again). The scales measured before get more starts than those added since.
SCALES = [
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None, 2.0, 5),
    ("QT_SCALE_FACTOR=1.5", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5, 5),
    # Qt 6 takes its scale from the font resolution the X resources give: 192/96.
    ("Xft.dpi: 192", {}, "Xft.dpi: 192\n", 2.0, 5),
    ("QT_SCALE_FACTOR=1.25", {"QT_SCALE_FACTOR": "1.25"}, None, 1.25, 2),
    ("QT_SCALE_FACTOR=1.75", {"QT_SCALE_FACTOR": "1.75"}, None, 1.75, 2),
    ("QT_SCALE_FACTOR=3", {"QT_SCALE_FACTOR": "3"}, None, 3.0, 2),
]


def wait_at_stored_places(s, v, when):
    xh.wait_until(lambda: sorted(s.frame_geometry(w) for w in v.notes()) == PLACED, 5,
                  lambda _: f"notes at {PLACED} {when}; they are at "
                            f"{sorted(s.frame_geometry(w) for w in v.notes())}")


def text_height(s, v):
    """How tall the measured note's text is drawn, in X pixels: the ink in a screenshot of the
    left of its client area, away from the scroll bar, in black and white. Its last rows are
    left out: a window whose height is no whole number of Qt's pixels (229 X pixels at 3) may get
    its last X pixel row unpainted, black."""
    settle(v.app)
    [note] = [w for w in v.notes() if s.frame_geometry(w) == MEASURED]
    x, y, w, h = s.client_geometry(note)
    shot = s.screenshot(s.dir / "text.png")
    box = s.run_tool("convert", str(shot), "-crop", f"{w * 3 // 5}x{h - 3}+{x}+{y}", "+repage",
                     "-colorspace", "Gray", "-threshold", "50%", "-bordercolor", "white",
                     "-border", "1", "-format", "%@", "info:")
    return int(box.split("x")[1].split("+")[0])


class HighDpi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with xh.XSession() as s:
            cls.unscaled = text_height(s, Vorlin(s, NOTES, count=len(STORED)))

    def test_notes_come_back_exactly_and_their_text_is_drawn_scaled(self):
        for name, env, resources, scale, cycles in SCALES:
            with self.subTest(name), xh.XSession() as s:
                if resources:
                    (s.dir / "resources").write_text(resources)
                    s.run_tool("xrdb", "-nocpp", "-merge", str(s.dir / "resources"))
                for cycle in range(1, cycles + 1):
                    v = Vorlin(s, NOTES if cycle == 1 else None, count=len(STORED), env=env)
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
                    self.assertEqual(v.path.read_bytes(), SAVED, f"cycle {cycle}")


if __name__ == "__main__":
    unittest.main()
