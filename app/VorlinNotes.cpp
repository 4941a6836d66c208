// The notes saved, asked of their controller, and a note window shown and placed.
#include "Notes.h"
#include "VorlinF.h"
#include "ZoX11.h"

#include <QWindow>

namespace {

// Lets a window refuse the focus until the window system has put it on the screen.
class TRefuseFocusUntilShown : public QObject {
public:
    explicit TRefuseFocusUntilShown(QWidget* window)
        : QObject(window->windowHandle()), Refusal(window) {
        window->windowHandle()->installEventFilter(this);
    }

    void Shown() { Refusal.Shown(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            Refusal.Accept();
            deleteLater();
        }
        return false;
    }

private:
    zo::TInputRefusal Refusal;
};

} // namespace

void SaveAllNotes() {
    if (FormVorlin != nullptr) FormVorlin->Controller->SaveAll();
}

void TFormVorlin::ShowRefusingFocus() {
    // NOTE: shown without activation, a window gets no focus from a window manager that keeps
    // programs from stealing it (kwin), but some others (icewm, fluxbox) give every new window
    // of the program that has the focus the focus all the same. One that says it takes no
    // input gets it from none, and says so until it is mapped.
    setAttribute(Qt::WA_ShowWithoutActivating);
    create();
    auto* refusal = new TRefuseFocusUntilShown(this);
    show();
    refusal->Shown();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void PlaceNote(TFormVorlin* window, const TNoteRecord& note) {
    window->SetPlacement(note.Placement);
    // A note stored on a screen that is gone would come back out of sight.
    if (const QRect seen = zo::OntoScreens(window->FrameRect()); seen != window->FrameRect())
        window->SetFrameRect(seen);
}
