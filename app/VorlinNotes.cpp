// The notes in the windows and the notes file: the windows filled from it, and given back.
#include "Notes.h"
#include "NotesImage.h"
#include "NotesStore.h"
#include "Presenter.h"
#include "RescueFile.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoX11.h"

#include <algorithm>
#include <new>
#include <QTimer>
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

TNotes* Controller() {
    return FormVorlin != nullptr ? FormVorlin->Controller : nullptr;
}

TNotesStore* Store() {
    TNotes* notes = Controller();
    return notes != nullptr ? notes->Store() : nullptr;
}

// A save's failure stops the command that asked for it, worded; anything else it has to tell
// is shown once it is written.
void Saved(const TFileNews& news) {
    if (news.Failure()) throw zo::EInOutError(Worded(news).toLocal8Bit().toStdString());
    Present(news);
}

} // namespace

void NoteChanged() {
    if (TNotesStore* store = Store()) store->Changed();
}

void EmptyNotesFile() {
    if (TNotesStore* store = Store()) Saved(store->Save(TNotesImage()));
}

void SaveAllNotes() {
    if (TNotesStore* store = Store(); store != nullptr && Controller()->Loaded())
        Saved(store->Save(Controller()->Build()));
}

QString SaveAllNotesSomewhere() {
    // The notes not opened yet are saved as they were read.
    if (TNotes* notes = Controller()) notes->EndLoading();
    TNotesStore* store = Store();
    if (store == nullptr || !Controller()->Loaded()) return QString();
    const TNotesImage notes = Controller()->Build();
    const TFileNews news = store->Save(notes);
    if (!news.Failure()) {
        Present(news);
        return QString();
    }
    const QString failed = Worded(news);
    try {
        return RescuedWords(failed, WriteRescueFile(store->Path(), notes.Bytes()));
    } catch (const zo::EInOutError& error) {
        throw zo::EInOutError(SavedNowhereWords(failed, error.what()));
    }
}

void SaveAllNotesInBackground() {
    if (TNotesStore* store = Store(); store != nullptr && Controller()->Loaded())
        store->SaveInBackground(Controller()->Build());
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
