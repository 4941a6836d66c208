// Keys and the pointer sent into a KDE compositor, as a keyboard and a mouse of its own would
// send them, so that the compositor's own shortcuts and window decorations act on them (keys
// sent to Xwayland reach X clients only). It reads one command a line on standard input:
//
//   key <evdev key code> <1: down, 0: up>
//   move <x> <y>                        the pointer to that point of the screen
//   button <evdev button code> <1|0>
//
// and answers each with `ok` once the compositor has handled it (or `error <why>`). `ready` on
// standard output says the compositor offered the interface and took the authentication.
// NOTE: kwin offers the interface only to a program that an installed desktop file names in
// its Exec and X-KDE-Wayland-Interfaces entries.
#include "fake-input-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <wayland-client.h>

namespace {

org_kde_kwin_fake_input* FakeInput = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        FakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {Global, GlobalRemove};

bool Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "key" || command == "button") {
        uint32_t code = 0, down = 0;
        if (!(in >> code >> down)) return false;
        const uint32_t state = down != 0 ? 1 : 0;
        if (command == "key")
            org_kde_kwin_fake_input_keyboard_key(FakeInput, code, state);
        else
            org_kde_kwin_fake_input_button(FakeInput, code, state);
        return true;
    }
    if (command == "move") {
        double x = 0, y = 0;
        if (!(in >> x >> y)) return false;
        org_kde_kwin_fake_input_pointer_motion_absolute(FakeInput, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
        return true;
    }
    return false;
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::puts("error no Wayland display");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (FakeInput == nullptr) {
        std::puts("error the compositor offers no org_kde_kwin_fake_input 4");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(FakeInput, "vorlin-e2e", "end-to-end tests");
    if (wl_display_roundtrip(display) < 0) {
        std::puts("error the compositor refused the authentication");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!Run(line)) {
            std::printf("error cannot read %s\n", line.c_str());
        } else if (wl_display_roundtrip(display) < 0) {
            std::puts("error the connection to the compositor broke");
            return 1;
        } else {
            std::puts("ok");
        }
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
