// Telling Alt+F4 from the other ways a window is asked to close, from what the X server shows
// at the moment the close request comes.
#pragma once

namespace zo {

// What the X server has under the pointer as a close request comes.
enum class TPointerAt {
    Client,      // the closing window's own area
    OwnFrame,    // the closing window's frame, outside its area: its title bar, its borders
    OtherWindow, // another top-level window
    NoWindow     // no X window: a Wayland compositor's own surface, or its decoration
};

struct TCloseSeen {
    bool Alt = false;       // an Alt key held down
    bool F4 = false;        // F4 held down
    bool OtherMods = false; // a Shift or Ctrl key held down
    bool Xwayland = false;  // the X server is a Wayland compositor's Xwayland
    TPointerAt Pointer = TPointerAt::Client;
};

// Whether the close request is the user's Alt+F4 (without Shift or Ctrl), which asks first.
bool ByAltF4(const TCloseSeen& seen);

} // namespace zo
