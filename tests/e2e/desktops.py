"""The desktops the end-to-end tests run under, and what each one can do.

Every X window manager runs in an Xvfb of its own; weston, mutter and
kwin_wayland are Wayland compositors whose Xwayland is the X server the
program talks to. What one of them lacks is a fact about it, so the harness
reads it here instead of guessing at run time.
"""

import os
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from pathlib import Path

SYSTEM_OPENBOX_RC = Path("/etc/xdg/openbox/rc.xml")
OPENBOX_NS = "http://openbox.org/3.4/rc"


@dataclass(frozen=True)
class Desktop:
    """name: as VORLIN_E2E_WM gives it. argv: how it starts (weston gets
    its socket and screen size from the session). dbus: it needs a session
    bus, which the programs of the session then share; bus_services: what
    the bus is to start before it. env: its own additions to the session's
    environment. home_files: (path in HOME, text) of its settings.

    wayland: a compositor, started with argv plus wayland_args, in which
    {w} and {h} are the screen's size, {socket} its Wayland socket's name
    and {command} a script that it runs once its Xwayland is up (the
    script tells the harness the display); without {command}, the display
    is read from what it prints (weston). own_binary: it runs from a copy
    of its binary (kwin_wayland: the original carries a file capability,
    which a container refuses). keys_into: the route by which hold_keys
    reaches the compositor itself, so that its shortcuts run (see
    compositor_input.py); else keys go to Xwayland with XTEST.
    close_button: a click on the title bar's close button can be made for
    real, with keys_into's pointer. frames_in_x: its frames are X windows,
    so Xwayland sees the pointer on them.

    frame_request: it answers _NET_REQUEST_FRAME_EXTENTS, so a round trip
    needs no window mapped. alt_f4_on_root: it binds Alt+F4 through a
    passive grab on the root window that comes some time after it
    announced itself; the session is ready only once that grab is in place.
    alt_f4: it takes Alt+F4 for itself (the program then gets only a close
    request). close_request: it honours _NET_CLOSE_WINDOW. input: keys and
    clicks sent with XTEST reach the windows. minimise, move: it minimises
    on WM_CHANGE_STATE and moves on _NET_MOVERESIZE_WINDOW.

    frame_extents: it publishes _NET_FRAME_EXTENTS. Where it does not,
    frame_margin: how far its frame window reaches past the frame drawn in
    it (a shadow). Where it publishes no _NET_WORKAREA, top_panel: the
    height of its panel.
    """
    name: str
    argv: tuple
    dbus: bool = False
    bus_services: tuple = ()
    env: tuple = ()
    home_files: tuple = ()
    wayland: bool = False
    wayland_args: tuple = ()
    own_binary: bool = False
    keys_into: str = ""
    close_button: bool = False
    frames_in_x: bool = False
    frame_request: bool = True
    alt_f4_on_root: bool = False
    alt_f4: bool = True
    close_request: bool = True
    input: bool = True
    minimise: bool = True
    move: bool = True
    frame_extents: bool = True
    frame_margin: int = 0
    top_panel: int = 0


# GTK's accessibility bridge would start a bus of its own for each window manager.
_GTK = (("NO_AT_BRIDGE", "1"),)
# mutter applies the keyboard settings of GNOME, auto-repeat among them, a
# moment after it starts; they come from a file instead of dconf.
_GNOME_KEYBOARD = (("GSETTINGS_BACKEND", "keyfile"),)
_GNOME_KEYBOARD_FILE = ((".config/glib-2.0/settings/keyfile",
                         "[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n"),)

DESKTOPS = {d.name: d for d in [
    Desktop("openbox", ("openbox", "--sm-disable")),
    Desktop("xfwm4", ("xfwm4", "--replace", "--compositor=off"), dbus=True, env=_GTK),
    Desktop("metacity", ("metacity", "--replace"), dbus=True, env=_GTK),
    Desktop("mutter", ("mutter", "--x11", "--replace"), dbus=True,
            env=_GTK + _GNOME_KEYBOARD, home_files=_GNOME_KEYBOARD_FILE),
    # Compositing would draw every frame with llvmpipe. Its shortcuts,
    # Alt+F4 among them, are grabbed by kglobalaccel5. Left to the bus to
    # start on kwin's first call, it comes up after kwin has registered
    # some: kwin takes that for a restart and registers them all again, and
    # a key pressed while they are let go and grabbed again goes to the
    # window.
    Desktop("kwin_x11", ("kwin_x11", "--replace"), dbus=True,
            bus_services=("org.kde.kglobalaccel",), env=(("KWIN_COMPOSE", "N"),),
            frame_request=False, alt_f4_on_root=True),
    Desktop("icewm", ("icewm",)),
    # fluxbox lists _NET_REQUEST_FRAME_EXTENTS but never answers it. Its default
    # style sets a wallpaper through a helper that is not installed and then, at
    # some moment, maps a window saying so, which takes the focus.
    Desktop("fluxbox", ("fluxbox",), frame_request=False,
            home_files=((".fluxbox/overlay", "background: none\n"),)),
    # The headless backend has no seat: nothing reaches a window but what a
    # client sends it, and Xwayland 22 crashes on an XTEST pointer event.
    # Its X window manager handles neither WM_CHANGE_STATE, nor
    # _NET_MOVERESIZE_WINDOW, nor _NET_CLOSE_WINDOW, and writes
    # _NET_WM_STATE itself (a window's skip-taskbar is lost). Its frame
    # windows have a 32 px shadow on every side, maximised too, and its
    # panel takes the top 32 px (both measured on its screenshots).
    # --use-pixman --debug: it draws, and lets weston-screenshooter take
    # the screen.
    Desktop("weston", ("weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                       "--idle-time=0", "--no-config", "--xwayland"),
            wayland=True, wayland_args=("--width={w}", "--height={h}", "--socket={socket}"),
            frame_request=False, alt_f4=False, close_request=False, input=False,
            minimise=False, move=False, frame_extents=False, frame_margin=32, top_panel=32),
    # GNOME's session: mutter as the compositor, its X window manager
    # framing the X clients. It keeps F4 of Alt+F4 for itself.
    Desktop("mutter_wayland", ("mutter", "--wayland", "--headless"), dbus=True,
            env=_GTK + _GNOME_KEYBOARD, home_files=_GNOME_KEYBOARD_FILE, wayland=True,
            wayland_args=("--virtual-monitor", "{w}x{h}", "--wayland-display", "{socket}",
                          "--", "{command}"),
            keys_into="mutter", close_button=True, frames_in_x=True),
    # Plasma's: kwin_wayland, its shortcuts its own. Drawing with QPainter
    # spares llvmpipe.
    Desktop("kwin_wayland", ("kwin_wayland", "--virtual", "--xwayland"), dbus=True,
            env=(("KWIN_COMPOSE", "Q"),), wayland=True,
            wayland_args=("--width", "{w}", "--height", "{h}", "--socket", "{socket}",
                          "--exit-with-session", "{command}"),
            own_binary=True, frame_request=False, keys_into="kwin", close_button=True),
]}


def desktop(name=None):
    """The Desktop called name; None means $VORLIN_E2E_WM, else openbox. A
    Desktop is taken as it is."""
    if isinstance(name, Desktop):
        return name
    name = name or os.environ.get("VORLIN_E2E_WM") or "openbox"
    try:
        return DESKTOPS[name]
    except KeyError:
        raise ValueError(f"unknown window manager {name!r}; "
                         f"known: {', '.join(DESKTOPS)}") from None


def write_openbox_config(path, alt_f4_to_app=True, maximised=()):
    """Writes an rc.xml for openbox --config-file and returns its path.

    It is the stock config, so theme, frame and placement stay those of a
    default session, minus the A-F4 binding, so that the key reaches the
    focused client. openbox falls back to built-in bindings (A-F4 among
    them) only when the file has no <keyboard> at all, hence the empty one
    in the fallback. maximised: window classes that a rule of the user's
    maximises as they are first mapped.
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
    root = tree.getroot()
    applications = root.find(f"{{{OPENBOX_NS}}}applications")
    if applications is None and maximised:
        applications = ET.SubElement(root, f"{{{OPENBOX_NS}}}applications")
    for window_class in maximised:
        rule = ET.SubElement(applications, f"{{{OPENBOX_NS}}}application", {"class": window_class})
        ET.SubElement(rule, f"{{{OPENBOX_NS}}}maximized").text = "yes"
    tree.write(path, encoding="UTF-8", xml_declaration=True)
    return path
