#include "ZoCloseKeys.h"

namespace zo {

bool ByAltF4(const TCloseSeen& seen) {
    if (!seen.Alt || seen.OtherMods) return false;
    // NOTE: an X window manager takes Alt+F4 for itself and sends the window only a close
    // request, which comes while both keys are still held down.
    if (!seen.Xwayland) return seen.F4;
    // NOTE: a Wayland compositor keeps F4 from Xwayland, which reports it down only after the
    // close request or never; Alt it has passed on. A close button is on the title bar, and
    // Xwayland has the pointer there either on the window's own frame (the compositor's X
    // frames) or on no X window at all (the compositor's own decoration): a click on it, Alt
    // held or not, never comes with the pointer anywhere else.
    return seen.Pointer == TPointerAt::Client || seen.Pointer == TPointerAt::OtherWindow;
}

} // namespace zo
