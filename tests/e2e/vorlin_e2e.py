"""What the end-to-end tests of Vorlin share: starting it on a notes file in
the session's HOME, and reading its windows."""

import xharness as xh

DESIGNED = (231, 253, 187, 160)  # the frame of a new note


def note_bytes(*notes):
    """The notes file for (placement, text) pairs, text lines joined by \\n."""
    out = b""
    for number, (placement, text) in enumerate(notes, 1):
        out += b"[Note-%d]\r\nText=%s\r\n" % (number, placement.encode())
        out += text.encode().replace(b"\n", b"\r\n") + b"\r\n\r\n"
    return out


class Vorlin:
    """One run of the program in a session, on HOME/notes.ini. argv, cwd and
    env go to start_app: by default the program on the notes file's full path."""

    def __init__(self, session, notes=None, count=1, name="notes.ini", argv=None, cwd=None,
                 env=None):
        self.s = session
        self.path = session.home / name
        self.log = self.path.with_suffix(".log")
        if notes is not None:
            self.path.write_bytes(notes)
        self.app = session.start_app(argv or [xh.vorlin_bin(), str(self.path)], cwd, env)
        self.windows = session.wait_windows(self.app, count, timeout=10)
        for w in self.windows:
            xh.wait_until(lambda w=w: self.s.frame_extents(w) != (0, 0, 0, 0), 5,
                          "the note to be framed")

    def wait_frame(self, wid, frame, timeout=5.0):
        """Waits until the note's outer frame is `frame`: a note framed before the program
        could learn how thick the frame is gets placed again once it is framed."""
        xh.wait_until(lambda: self.s.frame_geometry(wid) == tuple(frame), timeout,
                      lambda _: f"window {wid:#x} framed at {tuple(frame)}, "
                                f"is at {self.s.frame_geometry(wid)}")

    def notes(self, visible_only=True):
        return [w for w in self.s.windows_of_pid(self.app, visible_only)
                if "dialog" not in self.s.window_types(w)]

    def wait_notes(self, count, timeout=5.0):
        return xh.wait_until(lambda: (lambda n: n if len(n) == count else None)(self.notes()),
                             timeout, f"{count} note windows")

    def new_note(self):
        before = self.notes()
        self.s.key("ctrl+n")
        return self.s.wait_new_window(self.app, before)

    def focus_away_and_wait_save(self, expected, timeout=5.0):
        """Moves the focus to another program, which saves every note."""
        self.s.start_other_client()
        return xh.wait_file_bytes(self.path, expected, timeout)

    def popup_menus(self):
        # Menus are override-redirect windows without a pid, unknown to the window manager:
        # find them among the root's children by their class and size.
        tree = self.s.run_tool("xwininfo", "-root", "-children")
        managed = set(self.s.client_list())
        menus = []
        for line in tree.splitlines():
            if '("vorlin" "vorlin")' not in line:
                continue
            w = int(line.split()[0], 16)
            if w not in managed and self.s.is_mapped(w) and self.s.client_geometry(w)[2] > 20:
                menus.append(w)
        return menus

    def main_window(self):
        """The main note: the one with a task-bar entry."""
        [main] = [w for w in self.notes() if "skip_taskbar" not in self.s.window_state(w)]
        return main

    def wait_popup_menu(self, timeout=5.0):
        return xh.wait_until(lambda: (self.popup_menus() or [None])[0], timeout,
                             "the context menu to open")


def settle(app, timeout=30.0, quiet_polls=5, poll=0.05):
    """Waits until the program has handled what was sent to it (keys going to a text have no
    other observable end): it sleeps, and its processor time stays the same over several
    polls. Returns at once when it has ended."""
    try:
        xh.wait_quiet(app.pid, timeout, quiet_polls, poll, ended=lambda: not app.running)
    except TimeoutError:
        raise xh.HarnessError(f"{app.argv[0]} did not become idle within {timeout:g} s") from None
