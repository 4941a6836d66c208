// The notes in the windows and the notes file: the windows filled from it, and given back.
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

int AutosaveDelayMs = 2000;
// Each window costs the program and the X server a hundred kilobytes or more and the start
// some milliseconds: 10,000 take minutes to open on two cores, and no screen shows them all.
// Far more than anyone keeps by hand; a file beyond it is another program's output.
size_t MostNotesOpened = 10000;

namespace {

// Notes opened in one turn of the event loop at the start: a request to end, the window
// system's events and typing are answered in between.
const size_t NotesPerTurn = 50;

// The window thread's part of a save: each note's placement, and its text as the document has
// it, taken anew only from a note that changed.
TNotesImage BuildFromWindows() {
    TNotesImage file;
    const std::vector<TFormVorlin*> notes = Notes();
    file.Sections.reserve(notes.size() + FormVorlin->Carried.size());
    zo::TZoForm::LearnFrames({notes.begin(), notes.end()});
    for (TFormVorlin* note : notes) file.Add(note->GetPlacement(), note->Body());
    for (const TNoteRecord& note : FormVorlin->Carried)
        file.Add(note.Placement, std::make_shared<const TNoteBody>(note.Text));
    return file;
}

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

TNotesStore* Store() {
    return FormVorlin != nullptr ? FormVorlin->Store.get() : nullptr;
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
    if (TNotesStore* store = Store(); store != nullptr && store->IsOpen())
        Saved(store->Save(BuildFromWindows()));
}

QString SaveAllNotesSomewhere() {
    // The notes not opened yet are saved as they were read.
    if (FormVorlin != nullptr) FormVorlin->EndLoading();
    TNotesStore* store = Store();
    if (store == nullptr || !store->IsOpen()) return QString();
    const TNotesImage notes = BuildFromWindows();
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
    if (TNotesStore* store = Store(); store != nullptr && store->IsOpen())
        store->SaveInBackground(BuildFromWindows());
}

void TFormVorlin::LoadAllNotes() try {
    Store = std::make_unique<TNotesStore>(NotesFile, AutosaveDelayMs, BuildFromWindows, Present);
    Loading = std::make_unique<TNotesFileContents>(Store->Read());
    LoadingExact = true;
    NextToOpen = 0;
    Opening = false;
    if (!Loading->Notes.empty()) {
        PlaceNote(this, Loading->Notes[0]);
        LoadingExact &= SetText(Loading->Notes[0].Text);
        NextToOpen = 1;
    }
} catch (const std::bad_alloc&) {
    if (Store) NotLoaded();
}

void TFormVorlin::ShowFurtherNotes() try {
    if (!Loading) return;
    const size_t last = std::min(Loading->Notes.size(), std::max<size_t>(MostNotesOpened, 1));
    for (const size_t turn = NextToOpen + NotesPerTurn; NextToOpen < last && NextToOpen < turn;
         ++NextToOpen) {
        const TNoteRecord& read = Loading->Notes[NextToOpen];
        auto* note = TZoForm::Create<TFormVorlin>(this);
        PlaceNote(note, read);
        // NOTE: a further note is shown before it gets its text, in the same turn of the event
        // loop, so that nothing is drawn in between: the text is laid out once, at the window's
        // size. Given to a hidden window, it would be laid out at a default size first.
        // The focus stays with the main note: passing it through every note on the way costs
        // time with many notes, and typing right after the start goes to the main note.
        note->ShowRefusingFocus();
        LoadingExact &= note->SetText(read.Text);
        // NOTE: posting an event for a widget that has one waiting, Qt looks through all the
        // events waiting in the program; delivered note by note, they never pile up.
        QCoreApplication::sendPostedEvents();
    }
    if (NextToOpen < last) {
        QTimer::singleShot(0, this, [this] { zo::RunCommand([this] { ShowFurtherNotes(); }); });
        return;
    }
    const size_t notOpened = Loading->Notes.size() - NextToOpen;
    EndLoading();
    if (notOpened == 0) return;
    const QString text = NotAllOpenedWords(NotesFile, notOpened + NextToOpen, NextToOpen);
    QTimer::singleShot(0, this, [text] { zo::RunCommand([&] { PresentWarning(text); }); });
} catch (const std::bad_alloc&) {
    NotLoaded();
}

void TFormVorlin::EndLoading() {
    if (!Loading) return;
    const std::unique_ptr<TNotesFileContents> read = std::move(Loading);
    Carried.reserve(read->Notes.size() - std::min(NextToOpen, read->Notes.size()));
    for (size_t i = NextToOpen; i < read->Notes.size(); ++i) {
        TNoteRecord& note = Carried.emplace_back(std::move(read->Notes[i]));
        // Its text holds the value that was no placement: saved with none, it would be lost.
        if (note.Placement.empty()) note.Placement = GetPlacement();
    }
    Store->Opened(*read, LoadingExact);
}

// Saving what part of the notes did fit would lose the rest: the windows let go of all of
// them, and the store saves beside the notes file, which stays as it is.
void TFormVorlin::NotLoaded() {
    Loading.reset();
    Carried.clear();
    for (TFormVorlin* note : Notes())
        if (note != this) delete note;
    SetText(std::string());
    Store->NotLoaded();
    Store->Opened({}, true);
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
