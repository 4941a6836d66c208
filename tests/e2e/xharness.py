"""End-to-end harness: drives real X programs under a private Xvfb + openbox.

A test opens its own session, starts the program under test in it, then
looks at and works the windows the way a person would, through the window
manager::

    import unittest
    import xharness as xh

    class Notes(unittest.TestCase):
        def test_text_is_saved_when_focus_goes_to_another_program(self):
            binary = xh.vorlin_bin()          # SkipTest when VORLIN_BIN is unset
            with xh.XSession(alt_f4_to_app=True) as s:
                app = s.start_app([binary])
                [note] = s.wait_windows(app, 1)
                s.activate(note)
                s.type_text("Maito")
                s.start_other_client()        # the program loses the focus
                xh.wait_file_bytes(s.home / "<notes file>", lambda b: b"Maito" in b)
                s.close_from_frame(note)      # the title bar's close button
                self.assertEqual(app.wait(5), 0)

VORLIN_BIN holds the path of the program under test. Every session has its
own display, its own HOME (an empty temporary folder), no SESSION_MANAGER
and no D-Bus session. Whatever a session started, the program included, is
killed when the `with` block ends, also when the test failed; after a
failure the session folder (program output, a screenshot) is kept and its
path printed.

Window ids are ints. Every helper taking a pid also takes an App. Failures
raise HarnessError, an AssertionError, so unittest reports them as failures
with a message saying what was awaited and what was last seen.

Windows are read through libX11 directly: xprop and xdotool cost 15-100 ms a
call (xdotool search walks the whole window tree), too slow to poll with.
Keys, clicks, activation and minimising go through xdotool, as a user's
would. The keymap is US with keys added for äöå; type_text adds a key for
any other character it needs before typing it.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

POLL = 0.02
SCREEN = (1280, 1024)
FINNISH_LETTERS = "äöå"
SYSTEM_OPENBOX_RC = Path("/etc/xdg/openbox/rc.xml")
OPENBOX_NS = "http://openbox.org/3.4/rc"


class HarnessError(AssertionError):
    pass


def vorlin_bin():
    path = os.environ.get("VORLIN_BIN")
    if not path:
        raise unittest.SkipTest(
            "VORLIN_BIN is not set: point it at the built vorlin binary "
            "to run the end-to-end tests")
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"VORLIN_BIN={path} is not an executable file")
    return path


def wait_until(predicate, timeout=5.0, message="condition", interval=POLL):
    """Polls predicate until it returns something truthy and returns that.

    message may be a callable; it gets the predicate's last value and can
    describe the state at the moment of the failure.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            text = message(value) if callable(message) else message
            raise HarnessError(f"timed out after {timeout:g} s waiting for: {text} "
                               f"(last value: {value!r})")
        time.sleep(interval)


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


def write_openbox_config(path, alt_f4_to_app=True):
    """Writes an rc.xml for openbox --config-file and returns its path.

    It is the stock config, so theme, frame and placement stay those of a
    default session, minus the A-F4 binding, so that the key reaches the
    focused client. openbox falls back to built-in bindings (A-F4 among
    them) only when the file has no <keyboard> at all, hence the empty one
    in the fallback.
    """
    path = Path(path)
    ET.register_namespace("", OPENBOX_NS)
    ET.register_namespace("xi", "http://www.w3.org/2001/XInclude")
    try:
        tree = ET.parse(SYSTEM_OPENBOX_RC)
    except (OSError, ET.ParseError):
        tree = ET.ElementTree(ET.fromstring(
            f'<openbox_config xmlns="{OPENBOX_NS}"><keyboard/></openbox_config>'))
    if alt_f4_to_app:
        for keyboard in tree.getroot().iter(f"{{{OPENBOX_NS}}}keyboard"):
            for bind in list(keyboard):
                if bind.get("key", "").lower() == "a-f4":
                    keyboard.remove(bind)
    tree.write(path, encoding="UTF-8", xml_declaration=True)
    return path


def _pid(pid_or_app):
    return pid_or_app.pid if isinstance(pid_or_app, App) else int(pid_or_app)


def _kill_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def _stop_groups(procs, grace):
    """SIGTERM each process group, give the leaders `grace` seconds, SIGKILL.

    A group is signalled even when its leader is gone, so that children the
    leader left in it go too."""
    for p in procs:
        _kill_group(p.pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for p in procs:
        try:
            p.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for p in procs:
        _kill_group(p.pid, signal.SIGKILL)
        try:
            p.wait(2)
        except subprocess.TimeoutExpired:
            pass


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
        _kill_group(self.pid, signal.SIGTERM)

    def kill(self):
        _kill_group(self.pid, signal.SIGKILL)

    def stdout_text(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr_text(self):
        return self.stderr_path.read_text(errors="replace")

    def stderr_tail(self, limit=2000):
        return self.stderr_text()[-limit:] or "(empty)"

    def status(self):
        code = self.proc.poll()
        return "running" if code is None else f"exited with {code}"


# --- libX11 through ctypes -------------------------------------------------

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)  # Redirect | Notify
_SOURCE_PAGER = 2  # EWMH source indication: openbox obeys a pager at once
_IS_VIEWABLE = 2


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    # Only the leading fields are read.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x_errors = [0]


def _on_x_error(_display, _event):
    # Xlib's default handler exits the process: one stale window id would end
    # the whole test run.
    _x_errors[0] += 1
    return 0


_error_handler_ref = _ERROR_HANDLER(_on_x_error)
_xlib = None


def _libx11():
    global _xlib
    if _xlib is None:
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        vp, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        out_i, out_ul = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)
        for fn, res, args in [
            ("XOpenDisplay", vp, [ctypes.c_char_p]),
            ("XCloseDisplay", i, [vp]),
            ("XInternAtom", ul, [vp, ctypes.c_char_p, i]),
            ("XGetAtomName", ctypes.POINTER(ctypes.c_char), [vp, ul]),
            ("XDefaultRootWindow", ul, [vp]),
            ("XSendEvent", i, [vp, ul, i, ctypes.c_long, ctypes.POINTER(_XEvent)]),
            ("XSync", i, [vp, i]),
            ("XFree", i, [vp]),
            ("XGetWindowProperty", i, [vp, ul, ul, ctypes.c_long, ctypes.c_long, i, ul,
                                       out_ul, out_i, out_ul, out_ul,
                                       ctypes.POINTER(ctypes.c_void_p)]),
            ("XGetWindowAttributes", i, [vp, ul, ctypes.POINTER(_XWindowAttributes)]),
            ("XTranslateCoordinates", i, [vp, ul, ul, i, i, out_i, out_i, out_ul]),
            ("XCreateSimpleWindow", ul, [vp, ul, i, i, ui, ui, ui, ul, ul]),
            ("XDestroyWindow", i, [vp, ul]),
            ("XGetImage", ctypes.POINTER(_XImage), [vp, ul, i, i, ui, ui, ul, i]),
            ("XDestroyImage", i, [ctypes.POINTER(_XImage)]),
            ("XSetErrorHandler", vp, [_ERROR_HANDLER]),
            ("XDisplayKeycodes", i, [vp, out_i, out_i]),
            ("XGetKeyboardMapping", out_ul, [vp, ctypes.c_ubyte, i, out_i]),
            ("XChangeKeyboardMapping", i, [vp, i, i, out_ul, i]),
        ]:
            getattr(x, fn).restype = res
            getattr(x, fn).argtypes = args
        x.XSetErrorHandler(_error_handler_ref)
        _xlib = x
    return _xlib


class _Display:
    """One short-lived connection: a long-lived one would take the test
    process down with it (Xlib exits on I/O errors) if the server died."""

    def __init__(self, name):
        self.x = _libx11()
        self.d = self.x.XOpenDisplay(name.encode())
        if not self.d:
            raise HarnessError(f"cannot open X display {name}")
        self.root = self.x.XDefaultRootWindow(self.d)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x.XCloseDisplay(self.d)

    def atom(self, name):
        return self.x.XInternAtom(self.d, name.encode(), 0)

    def atom_name(self, atom):
        p = self.x.XGetAtomName(self.d, atom)
        if not p:
            return None
        try:
            return ctypes.string_at(p).decode()
        finally:
            self.x.XFree(p)

    def prop(self, window, name):
        """(type name, values): bytes for 8-bit data, ints for 32-bit data;
        (None, None) when the property or the window is missing."""
        atype, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.x.XGetWindowProperty(
            self.d, window, self.atom(name), 0, 1 << 20, 0, 0, ctypes.byref(atype),
            ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not atype.value:
            if data.value:
                self.x.XFree(data)
            return None, None
        try:
            if fmt.value == 8:
                values = ctypes.string_at(data.value, count.value)
            elif fmt.value == 32:  # Xlib hands 32-bit items over as longs
                values = [v & 0xFFFFFFFF for v in
                          (ctypes.c_ulong * count.value).from_address(data.value)]
            else:
                values = list((ctypes.c_ushort * count.value).from_address(data.value))
        finally:
            self.x.XFree(data)
        return self.atom_name(atype.value), values

    def ints(self, window, name):
        _, values = self.prop(window, name)
        return values if isinstance(values, list) else []

    def text(self, window, name):
        kind, values = self.prop(window, name)
        if not isinstance(values, bytes):
            return None
        return values.decode("utf-8" if kind == "UTF8_STRING" else "latin-1",
                             errors="replace")

    def attributes(self, window):
        attrs = _XWindowAttributes()
        before = _x_errors[0]
        ok = self.x.XGetWindowAttributes(self.d, window, ctypes.byref(attrs))
        return attrs if ok and _x_errors[0] == before else None

    def viewable(self, window):
        attrs = self.attributes(window)
        return attrs is not None and attrs.map_state == _IS_VIEWABLE

    def origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x),
                                     ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def create_unmapped_window(self):
        w = self.x.XCreateSimpleWindow(self.d, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.x.XSync(self.d, 0)
        return w

    def bind_chars(self, chars):
        """Gives each character that no key produces a key of its own, for
        good. xdotool would bind a spare key for the moment and undo that
        right after the press; a client that looks the key up after the undo
        reads NoSymbol, which happened with 'ä'."""
        lo, hi, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(self.d, ctypes.byref(lo), ctypes.byref(hi))
        count = hi.value - lo.value + 1
        table = self.x.XGetKeyboardMapping(self.d, lo.value, count, ctypes.byref(per))
        n = per.value
        syms = [table[k] for k in range(count * n)]
        self.x.XFree(table)
        present = set(syms)
        free = [lo.value + k for k in reversed(range(count)) if not any(syms[k * n:(k + 1) * n])]
        for ch in dict.fromkeys(chars):
            if ord(ch) < 0x80 or _keysym(ch) in present:
                continue
            # Both cases on one key, Shift giving the capital, as on a real keyboard.
            lower, upper = ch.lower(), ch.upper()
            if len(lower) != 1 or len(upper) != 1:
                lower = upper = ch
            lower, upper = _keysym(lower), _keysym(upper)
            if not free:
                raise HarnessError(f"no spare key left to type {ch!r}")
            row = (ctypes.c_ulong * n)(*([lower, upper] + [0] * (n - 2)))
            self.x.XChangeKeyboardMapping(self.d, free.pop(0), n, row, 1)
            present.update((lower, upper))
        self.x.XSync(self.d, 0)

    def send_to_root(self, window, message_type, data):
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.atom(message_type)
        ev.xclient.format = 32
        for i, value in enumerate(data):
            ev.xclient.l[i] = self.atom(value) if isinstance(value, str) else value
        self.x.XSendEvent(self.d, self.root, 0, _SUBSTRUCTURE_MASKS, ctypes.byref(ev))
        self.x.XSync(self.d, 0)

    def screen_rgb(self):
        """(width, height, rows of RGB bytes) of the whole screen."""
        root = self.attributes(self.root)
        w, h = root.width, root.height
        image = self.x.XGetImage(self.d, self.root, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise HarnessError("XGetImage failed")
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.byte_order != 0:
                raise HarnessError(f"unexpected screen format: {img.bits_per_pixel} bpp, "
                                   f"byte order {img.byte_order}")
            stride = img.bytes_per_line
            raw = ctypes.string_at(img.data, stride * h)
        finally:
            self.x.XDestroyImage(image)
        rows = []
        for row in range(h):
            bgrx = raw[row * stride: row * stride + 4 * w]
            rgb = bytearray(3 * w)
            rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
            rows.append(bytes(rgb))
        return w, h, rows


def _keysym(ch):
    # Latin-1 keysyms are the code points; the rest have Unicode keysyms.
    code = ord(ch)
    return code if 0x20 <= code <= 0xFF else 0x01000000 | code


def _png(width, height, rgb_rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _name_matches(title, name):
    if title is None:
        return False
    return title == name if isinstance(name, str) else bool(name.search(title))


# --- the session ------------------------------------------------------------

class XSession:
    """Own Xvfb + openbox; see the module docstring.

    openbox_config: an rc.xml for openbox --config-file.
    alt_f4_to_app: write and use a config that leaves Alt+F4 to the client.
    keep_on_failure: when the `with` block ends with an exception, keep the
    session folder and print what the programs said.
    """

    def __init__(self, openbox_config=None, alt_f4_to_app=False,
                 keep_on_failure=True, screen=SCREEN):
        self.openbox_config = openbox_config
        self.alt_f4_to_app = alt_f4_to_app
        self.keep_on_failure = keep_on_failure
        self.screen = screen
        self.display = None
        self.env = None
        self.apps = []
        self.xvfb = None
        self.wm = None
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
        self.xvfb, number = self._start_xvfb()
        self.display = f":{number}"
        env = dict(os.environ)
        # What the calling shell points at would let the program reach past
        # its private HOME and display.
        for name in ("SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_STATE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                     "XAUTHORITY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(DISPLAY=self.display, HOME=str(self.home),
                   XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb")
        self.env = env
        config = self.openbox_config
        if config is None and self.alt_f4_to_app:
            config = write_openbox_config(self.dir / "openbox-rc.xml")
        argv = ["openbox", "--sm-disable"]
        if config is not None:
            argv += ["--config-file", str(config)]
        self.wm = self._popen(argv, "openbox")
        self._wait_for_openbox()

    def _start_xvfb(self):
        # -displayfd: the server picks a free display itself and writes its
        # number once it takes connections, so parallel sessions never race
        # for a number. -noreset: a reset when the last client leaves (a
        # program restarted while openbox is down) would drop the added keys.
        read_end, write_end = os.pipe()
        try:
            with open(self.logs / "Xvfb.stderr", "wb") as err:
                w, h = self.screen
                proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{w}x{h}x24",
                     "-nolisten", "tcp", "-noreset"],
                    stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                    pass_fds=(write_end,), start_new_session=True)
            os.close(write_end)
            write_end = None
            data = b""
            deadline = time.monotonic() + 15
            while not data.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    break
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                data += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if not data.strip().isdigit():
            _stop_groups([proc], 1)
            raise HarnessError("Xvfb did not report a display: "
                               + (self.logs / "Xvfb.stderr").read_text(errors="replace"))
        return proc, int(data)

    def _wait_for_openbox(self):
        with _Display(self.display) as d:
            wait_until(lambda: self._wm_alive() and d.ints(d.root, "_NET_SUPPORTING_WM_CHECK"),
                       10, "openbox to announce itself on the root window")
            # openbox announces itself some 30 ms before it handles events,
            # and what reaches it in between is lost: a window mapped then
            # stays unmanaged for good. Early asks are lost too, so ask again.
            self._wm_round_trip(d, resend=True)
            # The program then starts with keys for Finnish letters in its
            # keymap, as on a Finnish keyboard.
            d.bind_chars(FINNISH_LETTERS)

    def _wm_alive(self):
        if self.wm.poll() is not None:
            raise HarnessError(f"openbox exited with {self.wm.returncode}: "
                               + (self.logs / "openbox.stderr").read_text(errors="replace"))
        return True

    def _wm_round_trip(self, d, resend=False, timeout=10.0):
        probe = d.create_unmapped_window()
        sent = [0.0]

        def answered():
            if not sent[0] or (resend and time.monotonic() - sent[0] > 0.05):
                d.send_to_root(probe, "_NET_REQUEST_FRAME_EXTENTS", [])
                sent[0] = time.monotonic()
            return self._wm_alive() and d.ints(probe, "_NET_FRAME_EXTENTS")

        wait_until(answered, timeout, "openbox to answer _NET_REQUEST_FRAME_EXTENTS")
        d.x.XDestroyWindow(d.d, probe)
        d.x.XSync(d.d, 0)

    def wm_sync(self):
        """Returns once openbox has dealt with every request sent before.

        openbox reports a change in steps (the state first, then geometry
        and frame extents); reading in between gave a maximised window's
        new size with the old frame. It answers requests in order, so an
        answer to a later one means the earlier ones are done.
        """
        with self._xconn() as d:
            self._wm_round_trip(d)

    def _popen(self, argv, label, cwd=None, env=None):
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
        if keep and self.xvfb is not None:
            self._report_failure()
        if self.wm is not None and self.wm.poll() is None:
            self.release_keys()
        _stop_groups([a.proc for a in reversed(self.apps)], 2)
        _stop_groups([p for p in (self.wm, self.xvfb) if p is not None], 2)
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _report_failure(self):
        lines = [f"\n--- e2e session {self.display} failed; kept {self.dir}"]
        try:
            lines.append(f"screenshot: {self.screenshot(self.dir / 'failure.png')}")
        except Exception as e:  # diagnostics must not hide the real failure
            lines.append(f"no screenshot: {e}")
        for app in self.apps:
            lines.append(f"$ {' '.join(app.argv)}: {app.status()}; stderr:\n"
                         f"{app.stderr_tail()}")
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
        proc = self._popen(list(argv), label, cwd=cwd or self.home, env=child_env)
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
        return _Display(self.display)

    # -- finding windows

    def client_list(self):
        """Windows openbox manages, in the order they were first mapped."""
        with self._xconn() as d:
            return d.ints(d.root, "_NET_CLIENT_LIST")

    def windows_of_pid(self, pid, visible_only=True):
        """Top-level windows with _NET_WM_PID pid, oldest first.

        Only windows openbox manages count: not Qt's hidden helper windows,
        nor menus and tooltips. visible_only=False adds minimised windows.
        """
        pid = _pid(pid)
        with self._xconn() as d:
            return [w for w in d.ints(d.root, "_NET_CLIENT_LIST")
                    if d.ints(w, "_NET_WM_PID") == [pid]
                    and (d.viewable(w) if visible_only else d.attributes(w) is not None)]

    def wait_windows(self, pid, count, timeout=5.0, exact=True, visible_only=True):
        """Waits until pid has `count` windows (at least, when not exact);
        returns them. The failure message says whether the program died."""
        pid = _pid(pid)
        app = next((a for a in self.apps if a.pid == pid), None)
        seen = []

        def probe():
            seen[:] = self.windows_of_pid(pid, visible_only)
            return len(seen) == count if exact else len(seen) >= count

        def describe(_):
            what = "exactly" if exact else "at least"
            state = f"; the program {app.status()}, stderr:\n{app.stderr_tail()}" if app else ""
            return f"{what} {count} windows of pid {pid}, saw {[hex(w) for w in seen]}{state}"

        wait_until(probe, timeout, describe)
        return list(seen)

    def windows_named(self, name):
        """Visible managed windows titled `name` (a str) or whose title
        matches it (a compiled regex), oldest first."""
        with self._xconn() as d:
            return [w for w in d.ints(d.root, "_NET_CLIENT_LIST")
                    if _name_matches(self._name(d, w), name) and d.viewable(w)]

    def wait_window_named(self, name, timeout=5.0):
        """The newest visible window titled name, once there is one."""
        return wait_until(lambda: self.windows_named(name), timeout,
                          f"a window named {name!r}")[-1]

    def find_dialog(self, pid, name=None):
        """Newest visible dialog window (a message box) of pid, or None."""
        for w in reversed(self.windows_of_pid(pid)):
            if "dialog" in self.window_types(w) and (
                    name is None or _name_matches(self.window_name(w), name)):
                return w
        return None

    def wait_dialog(self, pid, name=None, timeout=5.0):
        return wait_until(lambda: self.find_dialog(pid, name), timeout,
                          f"a dialog{'' if name is None else f' named {name!r}'} "
                          f"of pid {_pid(pid)}")

    def wait_new_window(self, pid, before, name=None, timeout=5.0):
        """The newest visible window of pid that is not in `before` (and is
        titled name, if given)."""
        before = set(before)

        def probe():
            new = [w for w in self.windows_of_pid(pid) if w not in before
                   and (name is None or _name_matches(self.window_name(w), name))]
            return new[-1] if new else None

        return wait_until(probe, timeout, f"a new window of pid {_pid(pid)}")

    # -- looking at windows

    def client_geometry(self, wid):
        """(x, y, w, h) of the client area on the screen, frame excluded."""
        with self._xconn() as d:
            attrs = d.attributes(wid)
            if attrs is None:
                raise HarnessError(f"window {wid:#x} does not exist")
            return d.origin(wid) + (attrs.width, attrs.height)

    def frame_extents(self, wid):
        """(left, right, top, bottom) of openbox's frame around wid."""
        with self._xconn() as d:
            extents = d.ints(wid, "_NET_FRAME_EXTENTS")
        if len(extents) != 4:
            raise HarnessError(f"window {wid:#x} has no _NET_FRAME_EXTENTS "
                               "(gone, or not managed by openbox)")
        return tuple(extents)

    def frame_geometry(self, wid):
        """(x, y, w, h) of the window with openbox's frame around it."""
        x, y, w, h = self.client_geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def is_mapped(self, wid):
        """True when the window is viewable; False when it is minimised,
        hidden or destroyed."""
        with self._xconn() as d:
            return d.viewable(wid)

    def exists(self, wid):
        with self._xconn() as d:
            return d.attributes(wid) is not None

    def active_window(self):
        """_NET_ACTIVE_WINDOW as openbox sets it, or None."""
        with self._xconn() as d:
            active = d.ints(d.root, "_NET_ACTIVE_WINDOW")
        return active[0] if active and active[0] else None

    @staticmethod
    def _name(d, wid):
        name = d.text(wid, "_NET_WM_NAME")
        return name if name is not None else d.text(wid, "WM_NAME")

    def window_name(self, wid):
        """The title (_NET_WM_NAME, else WM_NAME), or None."""
        with self._xconn() as d:
            return self._name(d, wid)

    def _atoms(self, wid, prop, prefix):
        with self._xconn() as d:
            names = [d.atom_name(a) for a in d.ints(wid, prop)]
        return {n[len(prefix):].lower() for n in names if n and n.startswith(prefix)}

    def window_state(self, wid):
        """_NET_WM_STATE as short lower-case names, e.g. {'hidden',
        'maximized_vert', 'maximized_horz', 'skip_taskbar', 'skip_pager'}."""
        return self._atoms(wid, "_NET_WM_STATE", "_NET_WM_STATE_")

    def window_types(self, wid):
        """_NET_WM_WINDOW_TYPE as short names, e.g. {'dialog'} or {'normal'}."""
        return self._atoms(wid, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_")

    def screenshot(self, path):
        """Writes the whole screen to path as a PNG; returns the path."""
        with self._xconn() as d:
            w, h, rows = d.screen_rgb()
        Path(path).write_bytes(_png(w, h, rows))
        return Path(path)

    # -- acting on windows

    def key(self, *keys, window=None):
        """Presses keys ('ctrl+n', 'Return', 'alt+F4') in the focused window;
        with window, activates that one first.

        Keys never go through xdotool --window: for a key that closes that
        window, xdotool fails with BadWindow and leaves the key held down.
        """
        if window is not None:
            self.activate(window)
        self.run_tool("xdotool", "key", *keys)

    def type_text(self, text, window=None, delay_ms=5):
        if window is not None:
            self.activate(window)
        if any(ord(ch) >= 0x80 for ch in text):
            with self._xconn() as d:
                d.bind_chars(text)
        self.run_tool("xdotool", "type", "--delay", str(delay_ms), "--", text)

    def release_keys(self):
        # A key left down auto-repeats into whatever gets the focus next.
        self.run_tool("xdotool", "keyup", "Return", "Escape", "Alt_L", "Control_L",
                      "Shift_L", check=False)

    def click(self, x, y, button=1):
        self.run_tool("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def activate(self, wid, timeout=5.0):
        """Asks openbox to activate wid, restoring it when minimised, and waits
        until it is the active window (xdotool's --sync polls too slowly)."""
        self.run_tool("xdotool", "windowactivate", str(wid), check=False)
        wait_until(lambda: self.active_window() == wid, timeout,
                   lambda _: f"window {wid:#x} to become active "
                             f"(active: {self.active_window()!r})")

    def minimize(self, wid, timeout=5.0):
        """Minimises wid and waits until it is unmapped: openbox marks it
        hidden at once but unmaps it only after its iconify animation."""
        self.run_tool("xdotool", "windowminimize", str(wid))
        wait_until(lambda: "hidden" in self.window_state(wid) and not self.is_mapped(wid),
                   timeout, f"window {wid:#x} to be minimised")

    def maximize(self, wid, on=True, timeout=5.0):
        with self._xconn() as d:
            d.send_to_root(wid, "_NET_WM_STATE",
                           [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                            "_NET_WM_STATE_MAXIMIZED_HORZ", _SOURCE_PAGER])
        both = {"maximized_vert", "maximized_horz"}
        wait_until(lambda: (both <= self.window_state(wid)) == on, timeout,
                   f"window {wid:#x} to be {'maximised' if on else 'restored'}")
        self.wm_sync()

    def move_resize(self, wid, x=None, y=None, w=None, h=None, timeout=5.0):
        """Moves and/or resizes through openbox, as a user's drag would, and
        waits for it. x, y place the frame's corner; w, h size the client."""
        flags = 1  # NorthWest gravity: x, y are the frame's top-left corner
        for bit, value in ((8, x), (9, y), (10, w), (11, h)):
            if value is not None:
                flags |= 1 << bit
        flags |= _SOURCE_PAGER << 12
        with self._xconn() as d:
            d.send_to_root(wid, "_NET_MOVERESIZE_WINDOW", [flags, x or 0, y or 0, w or 0, h or 0])
            self._wm_round_trip(d)

        def placed():
            fx, fy, _, _ = self.frame_geometry(wid)
            _, _, cw, ch = self.client_geometry(wid)
            return all(want is None or want == got
                       for want, got in ((x, fx), (y, fy), (w, cw), (h, ch)))

        wait_until(placed, timeout, lambda _: (
            f"window {wid:#x} at frame x={x} y={y}, client w={w} h={h}; frame is "
            f"{self.frame_geometry(wid)}, client {self.client_geometry(wid)}"))

    def close_from_frame(self, wid):
        """What the title bar's close button does: openbox gets
        _NET_CLOSE_WINDOW and sends the client WM_DELETE_WINDOW. Returns at
        once; what the program makes of it is for the test to check."""
        with self._xconn() as d:
            d.send_to_root(wid, "_NET_CLOSE_WINDOW", [0, _SOURCE_PAGER])

    def start_other_client(self, text="other"):
        """Starts an unrelated X program and activates it, so that the program
        under test loses the focus to another program. Returns its window."""
        title = f"e2e-other-{self._counter + 1}"
        self.start_app(["xmessage", "-title", title, text])
        wid = self.wait_window_named(title)
        self.activate(wid)
        return wid
