// The notes in the windows and the notes file: the windows filled from it, and given back.
#include "NotesStore.h"
#include "RescueFile.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoMsg.h"

#include <new>
#include <QWindow>

int AutosaveDelayMs = 2000;

namespace {

std::string BuildFromWindows() {
    std::string file;
    // Usually about the size of the last save: room for it at once, not grown step by step.
    file.reserve(FormVorlin->Store != nullptr ? FormVorlin->Store->Written().size() + 4096 : 0);
    const std::vector<TFormVorlin*> notes = Notes();
    zo::TZoForm::LearnFrames({notes.begin(), notes.end()});
    int number = 0;
    for (TFormVorlin* note : notes)
        AppendNoteSection(file, ++number, note->GetPlacement(), note->Text());
    return file;
}

// Lets a window refuse the focus until the window system has put it on the screen.
class TRefuseFocusUntilShown : public QObject {
public:
    explicit TRefuseFocusUntilShown(QWindow* window) : QObject(window) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            deleteLater();
        }
        return false;
    }
};

// What the store has to say about the files, said once it has happened.
void TellOfFiles(const QString& text, bool failure) {
    zo::MsgBox(QString(), text, zo::MB_OK | (failure ? zo::MB_ICONERROR : zo::MB_ICONWARNING));
}

TNotesStore* Store() {
    return FormVorlin != nullptr ? FormVorlin->Store.get() : nullptr;
}

} // namespace

void NoteChanged() {
    if (TNotesStore* store = Store()) store->Changed();
}

void EmptyNotesFile() {
    if (TNotesStore* store = Store()) store->Save(std::string());
}

void SaveAllNotes() {
    if (TNotesStore* store = Store(); store != nullptr && store->IsOpen())
        store->Save(BuildFromWindows());
}

QString SaveAllNotesSomewhere() {
    TNotesStore* store = Store();
    if (store == nullptr || !store->IsOpen()) return QString();
    const std::string bytes = BuildFromWindows();
    const auto local = [](const std::string& text) { return QString::fromLocal8Bit(text); };
    QString failed;
    try {
        store->Save(bytes);
        return QString();
    } catch (const zo::EInOutError& error) {
        failed = local(error.what());
    }
    try {
        const std::string rescue = WriteRescueFile(store->Path(), bytes);
        return QStringLiteral("Muistilappuja ei voitu tallentaa:\n%1\n\nNe tallentuivat "
                              "tiedostoon %2.\nSaat ne takaisin käynnistämällä Vorlinin sillä "
                              "tiedostolla.")
            .arg(failed, local(rescue));
    } catch (const zo::EInOutError& error) {
        throw zo::EInOutError(
            QStringLiteral("Muistilappuja ei voitu tallentaa mihinkään:\n%1\n\n%2\n\nOhjelma "
                           "jää auki, ja muistilaput ovat tallessa vain ikkunoissaan. Kopioi "
                           "niiden tekstit talteen lappu kerrallaan: napsauta lappua, valitse "
                           "kaikki (Ctrl+A), kopioi (Ctrl+C) ja liitä teksti toiseen ohjelmaan.")
                .arg(failed, local(error.what()))
                .toLocal8Bit()
                .toStdString());
    }
}

void SaveAllNotesInBackground() {
    if (TNotesStore* store = Store(); store != nullptr && store->IsOpen())
        store->SaveInBackground(BuildFromWindows());
}

void TFormVorlin::LoadAllNotes() try {
    Store =
        std::make_unique<TNotesStore>(NotesFile, AutosaveDelayMs, BuildFromWindows, TellOfFiles);
    Loading = std::make_unique<TNotesFileContents>(Store->Read());
    LoadingExact = true;
    for (size_t i = 0; i < Loading->Notes.size(); ++i) {
        TFormVorlin* note = i == 0 ? this : TZoForm::Create<TFormVorlin>(this);
        PlaceNote(note, Loading->Notes[i]);
        if (note == this) LoadingExact &= SetText(Loading->Notes[i].Text);
    }
} catch (const std::bad_alloc&) {
    if (Store) NotLoaded();
}

void TFormVorlin::ShowFurtherNotes() try {
    if (!Loading) return;
    const std::unique_ptr<TNotesFileContents> read = std::move(Loading);
    const std::vector<TFormVorlin*> notes = Notes();
    for (size_t i = 1; i < notes.size() && i < read->Notes.size(); ++i) {
        TFormVorlin* note = notes[i];
        // NOTE: a further note is shown before it gets its text, in the same turn of the event
        // loop, so that nothing is drawn in between: the text is laid out once, at the window's
        // size. Given to a hidden window, it would be laid out at a default size first.
        // The focus stays with the main note: passing it through every note on the way costs
        // time with many notes, and typing right after the start goes to the main note.
        note->ShowRefusingFocus();
        LoadingExact &= note->SetText(read->Notes[i].Text);
        // NOTE: posting an event for a widget that has one waiting, Qt looks through all the
        // events waiting in the program; delivered note by note, they never pile up.
        QCoreApplication::sendPostedEvents();
    }
    Store->Opened(*read, LoadingExact);
} catch (const std::bad_alloc&) {
    NotLoaded();
}

// Saving what part of the notes did fit would lose the rest: the windows let go of all of
// them, and the store saves beside the notes file, which stays as it is.
void TFormVorlin::NotLoaded() {
    Loading.reset();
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
    // input gets it from none, and the flag Qt turns into that is dropped once it is mapped.
    setAttribute(Qt::WA_ShowWithoutActivating);
    create();
    new TRefuseFocusUntilShown(windowHandle());
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void PlaceNote(TFormVorlin* window, const TNoteRecord& note) {
    window->SetPlacement(note.Placement);
    // A note stored on a screen that is gone would come back out of sight.
    if (const QRect seen = zo::OntoScreens(window->FrameRect()); seen != window->FrameRect())
        window->SetFrameRect(seen);
}
