/*
 * Runs a table of close requests through zo::ByAltF4 and checks which of them count as Alt+F4. A
 * row says which keys were seen held, where the pointer stood and what the answer must be. Two
 * helpers, one for X11 and one for Xwayland, fill the record the call takes, and a single loop
 * judges the rows, which do not depend on each other.
 */
#include "ZoCloseKeys.h"

#include <gtest/gtest.h>

namespace {

using zo::TCloseSeen;
using zo::TPointerAt;

struct Case {
    const char* name;
    TCloseSeen seen;
    bool altF4;
};

// The members are filled by position and four of them are bools, so two swapped ones would still
// compile. The false in fourth place is what sets this helper apart from Xwayland().
TCloseSeen X11(bool alt, bool f4, bool other, TPointerAt at = TPointerAt::Client) {
    return {alt, f4, other, false, at};
}

// The place has no default, since it can decide alone: with Alt held and F4 not seen, Client and
// OtherWindow give true, OwnFrame and NoWindow false.
TCloseSeen Xwayland(bool alt, bool f4, bool other, TPointerAt at) {
    return {alt, f4, other, true, at};
}

TEST(ByAltF4, TellsAltF4FromEveryOtherClose) {
    const Case cases[] = {
        {"X11: Alt+F4", X11(true, true, false), true},
        {"X11: Alt+F4, pointer on the title bar", X11(true, true, false, TPointerAt::OwnFrame),
         true},
        {"X11: Alt+F4 with Shift or Ctrl", X11(true, true, true), false},
        {"X11: Alt held, the close button clicked", X11(true, false, false, TPointerAt::OwnFrame),
         false},
        {"X11: Alt held, the task bar's close", X11(true, false, false, TPointerAt::OtherWindow),
         false},
        {"X11: a close with no key", X11(false, false, false), false},
        {"X11: F4 alone", X11(false, true, false), false},
        {"Xwayland: Alt+F4, F4 kept", Xwayland(true, false, false, TPointerAt::Client), true},
        {"Xwayland: Alt+F4, F4 already down", Xwayland(true, true, false, TPointerAt::Client),
         true},
        {"Xwayland: Alt+F4, pointer on another window",
         Xwayland(true, false, false, TPointerAt::OtherWindow), true},
        {"Xwayland: Alt+F4 with Shift or Ctrl", Xwayland(true, false, true, TPointerAt::Client),
         false},
        {"Xwayland: Alt held, an X frame's close button",
         Xwayland(true, false, false, TPointerAt::OwnFrame), false},
        {"Xwayland: Alt and F4 held, an X frame's close button",
         Xwayland(true, true, false, TPointerAt::OwnFrame), false},
        {"Xwayland: Alt held, the compositor's decoration's close button",
         Xwayland(true, false, false, TPointerAt::NoWindow), false},
        {"Xwayland: the close button", Xwayland(false, false, false, TPointerAt::OwnFrame), false},
        {"Xwayland: the task bar's close", Xwayland(false, false, false, TPointerAt::Client),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(zo::ByAltF4(c.seen), c.altF4) << c.name;
}

} // namespace
