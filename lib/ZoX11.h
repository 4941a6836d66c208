// The few window-manager conversations Qt has no API for. Each is a no-op off X11.
#pragma once

#include <optional>
#include <QMargins>

class QWidget;

namespace zo {

// Asks the window manager how thick the frame of `window` will be, before it is mapped
// (_NET_REQUEST_FRAME_EXTENTS), so that a frame placement can be applied without a visible
// jump. Zero margins when there is no X11 or no window manager; nullopt when the window
// manager did not answer.
std::optional<QMargins> RequestFrameExtents(QWidget* window);

// Keeps `window` out of the task bar and the pager. Must run before the window is mapped:
// the window manager drops these states when a window is withdrawn.
void SetSkipTaskbar(QWidget* window);

} // namespace zo
