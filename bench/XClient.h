// What the bench's small X clients share: replies that free themselves, a failure that ends the
// client saying why, atoms, and the request that has the window manager activate a window.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace bench {

template <class T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

[[noreturn]] inline void Fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::exit(1);
}

inline xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    XReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    if (!r) Fail(std::string("cannot intern ") + name);
    return r->atom;
}

// Asks the window manager to activate `window` (`active` is _NET_ACTIVE_WINDOW) as a pager asks
// (source 2), which openbox obeys at once, raising the window.
inline void Activate(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                     xcb_atom_t active) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

} // namespace bench
