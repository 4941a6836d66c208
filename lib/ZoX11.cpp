/*
 * Talks to the X server directly over the connection Qt already holds. Both public functions look
 * up atoms by name, then send a message or change a property on the widget's native window.
 * Without an X11 connection they return before sending anything.
 */
#include "ZoX11.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <QWidget>
#include <string>
#include <thread>
#include <unordered_map>
#include <xcb/xcb.h>

namespace zo {

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Each look-up is a round trip to the X server; every new note needs the same few atoms.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    static std::unordered_map<std::string, xcb_atom_t> known;
    if (const auto it = known.find(name); it != known.end()) return it->second;
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &free);
    // A failed look-up is not remembered, so the next call asks again.
    if (!reply) return XCB_ATOM_NONE;
    return known[name] = reply->atom;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 32-bit values of a property, empty when it is not set.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                xcb_atom_t type) {
    // Reads at most 16 values. The length in the reply is in bytes for this call, hence the
    // division by 4 below.
    auto cookie = xcb_get_property(c, 0, w, prop, type, 0, 16);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &free);
    if (!reply || reply->format != 32) return {};
    auto* data = static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

std::optional<QMargins> RequestFrameExtents(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return QMargins();
    const xcb_window_t root = RootOf(c);
    // A window manager that follows the standard sets this property on the root window; without it
    // nobody would answer, and the wait below would run its full 300 ms.
    if (Cardinals(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty())
        return QMargins();

    // winId() creates the native window if there is none yet, so this works before the widget is
    // shown.
    const auto win = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = win;
    event.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    // Sent to the root window with these masks because that is where the window manager listens
    // for requests from clients.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);

    // The answer is a property on our window; every reading is a round trip, which also
    // gives the window manager time to act.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    do {
        auto v = Cardinals(c, win, extents, XCB_ATOM_CARDINAL);
        // The property lists left, right, top, bottom, but QMargins takes left, top, right,
        // bottom: the values 1, 2, 30, 4 become QMargins(1, 30, 2, 4).
        if (v.size() == 4) return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void SetSkipTaskbar(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Appending keeps the states already set on the window.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()),
                        Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
}

} // namespace zo
