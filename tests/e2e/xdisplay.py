"""The X server as the end-to-end harness reads and changes it, through
python-xlib.

Windows are read over the X protocol: xprop and xdotool cost 15-100 ms a call
(xdotool search walks the whole window tree), too slow to poll with.
"""

from Xlib import X, XK, display, error
from Xlib.protocol import event

from xwait import HarnessError

_SUBSTRUCTURE_MASKS = X.SubstructureRedirectMask | X.SubstructureNotifyMask
_INPUT_HINT, _STATE_HINT, _ICONIC_STATE = 1, 2, 3
_GONE = (error.BadWindow, error.BadDrawable)


def _connect(name):
    # python-xlib takes the socket file in /tmp/.X11-unix when there is one,
    # else the abstract socket. A parallel session's server start can unlink
    # the file between that look and the connect; the second look then finds
    # it gone and takes the abstract socket, which the server still holds.
    for last in (False, True):
        try:
            return display.Display(name)
        except error.DisplayConnectionError as e:
            if last:
                raise HarnessError(f"cannot open X display {name}: {e}") from None


def _ignore(*_):
    # What went wrong with a request nobody awaits an answer to (a probe
    # window already destroyed) concerns nobody; python-xlib would print it.
    pass


class Display:
    """One short-lived connection: python-xlib reads the keymap when it
    connects and learns of changes only from events nobody here reads, so a
    connection kept would look keys up in a keymap xdotool and bind_chars
    have changed since."""

    def __init__(self, name):
        self.d = _connect(name)
        self.d.set_error_handler(_ignore)
        self.root = self.d.screen().root.id

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.d.close()

    def _window(self, window):
        return self.d.create_resource_object("window", window)

    def atom(self, name):
        return self.d.intern_atom(name)

    def atom_name(self, atom):
        try:
            return self.d.get_atom_name(atom)
        except error.BadAtom:
            return None

    def prop(self, window, name):
        """(type name, values): bytes for 8-bit data, ints for 16- and 32-bit
        data; (None, None) when the property or the window is missing."""
        try:
            reply = self._window(window).get_property(self.atom(name), X.AnyPropertyType,
                                                      0, 1 << 20)
        except _GONE:
            return None, None
        if reply is None:
            return None, None
        values = reply.value if reply.format == 8 else list(reply.value)
        return self.atom_name(reply.property_type), values

    def ints(self, window, name):
        _, values = self.prop(window, name)
        return values if isinstance(values, list) else []

    def text(self, window, name):
        kind, values = self.prop(window, name)
        if not isinstance(values, bytes):
            return None
        return values.decode("utf-8" if kind == "UTF8_STRING" else "latin-1",
                             errors="replace")

    def size(self, window):
        """(width, height) of window, border excluded; None when it is gone."""
        try:
            geometry = self._window(window).get_geometry()
        except _GONE:
            return None
        return geometry.width, geometry.height

    def viewable(self, window):
        try:
            return self._window(window).get_attributes().map_state == X.IsViewable
        except _GONE:
            return False

    def iconic(self, window):
        state = self.ints(window, "WM_STATE")
        return bool(state) and state[0] == _ICONIC_STATE

    def shown(self, window):
        """Viewable and not minimised: mutter leaves a minimised window
        mapped and only the compositor stops drawing it."""
        return self.viewable(window) and not self.iconic(window)

    def origin(self, window):
        try:
            reply = self._window(self.root).translate_coords(window, 0, 0)
        except _GONE:
            raise HarnessError(f"window {window:#x} does not exist") from None
        return reply.x, reply.y

    def create_unmapped_window(self):
        w = self._window(self.root).create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                   background_pixel=0, border_pixel=0)
        self.d.sync()
        return w.id

    def destroy(self, window):
        self._window(window).destroy()
        self.d.sync()

    def map_probe(self, title):
        """Maps a small window that asks to start minimised and never to take
        the focus, so that a window manager that honours that handles it
        without a visible change; returns it."""
        w = self.create_unmapped_window()
        self.set_prop(w, "WM_NAME", "STRING", 8, title.encode())
        self.set_prop(w, "WM_HINTS", "WM_HINTS", 32,
                      [_INPUT_HINT | _STATE_HINT, 0, _ICONIC_STATE] + [0] * 6)
        self.set_prop(w, "_NET_WM_USER_TIME", "CARDINAL", 32, [0])
        self._window(w).map()
        self.d.sync()
        return w

    def set_prop(self, window, name, kind, fmt, values):
        self._window(window).change_property(self.atom(name), self.atom(kind), fmt, values)

    def tree(self, window):
        """(parent, children bottom to top); (None, []) when window is gone."""
        try:
            reply = self._window(window).query_tree()
        except _GONE:
            return None, []
        return _id(reply.parent), [child.id for child in reply.children]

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
        focus = _id(self.d.get_input_focus().focus)
        return focus if focus > X.PointerRoot else None

    def keycode(self, key_name):
        return self.d.keysym_to_keycode(XK.string_to_keysym(key_name))

    def key_grabbed(self, key_name, modifiers):
        """Whether another client holds a passive grab of the key with exactly
        these modifiers on the root window: a grab of our own then fails."""
        code, root = self.keycode(key_name), self._window(self.root)
        refused = error.CatchError(error.BadAccess)
        root.grab_key(code, modifiers, False, X.GrabModeAsync, X.GrabModeAsync,
                      onerror=refused)
        self.d.sync()
        if refused.get_error():
            return True
        root.ungrab_key(code, modifiers)
        self.d.sync()
        return False

    def pointer(self):
        p = self._window(self.root).query_pointer()
        return p.root_x, p.root_y

    def key_down(self, key_name):
        code = self.keycode(key_name)
        return bool(self.d.query_keymap()[code // 8] & (1 << (code % 8)))

    def autorepeat_off(self):
        self.d.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        self.d.sync()

    def autorepeat(self):
        return bool(self.d.get_keyboard_control().global_auto_repeat)

    def bind_chars(self, chars):
        """Gives each character that no key produces a key of its own, for
        good. xdotool would bind a spare key for the moment and undo that
        right after the press; a client that looks the key up after the undo
        reads NoSymbol, which happened with 'ä'."""
        lo, hi = self.d.display.info.min_keycode, self.d.display.info.max_keycode
        rows = self.d.get_keyboard_mapping(lo, hi - lo + 1)
        per = len(rows[0])
        present = {sym for row in rows for sym in row}
        free = [lo + k for k in reversed(range(len(rows))) if not any(rows[k])]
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
            self.d.change_keyboard_mapping(free.pop(0), [[lower, upper] + [0] * (per - 2)])
            present.update((lower, upper))
        self.d.sync()

    def send_to_root(self, window, message_type, data):
        """A request about window to the window manager."""
        self._send(self.root, window, message_type, data, _SUBSTRUCTURE_MASKS)

    def send_to_client(self, window, message_type, data):
        """A message to the client owning window, as the window manager
        sends one."""
        self._send(window, window, message_type, data, X.NoEventMask)

    def _send(self, target, window, message_type, data, mask):
        values = [self.atom(v) if isinstance(v, str) else v for v in data]
        message = event.ClientMessage(window=window, client_type=self.atom(message_type),
                                      data=(32, values + [0] * (5 - len(values))))
        self._window(target).send_event(message, event_mask=mask)
        self.d.sync()


def _id(window):
    # python-xlib gives a window as an object, but None and PointerRoot as ints.
    return getattr(window, "id", window)


def _keysym(ch):
    # Latin-1 keysyms are the code points; the rest have Unicode keysyms.
    code = ord(ch)
    return code if 0x20 <= code <= 0xFF else 0x01000000 | code
