"""Keys (and, for kwin, the pointer) sent into a Wayland compositor itself,
as its own keyboard and mouse would send them, so that its shortcuts and
window decorations act on them: keys sent to Xwayland with XTEST reach X
clients only. mutter takes them over its remote-desktop D-Bus interface,
kwin_wayland over its fake-input protocol (fake_input.cpp)."""

import os
import select
import subprocess
import time

from xwait import HarnessError

# name: (X keysym, evdev key code)
_KEYS = {
    "Alt_L": (0xffe9, 56), "Control_L": (0xffe3, 29), "Shift_L": (0xffe1, 42),
    "F4": (0xffc1, 62), "Return": (0xff0d, 28), "Escape": (0xff1b, 1),
}
_ALIASES = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}
BTN_LEFT = 0x110
_FAR = 100000.0  # past any screen's corner
ANSWER_TIMEOUT = 10.0


def _names(combos):
    return [_ALIASES.get(part.lower(), part) for combo in combos for part in combo.split("+")]


def key_names(combos):
    """The keys of xdotool-style combinations ('alt+F4', 'Escape'), in the
    order they are pressed."""
    names = _names(combos)
    for name in names:
        if name not in _KEYS:
            raise HarnessError(f"no key {name!r} for the compositor; known: "
                               f"{', '.join(list(_ALIASES) + list(_KEYS))}")
    return names


def known(combos):
    """Whether every key of the combinations has a route here."""
    return all(name in _KEYS for name in _names(combos))


def fake_input_bin():
    path = os.environ.get("FAKE_INPUT_BIN")
    if not path or not os.access(path, os.X_OK):
        # A session that cannot start fails.
        raise HarnessError("FAKE_INPUT_BIN does not name the built fake_input, which kwin's "
                           "session needs for its keys")
    return os.path.abspath(path)


def fake_input_desktop_file(path):
    """The desktop file through which kwin offers its fake-input protocol to
    fake_input; returns it as (path in HOME, text)."""
    return (".local/share/applications/vorlin-e2e-fake-input.desktop",
            "[Desktop Entry]\nType=Application\nName=Vorlin e2e input\n"
            f"Exec={path}\nNoDisplay=true\n"
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")


class MutterInput:
    """A remote-desktop session of mutter's, kept for the whole desktop
    session: mutter ends it when its caller's bus connection goes."""

    def __init__(self, env, logs):
        import dbus  # Debian's python3-dbus, beside python3-xlib
        self._bus = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])
        name = "org.gnome.Mutter.RemoteDesktop"
        try:
            desktop = dbus.Interface(self._bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop"),
                                     name)
            path = desktop.CreateSession()
            self._session = dbus.Interface(self._bus.get_object(name, path), f"{name}.Session")
            self._session.Start()
        except dbus.DBusException as e:
            raise HarnessError(f"mutter's remote-desktop session did not start: {e}") from None
        self._dbus = dbus

    def key(self, name, down):
        self._session.NotifyKeyboardKeysym(self._dbus.UInt32(_KEYS[name][0]),
                                           self._dbus.Boolean(down))

    def move(self, x, y):
        # A point of the screen needs a screen-cast stream; without one the
        # pointer moves only by steps, so it is pushed into the top left
        # corner first, where the screen stops it.
        for dx, dy in ((-_FAR, -_FAR), (x, y)):
            self._session.NotifyPointerMotionRelative(self._dbus.Double(dx),
                                                      self._dbus.Double(dy))

    def button(self, down):
        self._session.NotifyPointerButton(self._dbus.Int32(BTN_LEFT), self._dbus.Boolean(down))

    def close(self):
        try:
            self._session.Stop()
        except self._dbus.DBusException:
            pass  # mutter has gone already
        self._bus.close()


class KwinInput:
    """fake_input, run in the session, answering each command once kwin has
    handled it."""

    def __init__(self, env, logs):
        with open(logs / "fake_input.stderr", "wb") as err:
            self._proc = subprocess.Popen([fake_input_bin()], env=env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=err)
        self._pending = b""
        self._expect("ready")

    def _expect(self, word):
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._proc.stdout], [], [], left)[0]:
                raise HarnessError(f"fake_input did not answer {word!r} in "
                                   f"{ANSWER_TIMEOUT:g} s")
            chunk = os.read(self._proc.stdout.fileno(), 4096)
            if not chunk:
                raise HarnessError(f"fake_input ended ({self._proc.wait()}) without "
                                   f"{word!r}: {self._pending.decode(errors='replace')}")
            self._pending += chunk
        line, _, self._pending = self._pending.partition(b"\n")
        if line.decode() != word:
            raise HarnessError(f"fake_input said {line.decode(errors='replace')!r}, "
                               f"not {word!r}")

    def _send(self, *words):
        self._proc.stdin.write((" ".join(map(str, words)) + "\n").encode())
        self._proc.stdin.flush()
        self._expect("ok")

    def key(self, name, down):
        self._send("key", _KEYS[name][1], int(down))

    def move(self, x, y):
        self._send("move", x, y)

    def button(self, down):
        self._send("button", BTN_LEFT, int(down))

    def close(self):
        self._proc.stdin.close()
        try:
            self._proc.wait(5)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait()
        self._proc.stdout.close()


ROUTES = {"mutter": MutterInput, "kwin": KwinInput}
