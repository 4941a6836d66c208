// The few window-manager conversations Qt has no API for. Off X11 each answers "not known"
// or does nothing.
//
// Geometry read here comes from the X server itself, never from the configure events a
// window manager sends on its own (some send wrong ones). Geometry read and written here is in
// the X server's pixels, as the window manager sees them, whatever Qt's scale.
#pragma once

#include "ZoCloseKeys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <QMargins>
#include <QRect>
#include <vector>

class QIcon;
class QWidget;

namespace zo {

// True when the program talks to an X server.
bool OnX11();

// Asks the window manager how thick the frame of `window` will be, before it is mapped
// (_NET_REQUEST_FRAME_EXTENTS), unless a question is out already. Asks only a window manager
// that says it answers; the window gets its X window now if it has none. Asked early, it
// answers while the program goes on.
void AskFrameExtents(QWidget* window);

// The answer to the question out (one it can have, as for ServerFrameRect), waiting for it at
// most 10 ms; a window manager that did not
// answer in time is not asked again. Zero margins when there is no window manager; nullopt
// when the answer is not known.
std::optional<QMargins> AnsweredFrameExtents();

// The outer frame of a top-level window as the X server has it now: the client area's
// place on the screen widened by the frame the window manager publishes for it. nullopt off
// X11, while the window is not mapped (not yet, minimised, or withdrawn) and while it has no
// published frame, or one no window can have: thicker than the window, or with it larger than
// the desktop.
std::optional<QRect> ServerFrameRect(const QWidget* window);
// The same for several windows, asked all at once.
std::vector<std::optional<QRect>> ServerFrameRects(const std::vector<const QWidget*>& windows);

// The whole desktop as the X server's root window spans it, and the monitors on it (RandR
// monitors, as Qt makes its screens of), in the X server's pixels. Read with the window
// manager's root properties at the start and kept until Qt reports a screen added, removed or
// changed, or a new primary one, and valid until then. Null off X11; no monitors when the server
// has none to say.
struct TDesktopLayout {
    QSize Size;
    std::vector<QRect> Monitors;
};
const TDesktopLayout* DesktopLayout();

// True on X11 unless a window manager runs that keeps its frames to itself (publishes no
// _NET_FRAME_EXTENTS): a window's frame, and so its place, can then not be known.
bool FramesPublished();

// True when the window manager has `window` on the screen in its normal state now: neither
// maximised (either way), nor full-screen, nor hidden. False off X11.
bool ShownNormal(const QWidget* window);

// The frame margins the window manager publishes for `window` now, if any it can have (as
// for ServerFrameRect).
std::optional<QMargins> FrameExtents(const QWidget* window);

// Calls `changed` (in place of any earlier one) with our top-level window whenever the X
// server reports that its frame or place may have changed: configured, reparented, mapped or
// unmapped, or new frame extents published.
void WatchFrames(std::function<void(QWidget*)> changed);
// The same for one window, beside the watch above: `changed` is called until it returns false
// or the window is gone.
void WatchFrame(QWidget* window, std::function<bool()> changed);

// Puts the client area of `window` exactly at `client` on the X server, whatever Qt believes
// the window's geometry to be: a window manager may have moved a withdrawn window behind Qt's
// back (it puts it back at its frame's corner), and on a scaled screen Qt reaches only some
// pixels. Scaled, Qt also asks the window manager for sizes in steps of its own pixels (two X
// pixels at 1.5 and at 2), each time it maps the window or places it: on a window Qt shows,
// the steps are dropped; on one it has yet to map, the size is rounded up to a step, which the
// window manager keeps as it maps the window.
void PlaceClient(QWidget* window, const QRect& client);

// Keeps `window` out of the task bar and the pager. Must run before the window is mapped:
// the window manager drops these states when a window is withdrawn.
void SetSkipTaskbar(QWidget* window);

// Has the window manager give `window` no input focus from before it is mapped until
// Accept(): the input field of its WM_HINTS, the rest of them left as Qt writes them. The window
// gets its X window now if it has none. Off X11 it does nothing.
// NOTE: Qt's flag for it (Qt::WindowDoesNotAcceptFocus) sends the window's type, decorations
// and states again whenever it changes, and a window manager takes up each of them anew
// (openbox draws the frame again): with hundreds of notes opening, a large share of its work
// and the X server's.
class TInputRefusal {
public:
    explicit TInputRefusal(QWidget* window);
    ~TInputRefusal();
    TInputRefusal(const TInputRefusal&) = delete;
    TInputRefusal& operator=(const TInputRefusal&) = delete;

    // Right after the window is shown: asks for WM_HINTS as Qt left them then, so that
    // Accept() has the answer without waiting for the X server.
    void Shown();
    // The window takes the focus again.
    void Accept();

private:
    uint32_t Window = 0;
    std::optional<unsigned> Asked; // the question's sequence number
};

// `icon` as the window manager reads a window's icon (_NET_WM_ICON): the width, height and
// ARGB pixels of each size it is drawn in.
std::vector<uint32_t> WindowIconData(const QIcon& icon);

// Gives `window` the icon made by WindowIconData; must run after Qt has created the window,
// which removes any icon Qt itself was not given.
void SetWindowIcon(QWidget* window, const std::vector<uint32_t>& data);

// What the X server shows now of the keyboard and the pointer, for a close request that has
// come for `window` (see ByAltF4).
TCloseSeen CloseSeen(const QWidget* window);

} // namespace zo
