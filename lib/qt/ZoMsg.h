// Modal message boxes in front of the whole application.
#pragma once

#include <QString>

namespace zo {

// Button sets, icons and answers in the usual message-box numbering, so that callers can
// write MsgBox(caption, text, MB_OKCANCEL | MB_ICONQUESTION) and compare with IDOK.
enum : int {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_ICONERROR = 16,
    MB_ICONQUESTION = 32,
    MB_ICONWARNING = 48,
    MB_ICONINFORMATION = 64,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a modal box; the program's other windows take no input until it closes. An empty
// caption becomes the application's title. Returns the answer; Escape or the close button
// answer Cancel (No when there is no Cancel, OK for a lone OK).
int MsgBox(const QString& caption, const QString& text, int flags);
// OK and Cancel with a question mark; true for OK.
bool Confirm(const QString& caption, const QString& text);

// While one lives, no box is shown: each goes to the standard error instead and is answered as
// Escape would answer it. For the times the program may not ask anything (a session manager
// that gives no leave to interact at log-off).
class TNoBoxes {
public:
    TNoBoxes();
    TNoBoxes(const TNoBoxes&) = delete;
    TNoBoxes& operator=(const TNoBoxes&) = delete;
    ~TNoBoxes();

private:
    bool Outer;
};

} // namespace zo
