"""Brings a session's desktop up and tells when its window manager has
caught up: the X server (Xvfb, or a Wayland compositor's Xwayland), a session
bus where the window manager needs one, and the window manager itself."""

import os
import re
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path

import compositor_input
from xdisplay import Display
from xprocs import stop_groups
from xwait import HarnessError, wait_until

MOD1 = 1 << 3  # Alt in the stock keymap
START_TIMEOUT = 30.0  # kwin_x11 alone takes seconds on a busy machine
WAYLAND_SOCKET = "wayland-e2e"
_XWAYLAND_DISPLAY = re.compile(rb"xserver listening on display (:\d+)")


def _remove_stale_displays(pid):
    """Removes the X display locks (and their sockets) that name `pid`, a compositor that has
    ended: mutter writes them for its Xwayland itself, and when Xwayland goes down with it first
    it may end without removing them, and a later server would take the number for a live one's."""
    for lock in Path("/tmp").glob(".X*-lock"):
        try:
            if lock.read_text().strip() != str(pid):
                continue
            number = lock.name[2:-len("-lock")]
            Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)
            lock.unlink()
        except OSError:
            pass


class RunningDesktop:
    """The processes of one desktop, started through session.popen (each in
    a process group of its own, output in the session's logs)."""

    def __init__(self, session, desktop, wm_args=()):
        self.session = session
        self.desktop = desktop
        self.wm_args = list(wm_args)
        self.server = None  # Xvfb, or the compositor
        self.bus = None
        self.wm = None  # the window manager; a compositor runs its own
        self.keeper = None
        self.input = None  # keys into the compositor itself
        self.display = None

    def processes(self):
        """Every process started, in the order to stop them."""
        return [p for p in (self.keeper, self.wm, self.bus, self.server)
                if p is not None]

    def stop(self):
        """Ends the desktop: the server last, and with SIGTERM, so that it
        removes its sockets (and weston its lock file); the rest at once,
        since fluxbox does not end on SIGTERM."""
        if self.input is not None:
            self.input.close()
        helpers = [p for p in self.processes() if p is not self.server]
        stop_groups(helpers, 0, signal.SIGKILL)
        if self.server is not None:
            stop_groups([self.server], 2)
            if self.desktop.wayland:
                _remove_stale_displays(self.server.pid)

    def start(self, prepare_display):
        """Starts everything and returns what the session's environment
        gets: DISPLAY, and the bus or the Wayland socket. prepare_display
        gets the X server's display name before the window manager starts
        (before any client, under weston): kwin's shortcuts, Alt+F4 among
        them, are let go and grabbed again after a keymap change, and a key
        pressed in between goes to the window."""
        env = {}
        if self.desktop.wayland:
            self._start_compositor(env)
            prepare_display(self.display)
            return env
        self.server, number = self._start_xvfb()
        self.display = env["DISPLAY"] = f":{number}"
        prepare_display(self.display)
        if self.desktop.dbus:
            # After the X server: what the bus starts (kwin's kglobalaccel5)
            # needs the display in its environment.
            env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
            for service in self.desktop.bus_services:
                self._start_service(service, env)
        self._write_home_files(self.desktop.home_files)
        self.wm = self._popen(list(self.desktop.argv) + self.wm_args, self.desktop.name,
                              dict(env, **dict(self.desktop.env)))
        return env

    def _popen(self, argv, label, env):
        try:
            return self.session.popen(argv, label, env=dict(self.session.env, **env))
        except FileNotFoundError:
            raise HarnessError(f"{argv[0]} is not installed (scripts/install-deps "
                               "installs what the tests need)") from None

    def _write_home_files(self, files):
        for name, text in files:
            path = self.session.home / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def _start_compositor(self, env):
        """Starts the Wayland compositor and its Xwayland, and adds to env
        what the session's environment gets."""
        desktop = self.desktop
        if desktop.dbus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
        files = list(desktop.home_files)
        if desktop.keys_into == "kwin":
            files.append(compositor_input.fake_input_desktop_file(
                compositor_input.fake_input_bin()))
        self._write_home_files(files)
        argv = list(desktop.argv)
        if desktop.own_binary:
            found = shutil.which(argv[0])
            if found is None:
                raise HarnessError(f"{argv[0]} is not installed (scripts/install-deps "
                                   "installs what the tests need)")
            # A plain copy: the file capability stays with the original.
            argv[0] = str(shutil.copy(found, self.session.dir / argv[0]))
        w, h = self.session.screen
        commanded = any("{command}" in a for a in desktop.wayland_args)
        script = self._write_ready_script() if commanded else None
        argv += [a.format(w=w, h=h, socket=WAYLAND_SOCKET, command=script)
                 for a in desktop.wayland_args]
        self.server = self.wm = self._popen(argv + self.wm_args, desktop.name,
                                            dict(env, **dict(desktop.env)))
        env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
        if commanded:
            self.display, auth = self._commanded_display()
            if auth:
                env["XAUTHORITY"] = auth
        else:
            self.display = self._xwayland_display()
            # Xwayland ends when its last client leaves, and what the session
            # set up in it (keys, auto-repeat) with it; a client of ours
            # stays connected for the whole session.
            self.keeper = self._popen(["xprop", "-root", "-spy", "_VORLIN_E2E_KEEPER"],
                                      "keeper", dict(env, DISPLAY=self.display))
        # It says the property is missing once it is connected.
        wait_until(lambda: self.check_alive() and self._log("keeper", "stdout"),
                   START_TIMEOUT, lambda _: f"xprop to reach Xwayland; {desktop.name} said:\n"
                                            f"{self.wm_output()}")
        env["DISPLAY"] = self.display
        if desktop.keys_into:
            self.input = compositor_input.ROUTES[desktop.keys_into](
                dict(self.session.env, **env), self.session.logs)

    def _write_ready_script(self):
        # Run by the compositor once its Xwayland takes clients, with DISPLAY
        # and XAUTHORITY set for it. The session's own programs (the harness's
        # connections among them) are let in without the cookie, as on a
        # desktop where every program of the user's may connect.
        script = self.session.dir / "xwayland-up"
        told, logs = self.session.dir / "xwayland", self.session.logs
        script.write_text(
            "#!/bin/sh\n"
            'xhost "+si:localuser:$(id -un)" >/dev/null\n'
            f'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" > {told}.new && '
            f"mv {told}.new {told}\n"
            f"exec xprop -root -spy _VORLIN_E2E_KEEPER >{logs}/keeper.stdout "
            f"2>{logs}/keeper.stderr\n")
        script.chmod(0o755)
        return script

    def _commanded_display(self):
        told = self.session.dir / "xwayland"
        wait_until(lambda: self.check_alive() and told.exists(), START_TIMEOUT,
                   lambda _: f"{self.desktop.name} to start Xwayland; it said:\n"
                             f"{self.wm_output()}")
        display, auth = (told.read_text().split("\n") + [""])[:2]
        return display, auth

    def _log(self, label, stream="stderr"):
        path = self.session.logs / f"{label}.{stream}"
        return path.read_bytes() if path.exists() else b""

    def wm_output(self, limit=3000):
        text = self._log(self.desktop.name).decode(errors="replace")
        return text[-limit:] or "(no output)"

    def check_alive(self):
        """Raises, with what the window manager said, once it has exited."""
        for proc, label in ((self.wm, self.desktop.name), (self.bus, "dbus-daemon"),
                            (self.keeper, "keeper")):
            if proc is not None and proc.poll() is not None:
                raise HarnessError(f"{label} exited with {proc.returncode}; "
                                   f"{self.desktop.name} said:\n{self.wm_output()}")
        return True

    def _start_bus(self, env):
        socket = self.session.dir / "bus"
        self.bus = self._popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--address=unix:path={socket}", "--print-address=1"],
                               "dbus-daemon", env)
        address = wait_until(
            lambda: self.check_alive() and self._log("dbus-daemon", "stdout").strip(),
            START_TIMEOUT, "dbus-daemon to print its address")
        return address.decode().splitlines()[0]

    def _start_service(self, name, env):
        # The bus answers once the service has taken its name.
        r = subprocess.run(["dbus-send", "--session", "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.StartServiceByName", f"string:{name}",
                            "uint32:0"], env=dict(self.session.env, **env),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=START_TIMEOUT)
        if r.returncode != 0:
            raise HarnessError(f"the session bus did not start {name}: "
                               f"{r.stderr.decode(errors='replace')}"
                               + self._log("dbus-daemon").decode(errors="replace"))

    def _start_xvfb(self):
        # -displayfd: the server picks a free display itself and writes its
        # number once it takes connections, so parallel sessions never race
        # for a number. -noreset: a reset when the last client leaves (a
        # program restarted while the window manager is down) would drop the
        # added keys.
        read_end, write_end = os.pipe()
        try:
            with open(self.session.logs / "Xvfb.stderr", "wb") as err:
                w, h = self.session.screen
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
            self.server = proc  # stopped with the rest
            raise HarnessError("Xvfb did not report a display: "
                               + self._log("Xvfb").decode(errors="replace"))
        return proc, int(data)

    def _xwayland_display(self):
        # weston picks the display (the lowest free one, skipping any whose
        # socket another server holds) and starts Xwayland on the first
        # connection to it.
        found = wait_until(
            lambda: self.check_alive() and _XWAYLAND_DISPLAY.search(
                self._log(self.desktop.name)),
            START_TIMEOUT, lambda _: f"weston to start Xwayland; it said:\n{self.wm_output()}")
        return found.group(1).decode()

    # -- the window manager at work

    def wait_ready(self):
        """Returns once the window manager manages windows and has its key
        bindings in place."""
        name = self.desktop.name
        with Display(self.display) as d:
            wait_until(lambda: self.check_alive() and d.ints(d.root, "_NET_SUPPORTING_WM_CHECK"),
                       START_TIMEOUT, lambda _: f"{name} to announce itself on the root "
                                                f"window; it said:\n{self.wm_output()}")
            # openbox announces itself some 30 ms before it handles events,
            # and what reaches it in between is lost: a window mapped then
            # stays unmanaged for good. So map again until one is managed.
            self._probe_round_trip(d, resend=True)
            if self.desktop.alt_f4_on_root:
                wait_until(lambda: self.check_alive() and d.key_grabbed("F4", MOD1),
                           START_TIMEOUT, lambda _: f"{name} to grab Alt+F4; it said:\n"
                                                    f"{self.wm_output()}")

    def round_trip(self, d):
        """Returns once the window manager has dealt with every request sent
        before: it answers in order, so an answer to a later request means
        the earlier ones are done."""
        if self.desktop.frame_request:
            self._frame_request_round_trip(d)
        else:
            self._probe_round_trip(d)

    def _frame_request_round_trip(self, d):
        probe = d.create_unmapped_window()
        d.send_to_root(probe, "_NET_REQUEST_FRAME_EXTENTS", [])
        try:
            wait_until(lambda: self.check_alive() and d.ints(probe, "_NET_FRAME_EXTENTS"),
                       10, f"{self.desktop.name} to answer _NET_REQUEST_FRAME_EXTENTS")
        finally:
            d.destroy(probe)

    def _probe_round_trip(self, d, resend=False):
        # A window mapped to be minimised, without the focus: the window
        # manager handles the map request after every earlier request, and
        # sets WM_STATE on it when it does.
        probe = [d.map_probe("e2e-probe"), time.monotonic()]
        interval = [0.05]

        def managed():
            self.check_alive()
            if d.ints(probe[0], "WM_STATE"):
                return True
            if resend and time.monotonic() - probe[1] > interval[0]:
                d.destroy(probe[0])
                probe[:] = [d.map_probe("e2e-probe"), time.monotonic()]
                interval[0] = min(2 * interval[0], 1.0)
            return False

        try:
            wait_until(managed, START_TIMEOUT if resend else 10,
                       lambda _: f"{self.desktop.name} to manage a window; it said:\n"
                                 f"{self.wm_output()}")
        finally:
            d.destroy(probe[0])
