"""What a screen reader hears of the notes: the accessibility tree read over
AT-SPI, from the accessibility bus the session bus hands out."""

import dataclasses
import sys
import unittest
from pathlib import Path

import dbus  # Debian's python3-dbus; the bus itself comes with at-spi2-core

import desktops
import xharness as xh
from vorlin_e2e import Vorlin, note_bytes

ACCESSIBLE = "org.a11y.atspi.Accessible"


class Tree:
    """The accessibility tree of one process, as a screen reader reads it."""

    def __init__(self, session, pid):
        address = dbus.bus.BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"]).get_object(
            "org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(address)
        self.pid = pid

    def _object(self, ref):
        return self.bus.get_object(*ref, introspect=False)

    def name(self, ref):
        return str(self._object(ref).Get(ACCESSIBLE, "Name",
                                         dbus_interface="org.freedesktop.DBus.Properties"))

    def children(self, ref):
        return [(str(n), str(p)) for n, p in
                self._object(ref).GetChildren(dbus_interface=ACCESSIBLE)]

    def windows(self):
        """The program's windows; none
        while it has not joined the registry yet."""
        root = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        daemon = dbus.Interface(
            self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
            "org.freedesktop.DBus")
        for app in self.children(root):
            if daemon.GetConnectionUnixProcessID(app[0]) == self.pid:
                return self.children(app)
        return []

    def names_below(self, ref, depth=4):
        """The names of every object under ref, the few levels a text lies down."""
        names = []
        for child in self.children(ref) if depth else ():
            names += [self.name(child)] + self.names_below(child, depth - 1)
        return names


def _session():
    return xh.XSession(dataclasses.replace(desktops.desktop("openbox"), dbus=True))


class ScreenReaders(unittest.TestCase):
    def test_notes_are_named_by_number_and_first_line_as_it_changes(self):
        stored = note_bytes(("231,253,187,160", "Maito\nkahvi"),
                            ("300,120,187,160", "  Leipä   ja  voi  "))
        with _session() as s:
            v = Vorlin(s, stored, count=2, env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
            tree = Tree(s, v.app.pid)

            def names():
                # Each window, and the text inside it, by the same name.
                return sorted((tree.name(w), tree.names_below(w).count(tree.name(w)))
                              for w in tree.windows())

            def wait_names(expected):
                xh.wait_until(lambda: names() == expected, 10,
                              lambda _: f"the notes named {expected}, are {names()}")

            wait_names([("Muistilappu 1: Maito", 1), ("Muistilappu 2: Leipä ja voi", 1)])
            for w in v.notes():
                self.assertEqual(s.window_name(w), "Vorlin")

            main = v.main_window()
            s.activate(main)
            s.type_text("Osta ")
            wait_names([("Muistilappu 1: Osta Maito", 1), ("Muistilappu 2: Leipä ja voi", 1)])
            # The first line gone, the note is its number alone.
            s.key("Home", "shift+Down", "BackSpace")
            wait_names([("Muistilappu 1: kahvi", 1), ("Muistilappu 2: Leipä ja voi", 1)])
            s.key("ctrl+a", "BackSpace")
            wait_names([("Muistilappu 1", 1), ("Muistilappu 2: Leipä ja voi", 1)])
            self.assertEqual(s.window_name(main), "Vorlin")


    def test_a_menu_opened_from_the_keyboard_starts_on_its_first_item(self):
        stored = note_bytes(("231,253,187,160", "Maito"), ("300,120,187,160", "Leipä"))
        with _session() as s:
            # Listening before the program starts, as a screen reader does: the program asks
            # the registry at its start which events anyone listens for.
            listener = s.start_app([sys.executable, "-B",
                                    str(Path(__file__).with_name("focus_listener.py"))])

            def heard(line):
                return xh.wait_until(
                    lambda: line in listener.stdout_path.read_text().splitlines(), 10,
                    lambda _: f"{line!r} among the focus moves heard:\n"
                              f"{listener.stdout_path.read_text()}{listener.stderr_tail()}")

            heard("listening")
            v = Vorlin(s, stored, count=2, env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
            [second] = [w for w in v.notes() if w != v.main_window()]
            s.activate(second)
            heard("text\tMuistilappu 2: Leipä\tMuistilappu 2: Leipä")
            s.key("Menu")
            v.wait_popup_menu()
            heard("menu item\tKopioi\tMuistilapun valikko")


if __name__ == "__main__":
    unittest.main()
