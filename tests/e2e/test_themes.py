"""A note under a dark desktop theme: qt6ct's darker colour scheme, as a user of a desktop
without its own Qt theme sets one. Typed into and selected from the keyboard, the note is
measured from the screen's pixels: the contrast ratios of the accessibility guidelines'
formula of its text, its selection and its caret."""

import unittest

import xharness as xh
from vorlin_e2e import Vorlin, note_bytes, settle

QT6CT = """[Appearance]
custom_palette=true
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
"""
YELLOW = (255, 255, 0)
ENOUGH = 4.5  # the guidelines' least for text


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


class Picture:
    """The pixels of a window's client area, from a screenshot of the whole screen."""

    def __init__(self, s, wid, name):
        x, y, self.w, self.h = s.client_geometry(wid)
        shot = s.screenshot(s.dir / f"{name}.png")
        ppm = s.dir / f"{name}.ppm"
        s.run_tool("convert", str(shot), "-crop", f"{self.w}x{self.h}+{x}+{y}", "+repage",
                   "-depth", "8", f"ppm:{ppm}")
        # The header (P6, the size, the largest value) and then the pixels, three bytes each.
        self.pixels = ppm.read_bytes()[-3 * self.w * self.h:]

    def at(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.pixels[i:i + 3])

    def area(self, left, top, right, bottom):
        return [self.at(x, y) for y in range(top, bottom) for x in range(left, right)]

    def bands(self, right, background):
        """The rows with something drawn on the background left of `right`, as
        (top, bottom) runs: the lines of the text."""
        rows = [any(self.at(x, y) != background for x in range(right)) for y in range(self.h)]
        runs, top = [], None
        for y, inked in enumerate(rows + [False]):
            if inked and top is None:
                top = y
            elif not inked and top is not None:
                runs.append((top, y))
                top = None
        return runs


def commonest(pixels):
    return max(set(pixels), key=pixels.count)


def most_contrasting(pixels, against):
    return max(pixels, key=lambda p: contrast(p, against))


def ratio(what, fore, back):
    return f"{what} {fore} on {back}: {contrast(fore, back):.2f}:1"


class DarkTheme(unittest.TestCase):
    def test_the_note_stays_black_on_yellow_with_a_navy_selection(self):
        with xh.XSession() as s:
            (s.home / ".config" / "qt6ct").mkdir(parents=True)
            (s.home / ".config" / "qt6ct" / "qt6ct.conf").write_text(QT6CT)
            v = Vorlin(s, note_bytes(("231,253,187,160", "")),
                       env={"QT_QPA_PLATFORMTHEME": "qt6ct"})
            [note] = v.windows
            s.activate(note)
            # No letter reaches below the first line: its ink and the selection stay apart.
            s.type_text("Muistilehti on keltainen")
            s.key("Return")
            s.type_text("toinen rivi")
            # The last word selected, the caret at its start.
            s.key("ctrl+shift+Left")
            settle(v.app)
            shot = Picture(s, note, "selected")
            # Left of the scroll bar, which has the theme's colours.
            text_right = shot.w * 3 // 5
            yellow = commonest(shot.area(0, 0, text_right, shot.h))
            self.assertEqual(yellow, YELLOW)
            bar = commonest(shot.area(shot.w - 5, 0, shot.w, shot.h))
            # A light theme's is near white (luminance above 0.8).
            self.assertLess(luminance(bar), 0.3, f"the scroll bar {bar} in the dark theme")

            first, second = shot.bands(text_right, yellow)[:2]
            text = most_contrasting(shot.area(0, first[0], text_right, first[1]), yellow)
            self.assertGreaterEqual(contrast(text, yellow), ENOUGH, ratio("text", text, yellow))

            line = shot.area(0, second[0], text_right, second[1])
            selection = commonest([p for p in line if p != yellow])
            xs = [x for x in range(text_right)
                  if any(shot.at(x, y) == selection for y in range(*second))]
            # Two columns in from each side: the caret stands at the selection's start.
            selected = most_contrasting(shot.area(xs[0] + 2, second[0], xs[-1] - 1, second[1]),
                                        selection)
            self.assertGreaterEqual(contrast(selection, yellow), ENOUGH,
                                    ratio("selection", selection, yellow))
            self.assertGreaterEqual(contrast(selected, selection), ENOUGH,
                                    ratio("selected text", selected, selection))

            # The caret alone on a new last line: it blinks, so it is waited for.
            s.key("End", "Return")
            settle(v.app)

            def caret():
                shot = Picture(s, note, "caret")
                below = [b for b in shot.bands(text_right, yellow) if b[0] >= second[1]]
                return below and most_contrasting(
                    shot.area(0, below[0][0], text_right, below[0][1]), yellow)

            drawn = xh.wait_until(caret, 10, "the caret to be drawn on the last line")
            self.assertGreaterEqual(contrast(drawn, yellow), ENOUGH,
                                    ratio("caret", drawn, yellow))


if __name__ == "__main__":
    unittest.main()
