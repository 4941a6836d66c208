"""Reading a session's windows from the X server, the way every window
manager of desktops.py publishes them, and where one publishes less."""

from xwait import HarnessError, wait_until


def pid_of(pid_or_app):
    return int(getattr(pid_or_app, "pid", pid_or_app))


def name_matches(title, name):
    if title is None:
        return False
    return title == name if isinstance(name, str) else bool(name.search(title))


def _title(d, wid):
    name = d.text(wid, "_NET_WM_NAME")
    return name if name is not None else d.text(wid, "WM_NAME")


def _clients(d):
    """Managed windows in the order they were first mapped. Without
    _NET_CLIENT_LIST (weston), the windows with WM_STATE at or below the
    root's children, in the stacking order of their frames: each new frame
    goes on top, and weston, without a seat, never raises one."""
    kind, clients = d.prop(d.root, "_NET_CLIENT_LIST")
    if kind is not None:
        return clients
    return [w for w in map(d.managed_client, d.tree(d.root)[1]) if w]


class WindowReading:
    """What XSession reads; it needs self._xconn(), self.apps and
    self.desktop."""

    # -- finding windows

    def client_list(self):
        """Windows the window manager manages, in the order they were first
        mapped."""
        with self._xconn() as d:
            return _clients(d)

    def windows_of_pid(self, pid, visible_only=True):
        """Top-level windows with _NET_WM_PID pid, oldest first.

        Only windows the window manager manages count: not Qt's hidden
        helper windows, nor menus and tooltips. visible_only=False adds
        minimised windows.
        """
        pid = pid_of(pid)
        with self._xconn() as d:
            return [w for w in _clients(d)
                    if d.ints(w, "_NET_WM_PID") == [pid]
                    and (d.shown(w) if visible_only else d.size(w) is not None)]

    def wait_windows(self, pid, count, timeout=5.0, exact=True, visible_only=True):
        """Waits until pid has `count` windows (at least, when not exact);
        returns them. The failure message says whether the program died."""
        pid = pid_of(pid)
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
            return [w for w in _clients(d)
                    if name_matches(_title(d, w), name) and d.shown(w)]

    def wait_window_named(self, name, timeout=5.0):
        """The newest visible window titled name, once there is one."""
        return wait_until(lambda: self.windows_named(name), timeout,
                          f"a window named {name!r}")[-1]

    def find_dialog(self, pid, name=None):
        """Newest visible dialog window (a message box) of pid, or None."""
        for w in reversed(self.windows_of_pid(pid)):
            if "dialog" in self.window_types(w) and (
                    name is None or name_matches(self.window_name(w), name)):
                return w
        return None

    def wait_dialog(self, pid, name=None, timeout=5.0):
        return wait_until(lambda: self.find_dialog(pid, name), timeout,
                          f"a dialog{'' if name is None else f' named {name!r}'} "
                          f"of pid {pid_of(pid)}")

    def wait_new_window(self, pid, before, name=None, timeout=5.0):
        """The newest visible window of pid that is not in `before` (and is
        titled name, if given)."""
        before = set(before)

        def probe():
            new = [w for w in self.windows_of_pid(pid) if w not in before
                   and (name is None or name_matches(self.window_name(w), name))]
            return new[-1] if new else None

        return wait_until(probe, timeout, f"a new window of pid {pid_of(pid)}")

    # -- looking at windows

    def client_geometry(self, wid):
        """(x, y, w, h) of the client area on the screen, frame excluded."""
        with self._xconn() as d:
            size = d.size(wid)
            if size is None:
                raise HarnessError(f"window {wid:#x} does not exist")
            return d.origin(wid) + size

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame around
        wid: _NET_FRAME_EXTENTS, which leaves out the invisible resize
        borders that metacity's and mutter's frame windows have; where the
        window manager publishes none (weston), how far the frame window,
        the child of the root holding wid, reaches past it, less its
        shadow. (0, 0, 0, 0) while wid has no frame."""
        with self._xconn() as d:
            size = d.size(wid)
            if size is None:
                raise HarnessError(f"window {wid:#x} does not exist")
            extents = d.ints(wid, "_NET_FRAME_EXTENTS")
            if len(extents) == 4:
                return tuple(extents)
            frame = d.top_level(wid)
            outer = d.size(frame) if frame else None
            if outer is None or frame == wid:
                return (0, 0, 0, 0)
            x, y = d.origin(wid)
            fx, fy = d.origin(frame)
            margin = self.desktop.frame_margin
            (w, h), (fw, fh) = size, outer
            return (x - fx - margin, fx + fw - x - w - margin,
                    y - fy - margin, fy + fh - y - h - margin)

    def frame_geometry(self, wid):
        """(x, y, w, h) of the window with the window manager's frame
        around it, as the user sees it."""
        x, y, w, h = self.client_geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def is_mapped(self, wid):
        """True when the window is on the screen; False when it is
        minimised, hidden or destroyed."""
        with self._xconn() as d:
            return d.shown(wid)

    def is_minimised(self, wid):
        """Iconic (WM_STATE), or unmapped and hidden (_NET_WM_STATE).
        openbox marks a window hidden at once but unmaps it only after its
        iconify animation; mutter never unmaps it."""
        with self._xconn() as d:
            if d.iconic(wid):
                return True
            viewable = d.viewable(wid)
        return not viewable and "hidden" in self.window_state(wid)

    def exists(self, wid):
        with self._xconn() as d:
            return d.size(wid) is not None

    def active_window(self):
        """The window the window manager calls active (_NET_ACTIVE_WINDOW);
        where it publishes none, the managed window holding the X input
        focus. None for none."""
        with self._xconn() as d:
            kind, active = d.prop(d.root, "_NET_ACTIVE_WINDOW")
            if kind is not None:
                return active[0] if active and active[0] else None
            focus = d.input_focus()
            top = focus and d.top_level(focus)
            return (top and d.managed_client(top)) or None

    def window_name(self, wid):
        """The title (_NET_WM_NAME, else WM_NAME), or None."""
        with self._xconn() as d:
            return _title(d, wid)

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

    def wm_hints(self, wid):
        """WM_HINTS as its nine values (flags, input, initial state, icon pixmap,
        icon window, icon x, icon y, icon mask, window group); [] when unset."""
        with self._xconn() as d:
            return d.ints(wid, "WM_HINTS")

    def work_area(self):
        """(x, y, w, h) the window manager leaves to windows (a task bar
        takes the rest): _NET_WORKAREA, else the screen below its panel."""
        with self._xconn() as d:
            area = d.ints(d.root, "_NET_WORKAREA")
            if len(area) >= 4:
                return tuple(area[:4])
            width, height = d.size(d.root)
            panel = self.desktop.top_panel
            return (0, panel, width, height - panel)
