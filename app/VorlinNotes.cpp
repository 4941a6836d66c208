// The notes in the windows and the notes file: the windows filled from it, and given back.
#include "NotesStore.h"
#include "VorlinF.h"
#include "ZoApp.h"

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

void SaveAllNotesInBackground() {
    if (TNotesStore* store = Store(); store != nullptr && store->IsOpen())
        store->SaveInBackground(BuildFromWindows());
}

void TFormVorlin::LoadAllNotes() {
    Store = std::make_unique<TNotesStore>(NotesFile, AutosaveDelayMs, BuildFromWindows);
    const TNotesFileContents read = Store->Read();
    bool exact = true;
    for (size_t i = 0; i < read.Notes.size(); ++i) {
        TFormVorlin* note = i == 0 ? this : TZoForm::Create<TFormVorlin>(this);
        exact &= LoadNoteFromSection(note, read.Notes[i]);
        // NOTE: posting an event for a widget that has one waiting, Qt looks through all the
        // events waiting in the program; delivered note by note, they never pile up.
        if (note != this) QCoreApplication::sendPostedEvents();
    }
    Store->Opened(read, exact);
}

bool LoadNoteFromSection(TFormVorlin* window, const TNoteRecord& note) {
    window->SetPlacement(note.Placement);
    // A note stored on a screen that is gone would come back out of sight.
    if (const QRect seen = zo::OntoScreens(window->FrameRect()); seen != window->FrameRect())
        window->SetFrameRect(seen);
    // NOTE: a further note is shown before it gets its text, in the same turn of the event
    // loop, so that nothing is drawn in between: the text is laid out once, at the window's
    // size. Given to a hidden window, it would be laid out at a default size first.
    if (window != FormVorlin) {
        // The focus goes to the main note, shown last; passing it through every note on the
        // way costs time with many notes.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    return window->SetText(note.Text);
}
