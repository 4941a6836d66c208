"""libX11 through ctypes, for the end-to-end harness.

Windows are read through libX11 directly: xprop and xdotool cost 15-100 ms a
call (xdotool search walks the whole window tree), too slow to poll with.
Debian's python3-xlib is no help here: the tests may run on another Python
than Debian's, and it speaks only to the X socket in /tmp, which a parallel
session's server start can unlink (libX11 reaches the abstract socket too).
"""

import ctypes
import ctypes.util

from xwait import HarnessError


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)  # Redirect | Notify
_IS_VIEWABLE = 2
_POINTER_ROOT = 1
_GRAB_MODE_ASYNC = 1
_PROP_MODE_REPLACE = 0
_INPUT_HINT, _STATE_HINT, _ICONIC_STATE = 1, 2, 3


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


class _XKeyboardState(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                ("auto_repeats", ctypes.c_char * 32)]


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
            ("XMapWindow", i, [vp, ul]),
            ("XQueryTree", i, [vp, ul, out_ul, out_ul, ctypes.POINTER(out_ul),
                               ctypes.POINTER(ui)]),
            ("XGetInputFocus", i, [vp, out_ul, out_i]),
            ("XChangeProperty", i, [vp, ul, ul, ul, i, i, vp, i]),
            ("XAutoRepeatOff", i, [vp]),
            ("XGetKeyboardControl", i, [vp, ctypes.POINTER(_XKeyboardState)]),
            ("XGrabKey", i, [vp, i, ui, ul, i, i, i]),
            ("XUngrabKey", i, [vp, i, ui, ul]),
            ("XStringToKeysym", ul, [ctypes.c_char_p]),
            ("XKeysymToKeycode", ctypes.c_ubyte, [vp, ul]),
            ("XQueryKeymap", i, [vp, ctypes.c_char * 32]),
        ]:
            getattr(x, fn).restype = res
            getattr(x, fn).argtypes = args
        x.XSetErrorHandler(_error_handler_ref)
        _xlib = x
    return _xlib


class Display:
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

    def iconic(self, window):
        state = self.ints(window, "WM_STATE")
        return bool(state) and state[0] == _ICONIC_STATE

    def shown(self, window):
        """Viewable and not minimised: mutter leaves a minimised window
        mapped and only the compositor stops drawing it."""
        return self.viewable(window) and not self.iconic(window)

    def origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x),
                                     ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def create_unmapped_window(self):
        w = self.x.XCreateSimpleWindow(self.d, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.x.XSync(self.d, 0)
        return w

    def destroy(self, window):
        self.x.XDestroyWindow(self.d, window)
        self.x.XSync(self.d, 0)

    def map_probe(self, title):
        """Maps a small window that asks to start minimised and never to take
        the focus, so that a window manager that honours that handles it
        without a visible change; returns it."""
        w = self.create_unmapped_window()
        self.set_prop(w, "WM_NAME", "STRING", 8, title.encode())
        self.set_prop(w, "WM_HINTS", "WM_HINTS", 32,
                      [_INPUT_HINT | _STATE_HINT, 0, _ICONIC_STATE] + [0] * 6)
        self.set_prop(w, "_NET_WM_USER_TIME", "CARDINAL", 32, [0])
        self.x.XMapWindow(self.d, w)
        self.x.XSync(self.d, 0)
        return w

    def set_prop(self, window, name, kind, fmt, values):
        if fmt == 8:
            data, count = ctypes.create_string_buffer(values, len(values)), len(values)
        else:
            data, count = (ctypes.c_long * len(values))(*values), len(values)
        self.x.XChangeProperty(self.d, window, self.atom(name), self.atom(kind), fmt,
                               _PROP_MODE_REPLACE, data, count)

    def tree(self, window):
        """(parent, children bottom to top); (None, []) when window is gone."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        before = _x_errors[0]
        ok = self.x.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count))
        if not ok or _x_errors[0] != before:
            return None, []
        found = [children[k] for k in range(count.value)]
        if children:
            self.x.XFree(children)
        return parent.value, found

    def top_level(self, window):
        """The ancestor of window that is a child of the root (the window
        manager's frame, or window itself when it has none); None when gone."""
        while window:
            parent, _ = self.tree(window)
            if parent is None:
                return None
            if parent == self.root:
                return window
            window = parent
        return None

    def managed_client(self, window, depth=3):
        """window if the window manager manages it (it has WM_STATE), else the
        first such window below it; None if there is none."""
        if self.prop(window, "WM_STATE")[1] is not None:
            return window
        if depth:
            for child in self.tree(window)[1]:
                found = self.managed_client(child, depth - 1)
                if found:
                    return found
        return None

    def input_focus(self):
        """The window that has the X input focus; None for none or PointerRoot."""
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.d, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value if focus.value > _POINTER_ROOT else None

    def keycode(self, key_name):
        return self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(key_name.encode()))

    def key_grabbed(self, key_name, modifiers):
        """Whether another client holds a passive grab of the key with exactly
        these modifiers on the root window: a grab of our own then fails."""
        code = self.keycode(key_name)
        before = _x_errors[0]
        self.x.XGrabKey(self.d, code, modifiers, self.root, 0, _GRAB_MODE_ASYNC,
                        _GRAB_MODE_ASYNC)
        self.x.XSync(self.d, 0)
        if _x_errors[0] != before:
            return True
        self.x.XUngrabKey(self.d, code, modifiers, self.root)
        self.x.XSync(self.d, 0)
        return False

    def key_down(self, key_name):
        keys = (ctypes.c_char * 32)()
        self.x.XQueryKeymap(self.d, keys)
        code = self.keycode(key_name)
        return bool(keys[code // 8][0] & (1 << (code % 8)))

    def autorepeat_off(self):
        self.x.XAutoRepeatOff(self.d)
        self.x.XSync(self.d, 0)

    def autorepeat(self):
        state = _XKeyboardState()
        self.x.XGetKeyboardControl(self.d, ctypes.byref(state))
        return bool(state.global_auto_repeat)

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
        """A request about window to the window manager."""
        self._send(self.root, window, message_type, data, _SUBSTRUCTURE_MASKS)

    def send_to_client(self, window, message_type, data):
        """A message to the client owning window, as the window manager
        sends one."""
        self._send(window, window, message_type, data, 0)

    def _send(self, target, window, message_type, data, mask):
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.atom(message_type)
        ev.xclient.format = 32
        for i, value in enumerate(data):
            ev.xclient.l[i] = self.atom(value) if isinstance(value, str) else value
        self.x.XSendEvent(self.d, target, 0, mask, ctypes.byref(ev))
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

