// Types into the active window of a process as a user would (XTEST) and times each key from
// its press to the screen damage it causes (DAMAGE on the window), for the typing figures.
//
//   vorlin_keylat [OPTION...] --pid PID STEP...
//
// The window is the one the window manager has made active, once it is one of PID's, raised
// above the others. Each step prints one line, its name and the time of every key in ms:
//   first      one key as soon as the window has been drawn, the first step if given: the
//              first key into a note just started
// The other steps begin once the window has stopped drawing (no wide damage for the settle
// time):
//   end N      Ctrl+End, then N keys: the caret at the end of the note
//   middle N   a middle click on the vertical scroll bar's groove halfway down (the slider
//              jumps there), a click in the middle of the text, then N keys
//   bursts R   R rounds of keys for the burst time, then the pause: typing that the program's
//              autosave falls into (its delay is shorter than a burst)
// Options: --interval MS between key presses (40), --burst MS (2500), --pause MS (2000),
// --settle MS (300), --wide PX (24), --timeout S for one key's damage (30).
//
// Only damage at least --wide pixels wide counts: a blinking caret damages a strip a few
// pixels wide, a typed character the whole line. Keys are pressed one at a time: the next one
// only once the last one's damage has come and the interval has passed.
#include "XClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Fail;
using bench::XReply;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct TOptions {
    int IntervalMs = 40, BurstMs = 2500, PauseMs = 2000, SettleMs = 300, Wide = 24;
    double TimeoutS = 30;
};

class TTyper {
public:
    TTyper(xcb_connection_t* c, xcb_screen_t* screen, const TOptions& options)
        : C(c), Screen(screen), Options(options) {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(C, &xcb_damage_id);
        if (!damage || !damage->present) Fail("the X server has no DAMAGE extension");
        DamageEvent = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        std::free(xcb_damage_query_version_reply(C, xcb_damage_query_version(C, 1, 1), nullptr));
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(C, &xcb_test_id);
        if (!xtest || !xtest->present) Fail("the X server has no XTEST extension");
        KeyX = Keycode(0x78); // x
        KeyCtrl = Keycode(0xffe3);
        KeyEnd = Keycode(0xff57);
    }

    // The active window, once it is one of `pid`'s; its damage is followed from then on.
    void Attach(pid_t pid) {
        const xcb_atom_t active = bench::Atom(C, "_NET_ACTIVE_WINDOW"),
                         pidAtom = bench::Atom(C, "_NET_WM_PID");
        const auto deadline = Clock::now() + std::chrono::duration<double>(Options.TimeoutS);
        while (Clock::now() < deadline) {
            const xcb_window_t w = WindowProperty(Screen->root, active, XCB_ATOM_WINDOW);
            if (w != XCB_NONE && WindowProperty(w, pidAtom, XCB_ATOM_CARDINAL) == uint32_t(pid)) {
                Window = w;
                Damage = xcb_generate_id(C);
                xcb_damage_create(C, Damage, Window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                // NOTE: the server reports damage only where a window is visible, and windows
                // mapped after the active one (without taking the focus) may cover it.
                bench::Activate(C, Screen->root, Window, active);
                Sync();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Fail("no window of pid " + std::to_string(pid) + " became active");
    }

    // Returns once no wide damage has come for the settle time.
    void Settle() {
        auto quietFrom = Clock::now();
        const auto deadline = quietFrom + std::chrono::seconds(60);
        while (Clock::now() - quietFrom < std::chrono::milliseconds(Options.SettleMs)) {
            if (Clock::now() > deadline) Fail("the window never stopped drawing");
            if (WaitWide(quietFrom + std::chrono::milliseconds(Options.SettleMs)))
                quietFrom = Clock::now();
        }
    }

    // Returns once the window has been drawn: its first wide damage, or none for the settle
    // time (drawn before it was followed).
    void FirstDrawn() { WaitWide(Clock::now() + std::chrono::milliseconds(Options.SettleMs)); }

    double TypeKey() {
        Drain();
        const auto start = Clock::now();
        Fake(XCB_KEY_PRESS, KeyX);
        xcb_flush(C);
        const bool drawn = WaitWide(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(Options.TimeoutS)));
        const double ms = Ms(Clock::now() - start);
        Fake(XCB_KEY_RELEASE, KeyX);
        xcb_flush(C);
        if (!drawn) Fail("a key drew nothing within the timeout");
        return ms;
    }

    std::vector<double> TypeKeys(int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            const auto next = Clock::now() + std::chrono::milliseconds(Options.IntervalMs);
            ms.push_back(TypeKey());
            PassUntil(next);
        }
        return ms;
    }

    std::vector<double> Bursts(int rounds) {
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto end = Clock::now() + std::chrono::milliseconds(Options.BurstMs);
            while (Clock::now() < end) {
                const auto next = Clock::now() + std::chrono::milliseconds(Options.IntervalMs);
                ms.push_back(TypeKey());
                PassUntil(next);
            }
            PassUntil(Clock::now() + std::chrono::milliseconds(Options.PauseMs));
        }
        return ms;
    }

    void CaretToEnd() {
        Fake(XCB_KEY_PRESS, KeyCtrl);
        Fake(XCB_KEY_PRESS, KeyEnd);
        Fake(XCB_KEY_RELEASE, KeyEnd);
        Fake(XCB_KEY_RELEASE, KeyCtrl);
        xcb_flush(C);
        Settle();
    }

    void CaretToMiddle() {
        XReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(C, xcb_get_geometry(C, Window), nullptr), &std::free);
        XReply<xcb_translate_coordinates_reply_t> corner(
            xcb_translate_coordinates_reply(
                C, xcb_translate_coordinates(C, Window, Screen->root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !corner) Fail("the window went away");
        const int x = corner->dst_x, y = corner->dst_y, w = geometry->width, h = geometry->height;
        Click(x + w - 5, y + h / 2, 2);
        Settle();
        Click(x + w / 2, y + h / 2, 1);
        Settle();
    }

private:
    uint32_t WindowProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        XReply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(C, xcb_get_property(C, 0, w, property, type, 0, 1), nullptr),
            &std::free);
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
        return *static_cast<uint32_t*>(xcb_get_property_value(r.get()));
    }

    xcb_keycode_t Keycode(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(C);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XReply<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(
                C, xcb_get_keyboard_mapping(C, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (!map) Fail("cannot read the keyboard mapping");
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int k = 0; k < count * map->keysyms_per_keycode; ++k)
            if (syms[k] == keysym)
                return xcb_keycode_t(setup->min_keycode + k / map->keysyms_per_keycode);
        Fail("no key gives keysym " + std::to_string(keysym));
    }

    void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
        xcb_test_fake_input(C, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? Screen->root : XCB_NONE, x, y, 0);
    }

    void Click(int x, int y, uint8_t button) {
        Fake(XCB_MOTION_NOTIFY, 0, int16_t(x), int16_t(y));
        Fake(XCB_BUTTON_PRESS, button);
        Fake(XCB_BUTTON_RELEASE, button);
        xcb_flush(C);
    }

    void Sync() { std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr)); }

    bool IsWide(const xcb_generic_event_t* e) const {
        if (e->response_type != DamageEvent) return false;
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
        return d->drawable == Window && d->area.width >= Options.Wide;
    }

    // Reads events until wide damage comes (true) or `deadline` passes (false).
    bool WaitWide(Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(C)) {
                const bool wide = IsWide(e);
                std::free(e);
                if (wide) return true;
            }
            if (xcb_connection_has_error(C)) Fail("the X connection broke");
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{xcb_get_file_descriptor(C), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()));
        }
    }

    // Lets the time pass, reading the damage that comes meanwhile.
    void PassUntil(Clock::time_point when) {
        while (Clock::now() < when) WaitWide(when);
    }

    void Drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(C)) std::free(e);
    }

    xcb_connection_t* C;
    xcb_screen_t* Screen;
    const TOptions Options;
    uint8_t DamageEvent = 0;
    xcb_keycode_t KeyX = 0, KeyCtrl = 0, KeyEnd = 0;
    xcb_window_t Window = XCB_NONE;
    xcb_damage_damage_t Damage = 0;
};

void Print(const char* name, const std::vector<double>& ms) {
    std::printf("%s", name);
    for (double v : ms) std::printf(" %.3f", v);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    pid_t pid = 0;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        const std::string option = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (option == "--pid")
            pid = pid_t(value);
        else if (option == "--interval")
            options.IntervalMs = int(value);
        else if (option == "--burst")
            options.BurstMs = int(value);
        else if (option == "--pause")
            options.PauseMs = int(value);
        else if (option == "--settle")
            options.SettleMs = int(value);
        else if (option == "--wide")
            options.Wide = int(value);
        else if (option == "--timeout")
            options.TimeoutS = value;
        else
            Fail("unknown option " + option);
    }
    if (pid <= 0 || i >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--interval MS] [--burst MS] [--pause MS] [--settle MS] "
                     "[--wide PX] [--timeout S] --pid PID STEP...\n"
                     "  steps: first | end N | middle N | bursts R\n",
                     argv[0]);
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) Fail("cannot open the display");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screenNumber && it.rem > 0; ++s) xcb_screen_next(&it);
    TTyper typer(c, it.data, options);
    typer.Attach(pid);

    if (std::strcmp(argv[i], "first") == 0) {
        typer.FirstDrawn();
        Print("first", {typer.TypeKey()});
        ++i;
    } else {
        typer.Settle();
    }
    for (; i < argc; ++i) {
        const std::string step = argv[i];
        const int count = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (step == "end" && count > 0) {
            typer.CaretToEnd();
            Print("end", typer.TypeKeys(count));
            ++i;
        } else if (step == "middle" && count > 0) {
            typer.CaretToMiddle();
            Print("middle", typer.TypeKeys(count));
            ++i;
        } else if (step == "bursts" && count > 0) {
            Print("bursts", typer.Bursts(count));
            ++i;
        } else {
            Fail("unknown step " + step);
        }
    }
    xcb_disconnect(c);
    return 0;
}
