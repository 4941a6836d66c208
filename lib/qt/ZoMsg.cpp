/*
 * Shows application-modal message boxes driven by Win32-style flags, or, while a TNoBoxes object
 * lives, writes the text to stderr and answers at once. Confirm goes through MsgBox, so it is
 * silenced too and then returns false.
 */
#include "ZoMsg.h"

#include "ZoApp.h"

#include <cstdio>
#include <QMessageBox>

namespace zo {

namespace {
bool NoBoxes = false;
} // namespace

// Keeps the previous value so that guards can nest: when an inner one ends, boxes stay off until
// the outer one ends.
TNoBoxes::TNoBoxes() : Outer(NoBoxes) {
    NoBoxes = true;
}

TNoBoxes::~TNoBoxes() {
    NoBoxes = Outer;
}

int MsgBox(const QString& caption, const QString& text, int flags) {
    using B = QMessageBox::StandardButton;
    if (NoBoxes) {
        std::fprintf(stderr, "%s: %s\n",
                     qPrintable(caption.isEmpty() ? ApplicationTitle() : caption),
                     qPrintable(text));
        // The reply is the one that declines: MB_YESNOCANCEL gives IDCANCEL, and IDOK comes only
        // from a plain MB_OK box.
        return (flags & 0xF) == MB_OK ? IDOK : (flags & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
    }
    QMessageBox box;
    box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);

    switch (flags & 0xF) {
    case MB_OKCANCEL:
        box.setStandardButtons(B::Ok | B::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(B::Yes | B::No | B::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(B::Yes | B::No);
        // Escape counts as No, since callers of this kind expect no IDCANCEL.
        box.setEscapeButton(B::No);
        break;
    default:
        box.setStandardButtons(B::Ok);
        break;
    }
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }

    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case B::Ok:
        return IDOK;
    case B::Yes:
        return IDYES;
    case B::No:
        return IDNO;
    default:
        // Cancel lands here, as does a box ended without a clicked button.
        return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
}

bool Confirm(const QString& caption, const QString& text) {
    return MsgBox(caption, text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

} // namespace zo
