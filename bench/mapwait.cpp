// Times a program's start-up by X events, not by polling: the clock starts just before the
// program is started, and stops when the window manager has shown N of its windows. A window
// is the program's when its _NET_WM_PID is the program's process. It is shown once it and
// every window between it and the root are mapped: window managers nest a client differently
// (openbox puts it straight into its frame, kwin_x11 into a wrapper inside the frame, and maps
// the frame before the client; fluxbox's frames are override-redirect windows), and only the
// whole chain being mapped means the same on all of them.
//
//   vorlin_mapwait [--timeout S] N PROGRAM [ARG...]
//       prints "PID MS CPU_MS" once N windows of PROGRAM are shown and leaves it running:
//       the time since the start, and the CPU time its threads had used by then (a figure the
//       load of other programs on the machine hardly moves). Its output goes to this
//       program's standard error.
//   vorlin_mapwait --probe [--timeout S]
//       maps a window of its own and prints "MS" once the window manager has framed and
//       shown it: the window manager is then handling new windows.
//   vorlin_mapwait --take-focus [--hold S]
//       maps a window of its own, has the window manager activate it (the way a pager does),
//       prints "active" once it is the active window, and holds it S seconds (default 3).
#include "XClient.h"

#include <algorithm>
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
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

using bench::Atom;
using bench::Fail;
using bench::XReply;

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

// Which clients the window manager has shown. A client is followed from its reparenting on:
// it and each window between it and the root report their own mapping to us (StructureNotify),
// and their state when followed is read after that selection, so that no change falls between
// the two. The round trips this takes come at the reparenting, before the frame is shown.
class TShown {
public:
    TShown(xcb_connection_t* c, xcb_window_t root) : C(c), Root(root) {}

    bool Followed(xcb_window_t client) const { return Chains.count(client) != 0; }
    bool Known(xcb_window_t w) const { return Mapped.count(w) != 0; }
    std::size_t Count() const { return Shown.size(); }

    // `client` now lives in `parent`, a window of the window manager's.
    void Follow(xcb_window_t client, xcb_window_t parent) {
        if (auto it = Chains.find(client); it != Chains.end() && it->second[1] == parent) return;
        std::vector<xcb_window_t> chain{client};
        for (xcb_window_t w = parent; w != Root;) {
            chain.push_back(w);
            XReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(C, xcb_query_tree(C, w), nullptr), &std::free);
            if (!tree) return; // destroyed meanwhile
            w = tree->parent;
        }
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::vector<xcb_get_window_attributes_cookie_t> states;
        for (xcb_window_t w : chain) {
            xcb_change_window_attributes(C, w, XCB_CW_EVENT_MASK, &mask);
            states.push_back(xcb_get_window_attributes(C, w));
        }
        for (std::size_t i = 0; i < chain.size(); ++i) {
            XReply<xcb_get_window_attributes_reply_t> state(
                xcb_get_window_attributes_reply(C, states[i], nullptr), &std::free);
            Mapped[chain[i]] = state && state->map_state != XCB_MAP_STATE_UNMAPPED;
        }
        Chains[client] = std::move(chain);
        Check(client);
    }

    void SetMapped(xcb_window_t w, bool mapped) {
        const auto it = Mapped.find(w);
        if (it == Mapped.end()) return;
        it->second = mapped;
        if (!mapped) return;
        for (const auto& [client, chain] : Chains)
            if (std::find(chain.begin(), chain.end(), w) != chain.end()) Check(client);
    }

    // Mapped on the root by the server itself: no reparenting window manager runs.
    void ShownUnframed(xcb_window_t client) { Shown.insert(client); }

private:
    void Check(xcb_window_t client) {
        for (xcb_window_t w : Chains[client])
            if (!Mapped[w]) return;
        Shown.insert(client);
    }

    xcb_connection_t* C;
    xcb_window_t Root;
    std::map<xcb_window_t, std::vector<xcb_window_t>> Chains; // a client, then its ancestors
    std::map<xcb_window_t, bool> Mapped;                      // every window of those chains
    std::set<xcb_window_t> Shown;
};

// Follows the windows for which `ours` holds until `count` of them are shown or `deadline`
// passes; `between` runs after every event. Returns how many were shown. The root's
// SubstructureNotify must be selected before the windows are mapped.
template <class Ours, class Between>
std::size_t WaitShown(xcb_connection_t* c, xcb_window_t root, std::size_t count,
                      bool unframedCounts, Clock::time_point deadline, Ours ours, Between between) {
    TShown shown(c, root);
    while (shown.Count() < count) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(NextEvent(c, deadline),
                                                                     &std::free);
        if (!e) break;
        // A synthetic UnmapNotify is a client withdrawing, which the real one follows.
        const bool synthetic = e->response_type & 0x80;
        switch (e->response_type & 0x7F) {
        case XCB_REPARENT_NOTIFY: {
            auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e.get());
            if (r->parent != root && !r->override_redirect &&
                (shown.Followed(r->window) || ours(r->window)))
                shown.Follow(r->window, r->parent);
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e.get());
            if (shown.Known(m->window))
                shown.SetMapped(m->window, true);
            else if (unframedCounts && m->event == root && !m->override_redirect && ours(m->window))
                shown.ShownUnframed(m->window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            if (!synthetic)
                shown.SetMapped(reinterpret_cast<xcb_unmap_notify_event_t*>(e.get())->window,
                                false);
            break;
        default:
            break;
        }
        between(shown.Count());
    }
    return shown.Count();
}

Clock::time_point After(Clock::time_point start, double seconds) {
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void SelectRootStructure(xcb_connection_t* c, xcb_window_t root) {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    Sync(c);
}

int WaitForWindows(xcb_connection_t* c, xcb_screen_t* screen, int count, double timeout,
                   char** argv) {
    const xcb_window_t root = screen->root;
    SelectRootStructure(c, root);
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

    auto isOurs = [&](xcb_window_t w) {
        XReply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
               *static_cast<uint32_t*>(xcb_get_property_value(r.get())) == uint32_t(pid);
    };
    auto ended = [&](std::size_t shown) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            Fail(std::string(argv[0]) + " ended after " + std::to_string(shown) + " of " +
                 std::to_string(count) + " windows");
    };
    const std::size_t shown =
        WaitShown(c, root, std::size_t(count), true, After(start, timeout), isOurs, ended);
    if (shown < std::size_t(count)) {
        ::kill(-pid, SIGKILL);
        Fail("timed out with " + std::to_string(shown) + " of " + std::to_string(count) +
             " windows shown");
    }
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    std::printf("%d %.1f %.1f\n", int(pid), elapsed.count(), CpuMs(pid));
    return 0;
}

xcb_window_t MapOwnWindow(xcb_connection_t* c, xcb_screen_t* screen, const char* title) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 900, 700, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(title)), title);
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

int Probe(xcb_connection_t* c, xcb_screen_t* screen, double timeout) {
    SelectRootStructure(c, screen->root);
    const auto start = Clock::now();
    const xcb_window_t w = MapOwnWindow(c, screen, "vorlin-bench-probe");
    // Only a frame tells that a window manager handles it: a window mapped while none does
    // yet is mapped by the server alone, and framed later when the window manager adopts it.
    if (WaitShown(
            c, screen->root, 1, false, After(start, timeout),
            [w](xcb_window_t x) { return x == w; }, [](std::size_t) {}) == 0)
        Fail("no window manager framed our window");
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    std::printf("%.1f\n", elapsed.count());
    return 0;
}

int TakeFocus(xcb_connection_t* c, xcb_screen_t* screen, double hold) {
    const xcb_window_t root = screen->root;
    const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);

    const xcb_window_t w = MapOwnWindow(c, screen, "vorlin-bench-other");

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool shown = false, asked = false;
    for (;;) {
        if (shown && !asked) {
            bench::Activate(c, root, w, active);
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
    bool takeFocus = false, probe = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeout = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
            hold = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--take-focus") == 0)
            takeFocus = true;
        else if (std::strcmp(argv[i], "--probe") == 0)
            probe = true;
        else
            break;
    }
    if (!takeFocus && !probe && (argc - i < 2 || std::atoi(argv[i]) < 1)) {
        std::fprintf(stderr,
                     "usage: %s [--timeout S] N PROGRAM [ARG...]\n"
                     "       %s --probe [--timeout S]\n"
                     "       %s --take-focus [--hold S]\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) Fail("cannot open the display");
    xcb_screen_t* screen = Screen(c, screenNumber);
    const int result = takeFocus ? TakeFocus(c, screen, hold)
                       : probe
                           ? Probe(c, screen, timeout)
                           : WaitForWindows(c, screen, std::atoi(argv[i]), timeout, argv + i + 1);
    xcb_disconnect(c);
    return result;
}
