"""End-to-end harness: drives real X programs under a private desktop.

A test opens its own session, starts the program under test in it, then
looks at and works the windows the way a person would, through the window
manager::

    import unittest
    import xharness as xh

    class Notes(unittest.TestCase):
        def test_text_is_saved_when_focus_goes_to_another_program(self):
            binary = xh.vorlin_bin()          # SkipTest when VORLIN_BIN is unset
            with xh.XSession() as s:
                app = s.start_app([binary])
                [note] = s.wait_windows(app, 1)
                s.activate(note)
                s.type_text("Maito")
                s.start_other_client()        # the program loses the focus
                xh.wait_file_bytes(s.home / "<notes file>", lambda b: b"Maito" in b)
                s.close_from_frame(note)      # the title bar's close button
                self.assertEqual(app.wait(5), 0)

The desktop is Xvfb with one of the X window managers of desktops.py, or
a Wayland compositor (weston, mutter, kwin_wayland) with its Xwayland:
XSession(wm="kwin_x11"); without wm, $VORLIN_E2E_WM, else openbox. Its screen
is one 1280x1024 monitor, or several:
XSession(monitors=("*L 1280x1024+0+0", "R 1280x1024+1280+0")), and
s.change_monitors(...) plugs them in or out. s.desktop tells what the one in
use can do; a helper asked for what it cannot do raises NotOnThisDesktop, a
SkipTest. A window manager that does not start, or never manages a window,
fails the test with its output.

VORLIN_BIN holds the path of the program under test. Every session has its
own display, its own HOME (an empty temporary folder), no SESSION_MANAGER,
and a D-Bus session bus of its own only where the window manager needs one
(the programs started in the session then share it). Whatever a session
started, the program included, is killed when the `with` block ends, also
when the test failed; after a failure the session folder (program output, a
screenshot) is kept and its path printed.

Window ids are ints. Every helper taking a pid also takes an App. Failures
raise HarnessError, an AssertionError, so unittest reports them as failures
with a message saying what was awaited and what was last seen.

Windows are read over the X protocol (xdisplay.py). Keys, clicks,
activation and minimising go through xdotool, as a user's would; keyboard
auto-repeat is off, so a key held down never repeats. The keymap is US with
keys added for äöå; type_text adds a key for any other character it needs
before typing it.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from collections import namedtuple
from pathlib import Path

import compositor_input
import desktops
from desktops import write_openbox_config
from xdisplay import Display
from xprocs import kill_group, stop_groups
from xstartup import RunningDesktop
from xwindows import WindowReading
from xwait import HarnessError, wait_until

# What the tests of the offscreen layer share with these: finding the program, watching it.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "shared"))
from program_state import vorlin_bin, wait_quiet  # noqa: E402,F401

SCREEN = (1280, 1024)
FINNISH_LETTERS = "äöå"
SOURCE_PAGER = 2  # EWMH source indication: window managers obey a pager at once
CLOSE_BUTTON_INSET = 18  # from a frame's right edge to the middle of its close button
CLOSE_BUTTON_ASIDE = 6  # still on the button


class Monitor(namedtuple("Monitor", "name primary x y w h")):
    """A RandR monitor of the session's screen."""

    @classmethod
    def parse(cls, text):
        m = re.fullmatch(r"(\*?)(\w+) (\d+)x(\d+)\+(\d+)\+(\d+)", text)
        if m is None:
            raise ValueError(f"a monitor is '[*]NAME WxH+X+Y', not {text!r}")
        star, name, w, h, x, y = m.groups()
        return cls(name, bool(star), int(x), int(y), int(w), int(h))

    @property
    def xrandr_name(self):
        return ("*" if self.primary else "") + self.name

    @property
    def xrandr_geometry(self):
        # Its size in millimetres as well: 96 dots an inch.
        return f"{self.w}/{_mm(self.w)}x{self.h}/{_mm(self.h)}+{self.x}+{self.y}"


def _mm(pixels):
    return round(pixels * 25.4 / 96)


def bounding_box(monitors):
    """(w, h) of the screen that spans the monitors from its corner at 0,0."""
    return max(m.x + m.w for m in monitors), max(m.y + m.h for m in monitors)


class NotOnThisDesktop(unittest.SkipTest):
    """The session's desktop cannot do what a helper was asked to."""


def wait_file_bytes(path, expected, timeout=5.0):
    """Waits until the file's bytes equal `expected` (bytes) or satisfy it (a
    callable taking the bytes); a missing file never does. Returns the bytes."""
    path = Path(path)
    check = expected if callable(expected) else (lambda data: data == expected)
    last = [None]

    def probe():
        try:
            last[0] = path.read_bytes()
        except FileNotFoundError:
            last[0] = None
            return False
        return check(last[0])

    def describe(_):
        held = "nothing (missing)" if last[0] is None else _clip(last[0])
        want = "matching bytes" if callable(expected) else _clip(expected)
        return f"{path} to hold {want}; it holds {held}"

    wait_until(probe, timeout, describe)
    return last[0]


def _clip(data, limit=600):
    return repr(data) if len(data) <= limit else repr(data[:limit]) + "..."


class App:
    """A program started in a session; its output goes to files."""

    def __init__(self, argv, proc, stdout_path, stderr_path):
        self.argv = list(argv)
        self.proc = proc
        self.pid = proc.pid
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=10.0):
        """The exit code (negative: killed by that signal)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.argv[0]} (pid {self.pid}) still running after "
                               f"{timeout:g} s; stderr ends with:\n"
                               f"{self.stderr_tail()}") from None

    def terminate(self):
        kill_group(self.pid, signal.SIGTERM)

    def kill(self):
        kill_group(self.pid, signal.SIGKILL)

    def stdout_text(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr_text(self):
        return self.stderr_path.read_text(errors="replace")

    def stderr_tail(self, limit=2000):
        return self.stderr_text()[-limit:] or "(empty)"

    def status(self):
        code = self.proc.poll()
        return "running" if code is None else f"exited with {code}"


# --- the session ------------------------------------------------------------

class XSession(WindowReading):
    """Own desktop; see the module docstring.

    wm: a name from desktops.DESKTOPS, or a desktops.Desktop; None:
    $VORLIN_E2E_WM, else openbox.
    openbox_config: an rc.xml for openbox --config-file.
    alt_f4_to_app: write and use a config that leaves Alt+F4 to the client
    (openbox only).
    keep_on_failure: when the `with` block ends with an exception, keep the
    session folder and print what the programs said.
    monitors: the monitor layout, as "[*]NAME WxH+X+Y" strings ('*' marks the
    primary one): the screen spans them all, and each is a RandR monitor of
    its own. None: one monitor, the screen of `screen` (w, h).
    """

    def __init__(self, wm=None, openbox_config=None, alt_f4_to_app=False,
                 keep_on_failure=True, screen=SCREEN, monitors=None):
        self.desktop = desktops.desktop(wm)
        if (openbox_config or alt_f4_to_app) and self.desktop.name != "openbox":
            raise NotOnThisDesktop(f"a window manager config is for openbox only, "
                                   f"not {self.desktop.name}")
        self.openbox_config = openbox_config
        self.alt_f4_to_app = alt_f4_to_app
        self.keep_on_failure = keep_on_failure
        self.monitors = [Monitor.parse(m) for m in monitors or ()]
        if self.monitors and self.desktop.wayland:
            raise NotOnThisDesktop(f"{self.desktop.name} makes its own screen")
        self.screen = bounding_box(self.monitors) if self.monitors else screen
        self.display = None
        self.env = None
        self.apps = []
        self.running = None
        self._held = []
        self._last_click = None
        self._counter = 0
        self._closed = False
        self.dir = Path(tempfile.mkdtemp(prefix="vorlin-e2e-"))
        self.home = self.dir / "home"
        self.logs = self.dir / "logs"

    # -- life cycle

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(failed=exc_type is not None)
        return False

    def _start(self):
        self.home.mkdir()
        self.logs.mkdir()
        runtime = self.dir / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ)
        # What the calling shell points at would let the program reach past
        # its private HOME and display.
        for name in ("SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_STATE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                     "XAUTHORITY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        # The program is an X client on every desktop, Xwayland's included.
        env.update(HOME=str(self.home), XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
        self.env = env
        config = self.openbox_config
        if config is None and self.alt_f4_to_app:
            config = write_openbox_config(self.dir / "openbox-rc.xml")
        self.running = RunningDesktop(
            self, self.desktop, [] if config is None else ["--config-file", str(config)])
        self.env.update(self.running.start(self._prepare_display))
        self.running.wait_ready()
        # Again, for a window manager that set the keyboard up its own way
        # as it started; what is in place already stays untouched.
        self._prepare_keyboard()

    def _prepare_display(self, display):
        self.display = self.env["DISPLAY"] = display
        # Before the window manager starts, which reads them once. The screen's one output
        # goes to the first monitor; the others show no output's picture.
        for i, m in enumerate(self.monitors):
            self.run_tool("xrandr", "--setmonitor", m.xrandr_name, m.xrandr_geometry,
                          "screen" if i == 0 else "none")
        if self.desktop.input:
            # The keymap follows the keyboard that typed last; once xdotool's
            # has typed, ours is the one changed, and no window manager sees
            # the keymap change under its first key.
            self.run_tool("xdotool", "key", "Shift_L")
        self._prepare_keyboard()

    def _prepare_keyboard(self):
        with self._xconn() as d:
            # The program then starts with keys for Finnish letters in its
            # keymap, as on a Finnish keyboard.
            d.bind_chars(FINNISH_LETTERS)
            d.autorepeat_off()

    def change_monitors(self, monitors):
        """Changes the monitor layout while the session runs, as plugging monitors in or out
        would: the screen is resized to span the new ones (at most the size it started with).
        The screen's output is turned off for it: Xvfb has only the one mode it started in."""
        if self.desktop.wayland:
            raise NotOnThisDesktop(f"{self.desktop.name} makes its own screen")
        new = [Monitor.parse(m) for m in monitors]
        for m in self.monitors:
            self.run_tool("xrandr", "--delmonitor", m.name)
        w, h = bounding_box(new)
        self.run_tool("xrandr", "--output", "screen", "--off", "--fb", f"{w}x{h}")
        for m in new:
            self.run_tool("xrandr", "--setmonitor", m.xrandr_name, m.xrandr_geometry, "none")
        self.monitors, self.screen = new, (w, h)

    @property
    def server(self):
        """The X server's process: Xvfb, or the compositor for Xwayland."""
        return self.running and self.running.server

    @property
    def wm(self):
        """The window manager's process (the compositor's own for Xwayland)."""
        return self.running and self.running.wm

    def processes(self):
        """Every process the desktop runs on, programs excluded."""
        return self.running.processes() if self.running else []

    def wm_sync(self):
        """Returns once the window manager has dealt with every request sent
        before.

        openbox reports a change in steps (the state first, then geometry
        and frame extents); reading in between gave a maximised window's
        new size with the old frame.
        """
        with self._xconn() as d:
            self.running.round_trip(d)

    def popen(self, argv, label, cwd=None, env=None):
        """Starts argv in a process group of its own, its output in the logs."""
        with open(self.logs / f"{label}.stdout", "wb") as out, \
                open(self.logs / f"{label}.stderr", "wb") as err:
            return subprocess.Popen(argv, cwd=cwd, env=env or self.env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    start_new_session=True)

    def close(self, failed=False):
        """Kills everything the session started. `with` calls it."""
        if self._closed:
            return
        self._closed = True
        keep = failed and self.keep_on_failure
        if keep and self.display is not None:
            self._report_failure()
        if self.desktop.input and self.wm is not None and self.wm.poll() is None:
            self.release_keys()
        stop_groups([a.proc for a in reversed(self.apps)], 2)
        if self.running:
            self.running.stop()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _report_failure(self):
        lines = [f"\n--- e2e session {self.display} ({self.desktop.name}) failed; "
                 f"kept {self.dir}"]
        try:
            lines.append(f"screenshot: {self.screenshot(self.dir / 'failure.png')}")
        except Exception as e:  # diagnostics must not hide the real failure
            lines.append(f"no screenshot: {e}")
        for app in self.apps:
            lines.append(f"$ {' '.join(app.argv)}: {app.status()}; stderr:\n"
                         f"{app.stderr_tail()}")
        if self.running:
            lines.append(f"{self.desktop.name} said:\n{self.running.wm_output()}")
        print("\n".join(lines), file=sys.stderr)

    # -- programs

    def start_app(self, argv, cwd=None, env=None):
        """Starts argv in its own process group, in HOME unless cwd is given.
        env entries override the session's; a None value removes one."""
        child_env = dict(self.env)
        for name, value in (env or {}).items():
            if value is None:
                child_env.pop(name, None)
            else:
                child_env[name] = value
        self._counter += 1
        label = f"{self._counter:02d}-{Path(argv[0]).name}"
        proc = self.popen(list(argv), label, cwd=cwd or self.home, env=child_env)
        app = App(argv, proc, self.logs / f"{label}.stdout", self.logs / f"{label}.stderr")
        self.apps.append(app)
        return app

    def run_tool(self, *argv, check=True):
        """Runs an X tool (xprop, xdotool, ...) on this display; its stdout."""
        r = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True)
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({r.returncode}): "
                               f"{r.stderr.decode(errors='replace').strip()}")
        return r.stdout.decode(errors="replace")

    def _xconn(self):
        return Display(self.display)

    def screenshot(self, path):
        """Writes the whole screen to path as a PNG; returns the path.
        Xwayland's root window holds no picture: weston takes it; under
        mutter and kwin_wayland, it is put together from the X windows."""
        if self.desktop.wayland and self.desktop.keys_into:
            self._compose_screenshot(path)
        elif self.desktop.wayland:
            with tempfile.TemporaryDirectory(dir=self.dir) as folder:
                subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                shots = list(Path(folder).glob("*.png"))
                if not shots:
                    raise HarnessError("weston-screenshooter wrote no picture")
                shutil.move(shots[0], path)
        else:
            # PNG24: ImageMagick would write a black screen as a one-bit
            # grey picture.
            self.run_tool("import", "-silent", "-window", "root", f"PNG24:{path}")
        return Path(path)

    def _compose_screenshot(self, path):
        # The top-level windows, bottom first, each at its place on a black screen.
        with self._xconn() as d:
            tops = [(w, d.origin(w)) for w in d.tree(d.root)[1] if d.viewable(w)]
        w, h = self.screen
        argv = ["convert", "-size", f"{w}x{h}", "xc:black"]
        with tempfile.TemporaryDirectory(dir=self.dir) as folder:
            for i, (wid, (x, y)) in enumerate(tops):
                shot = Path(folder) / f"{i}.png"
                r = subprocess.run(["import", "-silent", "-window", str(wid), f"PNG24:{shot}"],
                                   env=self.env, stdin=subprocess.DEVNULL, capture_output=True)
                if r.returncode == 0:  # a window may go meanwhile
                    argv += [str(shot), "-geometry", f"{x:+d}{y:+d}", "-composite"]
            self.run_tool(*argv, f"PNG24:{path}")

    # -- acting on windows

    def _require(self, ability, what):
        if not getattr(self.desktop, ability):
            raise NotOnThisDesktop(f"{self.desktop.name} cannot {what}")

    def key(self, *keys, window=None):
        """Presses keys ('ctrl+n', 'Return', 'alt+F4') in the focused window;
        with window, activates that one first.

        Keys never go through xdotool --window: for a key that closes that
        window, xdotool fails with BadWindow and leaves the key held down.
        """
        self._require("input", "take keys")
        if window is not None:
            self.activate(window)
        route = self.running.input
        if route is not None and compositor_input.known(keys):
            self._press(keys)
            self._lift(keys)
        else:
            self.run_tool("xdotool", "key", *keys)

    def type_text(self, text, window=None, delay_ms=5):
        self._require("input", "take keys")
        if window is not None:
            self.activate(window)
        if any(ord(ch) >= 0x80 for ch in text):
            with self._xconn() as d:
                d.bind_chars(text)
        self.run_tool("xdotool", "type", "--delay", str(delay_ms), "--", text)

    def hold_keys(self, *keys):
        """Presses keys ('alt+F4', or 'Alt_L', 'F4') and keeps them down
        until release(): a test can see what the program does while they
        are held. The session has no auto-repeat, so a held key is pressed
        once. In a compositor with a route for keys (desktops.py keys_into)
        they go through the compositor, as a keyboard's do, and its
        shortcuts (Alt+F4) act on them."""
        self._require("input", "take keys")
        if self.running.input is None:
            self.run_tool("xdotool", "keydown", *keys)
        else:
            self._press(keys)
        self._held.extend(keys)

    def release(self, *keys):
        """Lets go of keys; without any, of every key hold_keys holds."""
        keys = keys or tuple(reversed(self._held))
        if keys:
            if self.running.input is None:
                self.run_tool("xdotool", "keyup", *keys)
            else:
                self._lift(keys)
        for k in keys:
            if k in self._held:
                self._held.remove(k)

    def _press(self, keys):
        route = self.running.input
        names = compositor_input.key_names(keys)
        for name in names[:-1]:
            # A hand presses the keys one after the other: the compositor
            # would have acted on the last before Xwayland, on another
            # connection, had heard of the first. NOTE: mutter hands
            # Xwayland the keyboard a moment after it named an X window
            # active, and a key pressed before goes nowhere; so it is let go
            # and pressed again until Xwayland has it down.
            pressed = [None]
            interval = [0.05]

            def down(name=name):
                if self.key_down(name):
                    return True
                if pressed[0] is not None and time.monotonic() - pressed[0] < interval[0]:
                    return False
                if pressed[0] is not None:
                    route.key(name, False)
                    interval[0] = min(2 * interval[0], 1.0)
                route.key(name, True)
                pressed[0] = time.monotonic()
                return False

            wait_until(down, 5, f"Xwayland to have {name} down")
        route.key(names[-1], True)

    def _lift(self, keys):
        route = self.running.input
        names = compositor_input.key_names(keys)
        for name in reversed(names):
            route.key(name, False)
        wait_until(lambda: not any(self.key_down(n) for n in names), 5,
                   f"Xwayland to have {', '.join(names)} up")

    def key_down(self, key_name):
        """Whether the X server has the key ('F4', 'Alt_L') down."""
        with self._xconn() as d:
            return d.key_down(key_name)

    def key_repeat(self):
        """Whether the X server repeats a key held down; the session turns
        that off."""
        with self._xconn() as d:
            return d.autorepeat()

    def release_keys(self):
        # A key left down reaches whatever gets the focus next.
        if self.running.input is not None:
            self.release()
        self.run_tool("xdotool", "keyup", *reversed(self._held), "Return", "Escape",
                      "Alt_L", "Control_L", "Shift_L", check=False)
        self._held.clear()

    def click(self, x, y, button=1):
        """Clicks at (x, y) of the screen; a compositor with a pointer of
        its own (desktops.py close_button) gets the left button's click
        itself, as from a user's mouse."""
        self._require("input", "take clicks")
        if self.desktop.close_button and button == 1:
            self._compositor_click(x, y)
        else:
            self.run_tool("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def activate(self, wid, timeout=5.0):
        """Asks the window manager to activate wid, restoring it when
        minimised, and waits until it is the active window (xdotool's --sync
        polls too slowly). Where the window manager lets that pass (fluxbox
        sets the focus with the time of the last event it saw, which the
        server refuses when the focus moved later), a click on the title bar
        does it, as a user would."""
        self._require("input", "activate a window: it has no seat to focus")
        self.run_tool("xdotool", "windowactivate", str(wid), check=False)
        try:
            wait_until(lambda: self.active_window() == wid, min(timeout, 1.0))
        except HarnessError:
            x, y, w, _ = self.client_geometry(wid)
            self.click(x + w // 2, y - max(self.frame_extents(wid)[2] // 2, 1))
        wait_until(lambda: self.active_window() == wid, timeout,
                   lambda _: f"window {wid:#x} to become active "
                             f"(active: {self.active_window()!r})")

    def minimize(self, wid, timeout=5.0):
        """Minimises wid as its title bar's button would (WM_CHANGE_STATE)
        and waits until it is unmapped: openbox marks it hidden at once but
        unmaps it only after its iconify animation."""
        self._require("minimise", "minimise a window")
        self.run_tool("xdotool", "windowminimize", str(wid))
        wait_until(lambda: self.is_minimised(wid), timeout, f"window {wid:#x} to be minimised")

    def maximize(self, wid, on=True, timeout=5.0):
        """Maximises or restores wid and waits until its frame covers the
        work area, or no longer does: weston tells the X server a window's
        new size first and where it put it later."""
        with self._xconn() as d:
            d.send_to_root(wid, "_NET_WM_STATE",
                           [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                            "_NET_WM_STATE_MAXIMIZED_HORZ", SOURCE_PAGER])
        both = {"maximized_vert", "maximized_horz"}
        ax, ay, aw, ah = self.work_area()

        def done():
            if (both <= self.window_state(wid)) != on:
                return False
            fx, fy, fw, fh = self.frame_geometry(wid)
            return (fx <= ax and fy <= ay and fx + fw >= ax + aw and fy + fh >= ay + ah) == on

        wait_until(done, timeout, lambda _: (
            f"window {wid:#x} to be {'maximised' if on else 'restored'}; its state is "
            f"{self.window_state(wid)}, its frame {self.frame_geometry(wid)}, "
            f"the work area {(ax, ay, aw, ah)}"))
        self.wm_sync()

    def move_resize(self, wid, x=None, y=None, w=None, h=None, timeout=5.0):
        """Moves and/or resizes through the window manager, as a user's drag
        would, and waits for it. x, y place the frame's corner; w, h size
        the client."""
        self._require("move", "move a window for a client")
        flags = 1  # NorthWest gravity: x, y are the frame's top-left corner
        for bit, value in ((8, x), (9, y), (10, w), (11, h)):
            if value is not None:
                flags |= 1 << bit
        flags |= SOURCE_PAGER << 12
        with self._xconn() as d:
            d.send_to_root(wid, "_NET_MOVERESIZE_WINDOW", [flags, x or 0, y or 0, w or 0, h or 0])
            self.running.round_trip(d)

        def placed():
            fx, fy, _, _ = self.frame_geometry(wid)
            _, _, cw, ch = self.client_geometry(wid)
            return all(want is None or want == got
                       for want, got in ((x, fx), (y, fy), (w, cw), (h, ch)))

        wait_until(placed, timeout, lambda _: (
            f"window {wid:#x} at frame x={x} y={y}, client w={w} h={h}; frame is "
            f"{self.frame_geometry(wid)}, client {self.client_geometry(wid)}"))

    def close_from_frame(self, wid):
        """What the title bar's close button does: the window manager gets
        _NET_CLOSE_WINDOW and sends the client WM_DELETE_WINDOW; where it
        takes no _NET_CLOSE_WINDOW (weston), the client gets that message as
        the window manager would send it. Returns at once; what the program
        makes of it is for the test to check."""
        with self._xconn() as d:
            if self.desktop.close_request:
                d.send_to_root(wid, "_NET_CLOSE_WINDOW", [0, SOURCE_PAGER])
            else:
                d.send_to_client(wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])

    def click_close_button(self, wid):
        """Clicks the close button of wid's title bar with the compositor's
        own pointer, as a user's mouse would, where the desktop lets that be
        done (desktops.py close_button): the button is the title bar's last
        one on the right. Returns at once."""
        self._require("close_button", "click a title bar's button for real")
        fx, fy, fw, _ = self.frame_geometry(wid)
        x, y = fx + fw - CLOSE_BUTTON_INSET, fy + self.frame_extents(wid)[2] // 2
        # NOTE: mutter's frames are GTK's, which takes a second press within
        # its double-click time and 5 px of the last for a double click, and
        # a button does nothing on one: a click at the same place as the last
        # (the same note's button, the program started again) is moved aside.
        if self._last_click is not None and max(abs(x - self._last_click[0]),
                                                abs(y - self._last_click[1])) <= 5:
            x -= CLOSE_BUTTON_ASIDE
        self._last_click = (x, y)
        self._compositor_click(x, y)

    def _compositor_click(self, x, y):
        self._compositor_pointer_to(x, y)
        self.running.input.button(True)
        self.running.input.button(False)

    def _compositor_pointer_to(self, x, y):
        route = self.running.input
        if not self.desktop.frames_in_x:
            route.move(x, y)  # answered once kwin has handled it
            return
        # NOTE: mutter finds what is under the pointer a moment after a move,
        # and a press that comes first goes to what was under it before; once
        # Xwayland has the pointer at the point, mutter has. Where Xwayland
        # has it there already (from the last move), that proves nothing: a
        # point beside it is reached first.
        beside = (x - 1, y) if self.pointer() != (x - 1, y) else (x - 2, y)
        for point in (beside, (x, y)):
            route.move(*point)
            self._wait_pointer(*point)

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) of the screen, over an X window, and
        returns once the X server has it there; in a compositor with a
        pointer of its own, its pointer."""
        self._require("input", "move the pointer")
        if self.desktop.close_button:
            self._compositor_pointer_to(x, y)
        else:
            self.run_tool("xdotool", "mousemove", str(x), str(y))
        self._wait_pointer(x, y)

    def _wait_pointer(self, x, y):
        wait_until(lambda: self.pointer() == (x, y), 5,
                   lambda _: f"the pointer at {(x, y)}, is at {self.pointer()}")

    def pointer(self):
        """Where the X server has the pointer."""
        with self._xconn() as d:
            return d.pointer()

    def start_other_client(self, text="other"):
        """Starts an unrelated X program and activates it, so that the program
        under test loses the focus to another program. Returns its window."""
        title = f"e2e-other-{self._counter + 1}"
        self.start_app(["xmessage", "-title", title, text])
        wid = self.wait_window_named(title)
        self.activate(wid)
        return wid
