#include "Notes.h"

#include "NotesImage.h"
#include "NotesStore.h"
#include "Presenter.h"
#include "RescueFile.h"
#include "VorlinF.h"
#include "ZoApp.h"

#include <algorithm>
#include <new>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>

namespace {

// How long one turn of the event loop at the start goes on opening notes: a request to end,
// the window system's events and typing are answered in between.
// NOTE: returns to the event loop while notes are still opening slow the window manager down
// as it frames them, whatever their length: measured with 500 notes under openbox (21 starts
// of each), turns of 50 notes (nine returns), of 170 notes (two), of 250 ms (two) and of 20 ms
// then 500 ms (two) all made the start 2-4% slower than opening every note in one turn; turns
// of 500 ms (one return there) cost nothing to be seen. Half a second opens some 300 notes.
constexpr qint64 OpeningTurnMs = 500;

// A save's failure stops the command that asked for it, worded; anything else it has to tell
// is shown once it is written.
void Saved(const TFileNews& news) {
    if (news.Failure()) throw zo::EInOutError(Worded(news).toLocal8Bit().toStdString());
    Present(news);
}

} // namespace

TNotes::TNotes(std::string path, TNotesLimits limits) : Path(std::move(path)), Limits(limits) {}

TNotes::~TNotes() {
    delete MainWindow.data();
}

TFormVorlin* TNotes::Start() {
    MainWindow = zo::TZoForm::Create<TFormVorlin>();
    MainIdentity = MainWindow;
    Adopt(MainWindow);
    MainWindow->TakeCommandKeys();
    FormVorlin = MainWindow;
    // The one save that no change asks for: the program as a whole losing the focus to
    // another program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationInactive)
                    zo::RunCommand([this] { SaveInBackground(); });
            });
    return MainWindow;
}

void TNotes::Changed() {
    if (NotesStore != nullptr) NotesStore->Changed();
}

void TNotes::Empty() {
    if (NotesStore != nullptr) Saved(NotesStore->Save(TNotesImage()));
}

void TNotes::SaveAll() {
    if (NotesStore != nullptr && Loaded()) Saved(NotesStore->Save(Build()));
}

QString TNotes::SaveSomewhere() {
    // The notes not opened yet are saved as they were read.
    EndLoading();
    if (NotesStore == nullptr || !Loaded()) return QString();
    const TNotesImage notes = Build();
    const TFileNews news = NotesStore->Save(notes);
    if (!news.Failure()) {
        Present(news);
        return QString();
    }
    const QString failed = Worded(news);
    try {
        return RescuedWords(failed, WriteRescueFile(Path, notes.Bytes()));
    } catch (const zo::EInOutError& error) {
        throw zo::EInOutError(SavedNowhereWords(failed, error.what()));
    }
}

TFormVorlin* TNotes::FirstFurther() const {
    for (TFormVorlin* note : Further)
        if (note != nullptr) return note;
    return nullptr;
}

void TNotes::Archive(const QStringList& displayLines) {
    std::vector<std::string> lines;
    lines.reserve(size_t(displayLines.size()));
    for (const QString& line : displayLines) lines.push_back(line.toLocal8Bit().toStdString());
    NotesStore->Archive(lines);
}

void TNotes::Close(TFormVorlin* w) {
    BeginClosing(w);
    // Also when the archive or the notes file fails: a note left marked as closing would let
    // its next close request through without the archive or the final save.
    const auto stillOpen = qScopeGuard([this] { EndClosing(); });
    bool closeSelf = true;
    if (!w->Memo->document()->isEmpty()) Archive(w->DisplayLines());
    if (w == MainWindow) {
        // The notes not opened yet would go with the last window.
        if (FirstFurther() == nullptr) EndLoading();
        if (TFormVorlin* first = FirstFurther()) {
            w->SetFrameRect(first->FrameRect());
            w->SetText(first->Text());
            delete first;
            Changed();
            closeSelf = false;
        } else if (!CarriedNotes.empty()) {
            PlaceNote(w, CarriedNotes.front());
            w->SetText(CarriedNotes.front().Text);
            CarriedNotes.erase(CarriedNotes.begin());
            Changed();
            closeSelf = false;
        } else {
            Empty();
            End();
        }
    }
    if (closeSelf) w->close();
}

void TNotes::SaveInBackground() {
    if (NotesStore != nullptr && Loaded()) NotesStore->SaveInBackground(Build());
}

TFormVorlin* TNotes::NewNote() {
    auto* note = zo::TZoForm::Create<TFormVorlin>(MainWindow);
    Adopt(note);
    Changed();
    return note;
}

void TNotes::Adopt(TFormVorlin* note) {
    note->Controller = this;
    note->Number = ++Opened;
    note->NameForReaders();
    connect(note, &TFormVorlin::Changed, this, &TNotes::Changed);
    if (note == MainWindow) return;
    std::erase_if(Further, [](const QPointer<TFormVorlin>& p) { return p.isNull(); });
    Further.emplace_back(note);
    // Closed, a further note leaves the set at once; it is deleted later.
    connect(note, &TFormVorlin::Closed, this, [this, note] {
        std::erase(Further, note);
        Changed();
    });
}

std::vector<TFormVorlin*> TNotes::Windows() const {
    std::vector<TFormVorlin*> notes;
    if (MainWindow == nullptr) return notes;
    notes.reserve(1 + Further.size());
    notes.push_back(MainWindow);
    for (TFormVorlin* note : Further)
        if (note != nullptr) notes.push_back(note);
    return notes;
}

TNotes::TPhase TNotes::Phase() const {
    if (Life != TPhase::Ending && ClosingNote != nullptr) return TPhase::ClosingNote;
    return Life;
}

bool TNotes::ClosedByProgram(const TFormVorlin* w) const {
    return w != nullptr && ClosingNote == w;
}

void TNotes::BeginClosing(TFormVorlin* w) {
    ClosingNote = w;
}

void TNotes::EndClosing() {
    ClosingNote = nullptr;
}

void TNotes::End() {
    // Nothing was read, so nothing is saved and nothing ends.
    if (NotesStore == nullptr) return;
    Life = TPhase::Ending;
    NotesStore->End();
}

TNotesImage TNotes::Build() const {
    TNotesImage file;
    const std::vector<TFormVorlin*> notes = Windows();
    file.Sections.reserve(notes.size() + CarriedNotes.size());
    zo::TZoForm::LearnFrames({notes.begin(), notes.end()});
    for (TFormVorlin* note : notes) file.Add(note->GetPlacement(), note->Body());
    for (const TNoteRecord& note : CarriedNotes)
        file.Add(note.Placement, std::make_shared<const TNoteBody>(note.Text));
    return file;
}

void TNotes::Load() try {
    if (NotesStore != nullptr) return;
    NotesStore = std::make_unique<TNotesStore>(
        Path, Limits.AutosaveDelayMs, [this] { return Build(); }, Present);
    Loading = std::make_unique<TNotesFileContents>(NotesStore->Read());
    LoadingExact = true;
    NextToOpen = 0;
    Opening = false;
    if (!Loading->Notes.empty()) {
        PlaceNote(MainWindow, Loading->Notes[0]);
        LoadingExact &= MainWindow->SetText(Loading->Notes[0].Text);
        NextToOpen = 1;
    }
} catch (const std::bad_alloc&) {
    if (NotesStore) NotLoaded();
}

void TNotes::MainShown() {
    if (Loading && !std::exchange(Opening, true)) zo::RunCommand([this] { ShowFurther(); });
}

void TNotes::ShowFurther() try {
    if (!Loading) return;
    const size_t last = std::min(Loading->Notes.size(), std::max<size_t>(Limits.MostOpened, 1));
    QElapsedTimer turn;
    turn.start();
    for (; NextToOpen < last && !turn.hasExpired(OpeningTurnMs); ++NextToOpen) {
        const TNoteRecord& read = Loading->Notes[NextToOpen];
        auto* note = zo::TZoForm::Create<TFormVorlin>(MainWindow);
        Adopt(note);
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
        QTimer::singleShot(0, MainWindow, [this] { zo::RunCommand([this] { ShowFurther(); }); });
        return;
    }
    const size_t notOpened = Loading->Notes.size() - NextToOpen;
    EndLoading();
    if (notOpened == 0) return;
    const QString text = NotAllOpenedWords(Path, notOpened + NextToOpen, NextToOpen);
    QTimer::singleShot(0, MainWindow, [text] { zo::RunCommand([&] { PresentWarning(text); }); });
} catch (const std::bad_alloc&) {
    NotLoaded();
}

void TNotes::EndLoading() {
    if (!Loading) return;
    const std::unique_ptr<TNotesFileContents> read = std::move(Loading);
    CarriedNotes.reserve(read->Notes.size() - std::min(NextToOpen, read->Notes.size()));
    for (size_t i = NextToOpen; i < read->Notes.size(); ++i) {
        TNoteRecord& note = CarriedNotes.emplace_back(std::move(read->Notes[i]));
        // Its text holds the value that was no placement: saved with none, it would be lost.
        if (note.Placement.empty()) note.Placement = MainWindow->GetPlacement();
    }
    NotesStore->Opened(*read, LoadingExact);
    if (Life == TPhase::Loading) Life = TPhase::Running;
}

// Saving what part of the notes did fit would lose the rest: the windows let go of all of
// them, and the store saves beside the notes file, which stays as it is.
void TNotes::NotLoaded() {
    Loading.reset();
    CarriedNotes.clear();
    for (TFormVorlin* note : Windows())
        if (note != MainWindow) delete note;
    MainWindow->SetText(std::string());
    NotesStore->NotLoaded();
    NotesStore->Opened({}, true);
    if (Life == TPhase::Loading) Life = TPhase::Running;
}

void TNotes::MainGone() {
    MainIdentity = nullptr;
    if (FormVorlin == MainWindow) FormVorlin = nullptr;
    Loading.reset();
    CarriedNotes.clear();
    NotesStore.reset();
}
