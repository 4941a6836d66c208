// Times a program's start-up by X events, not by polling: the clock starts just before the
// program is started, and stops when the window manager has mapped the frames of N of its
// windows. Listens to SubstructureNotify on the root: the window manager's reparenting tells
// which frame holds which client, and the frame's MapNotify is the moment the window shows.
// A window is the program's when its _NET_WM_PID is the program's process.
//
//   vorlin_mapwait [--timeout S] N PROGRAM [ARG...]
//       prints "PID MS CPU_MS" once N windows of PROGRAM are mapped and leaves it running:
//       the time since the start, and the CPU time its threads had used by then (a figure the
//       load of other programs on the machine hardly moves). Its output goes to this
//       program's standard error.
//   vorlin_mapwait --take-focus [--hold S]
//       maps a window of its own, has the window manager activate it (the way a pager does),
//       prints "active" once it is the active window, and holds it S seconds (default 3).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

template <class T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

// CPU time in ms of the live threads of `pid`, from the scheduler's own count.
double CpuMs(pid_t pid) {
    double ns = 0;
    std::error_code error;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(dir, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double runtime = 0;
        if (stat >> runtime) ns += runtime;
    }
    return ns / 1e6;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "vorlin_mapwait: %s\n", why.c_str());
    std::exit(1);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    XReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    if (!r) Fail(std::string("cannot intern ") + name);
    return r->atom;
}

// The next event, or null when none came before `deadline`.
xcb_generic_event_t* NextEvent(xcb_connection_t* c, Clock::time_point deadline) {
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c)) return e;
        if (xcb_connection_has_error(c)) Fail("the X connection broke");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&fd, 1, int(std::min<long long>(left.count(), 200))) < 0 && errno != EINTR)
            Fail(std::string("poll: ") + std::strerror(errno));
    }
}

void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_screen_t* Screen(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.data;
}

int WaitForWindows(xcb_connection_t* c, xcb_screen_t* screen, int count, double timeout,
                   char** argv) {
    const xcb_window_t root = screen->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    Sync(c);
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setsid();
        ::dup2(2, 1);
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "vorlin_mapwait: cannot start %s: %s\n", argv[0],
                     std::strerror(errno));
        ::_exit(127);
    }

    // The owner of a window is asked for when it is reparented and read when its frame maps,
    // so that no round trip stands between an event and the clock.
    std::map<xcb_window_t, std::pair<xcb_window_t, xcb_get_property_cookie_t>> frames;
    std::set<xcb_window_t> mapped;
    auto isOurs = [&](xcb_get_property_cookie_t cookie) {
        XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr), &std::free);
        return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
               *static_cast<uint32_t*>(xcb_get_property_value(r.get())) == uint32_t(pid);
    };
    auto askOwner = [&](xcb_window_t w) {
        return xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    };

    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    while (int(mapped.size()) < count) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(NextEvent(c, deadline),
                                                                     &std::free);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            Fail(std::string(argv[0]) + " ended after " + std::to_string(mapped.size()) + " of " +
                 std::to_string(count) + " windows");
        if (!e) {
            ::kill(-pid, SIGKILL);
            Fail("timed out with " + std::to_string(mapped.size()) + " of " +
                 std::to_string(count) + " windows mapped");
        }
        switch (e->response_type & 0x7F) {
        case XCB_REPARENT_NOTIFY: {
            auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e.get());
            if (r->parent != root && !r->override_redirect)
                frames.insert_or_assign(r->parent, std::pair(r->window, askOwner(r->window)));
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e.get());
            if (m->override_redirect) break;
            if (auto it = frames.find(m->window); it != frames.end()) {
                if (isOurs(it->second.second)) mapped.insert(it->second.first);
                frames.erase(it);
            } else if (m->event == root && isOurs(askOwner(m->window))) {
                // No reparenting window manager: the client itself is mapped on the root.
                mapped.insert(m->window);
            }
            break;
        }
        default:
            break;
        }
    }
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    std::printf("%d %.1f %.1f\n", int(pid), elapsed.count(), CpuMs(pid));
    return 0;
}

int TakeFocus(xcb_connection_t* c, xcb_screen_t* screen, double hold) {
    const xcb_window_t root = screen->root;
    const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 900, 700, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "vorlin-bench-other";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(c, w);
    xcb_flush(c);

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool shown = false, asked = false;
    for (;;) {
        if (shown && !asked) {
            // Source 2: a pager, which openbox obeys at once.
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = w;
            ev.type = active;
            ev.data.data32[0] = 2;
            ev.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ev));
            xcb_flush(c);
            asked = true;
        }
        if (asked) {
            XReply<xcb_get_property_reply_t> r(
                xcb_get_property_reply(
                    c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr),
                &std::free);
            if (r && xcb_get_property_value_length(r.get()) >= 4 &&
                *static_cast<xcb_window_t*>(xcb_get_property_value(r.get())) == w)
                break;
        }
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(NextEvent(c, deadline),
                                                                     &std::free);
        if (!e) Fail("the window manager did not activate our window");
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) shown = true;
    }
    std::printf("active\n");
    std::fflush(stdout);
    ::usleep(useconds_t(hold * 1e6));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    double timeout = 120, hold = 3;
    bool takeFocus = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeout = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
            hold = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--take-focus") == 0)
            takeFocus = true;
        else
            break;
    }
    if (!takeFocus && (argc - i < 2 || std::atoi(argv[i]) < 1)) {
        std::fprintf(stderr,
                     "usage: %s [--timeout S] N PROGRAM [ARG...]\n"
                     "       %s --take-focus [--hold S]\n",
                     argv[0], argv[0]);
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) Fail("cannot open the display");
    xcb_screen_t* screen = Screen(c, screenNumber);
    const int result = takeFocus
                           ? TakeFocus(c, screen, hold)
                           : WaitForWindows(c, screen, std::atoi(argv[i]), timeout, argv + i + 1);
    xcb_disconnect(c);
    return result;
}
