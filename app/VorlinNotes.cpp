// The notes file: reading it into the windows, and writing the windows back.
#include "Autosave.h"
#include "NotesFormat.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoMsg.h"
#include "ZoSaver.h"
#include "ZoText.h"

#include <cstring>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the notes file. Runs on the saver's thread too: it touches no window.
void WriteNotesFile(const std::string& path, const std::string& bytes) {
    try {
        zo::WriteFileAtomic(path, bytes);
    } catch (const zo::EInOutError& error) {
        // The usual cause: the notes file beside an installed program, where users may not
        // write. Say how to keep the notes elsewhere.
        if (::access(zo::ExtractDirPart(path).c_str(), W_OK) == 0) throw;
        throw zo::EInOutError(std::string(error.what()) +
                              "\n\nTähän kansioon ei voi tallentaa. Käynnistä Vorlin toisella "
                              "muistilappujen tiedostolla, esimerkiksi:\nvorlin ~/muistilaput.ini");
    }
}

// Whether the notes file may be written: never before the notes are loaded, and never when it
// holds notes that could not be read into the windows.
bool MayReplaceNotesFile() {
    if (FormVorlin->LoadFailure) throw zo::EInOutError(*FormVorlin->LoadFailure);
    // After the last save, notes already released would be missing from another.
    return FormVorlin->Loaded && !ProgramEnding();
}

// Writes the notes file before returning; a failure is an exception.
void ReplaceNotesFile(const std::string& bytes) {
    if (!MayReplaceNotesFile()) return;
    // A save still queued would otherwise land after this one, and its result would be taken
    // for this one's.
    FormVorlin->Saver->Wait();
    FormVorlin->SaverNumber = 0;
    WriteNotesFile(NotesFile, bytes);
    FormVorlin->LastWritten = bytes;
    FormVorlin->SaveError.clear();
}

void QueueNotesFile(std::string bytes) {
    FormVorlin->LastWritten = bytes;
    FormVorlin->SaverNumber = FormVorlin->Saver->Save(std::move(bytes));
}

std::string BuildFromWindows() {
    std::string file;
    // Usually about the size of the last save: room for it at once, not grown step by step.
    file.reserve(FormVorlin->LastWritten.size() + 4096);
    int number = 0;
    for (TFormVorlin* note : Notes())
        AppendNoteSection(file, ++number, note->GetPlacement(), note->Text());
    return file;
}

// An autosave writes only what differs from the last save.
void AutosaveNotes() {
    if (FormVorlin == nullptr || !FormVorlin->Loaded || ProgramEnding()) return;
    std::string bytes = BuildFromWindows();
    if (bytes != FormVorlin->LastWritten) QueueNotesFile(std::move(bytes));
}

// Keeps a copy of a notes file that holds more than its notes could take in (damage, hand
// edits, other programs' text), before any save replaces it. Returns the copy's name.
std::string KeepOriginal() {
    const std::string bytes = zo::ReadFileBytes(NotesFile);
    std::string copy = NotesFile + ".bak";
    for (int n = 1; PathExists(copy); ++n) copy = NotesFile + ".bak." + std::to_string(n);
    zo::WriteFileAtomic(copy, bytes);
    return copy;
}

} // namespace

// Something about the notes changed: their text, a note's place or size, the set of notes.
void NoteChanged() {
    if (FormVorlin != nullptr && FormVorlin->Autosave) FormVorlin->Autosave->Changed();
}

void EmptyNotesFile() {
    ReplaceNotesFile(std::string());
}

void SaveAllNotes() {
    if (FormVorlin == nullptr) return;
    ReplaceNotesFile(BuildFromWindows());
}

void SaveAllNotesInBackground() {
    if (FormVorlin == nullptr || !MayReplaceNotesFile()) return;
    QueueNotesFile(BuildFromWindows());
}

void TFormVorlin::SaveFinished(unsigned number, const std::string& error) {
    // A later save was asked for: its result is the one that counts.
    if (number != SaverNumber) return;
    if (error.empty()) {
        SaveError.clear();
        return;
    }
    // Not written after all: the next autosave tries again.
    LastWritten.clear();
    // Shown once per cause, not at every focus change; the notes stay in the windows.
    if (error == SaveError) return;
    SaveError = error;
    zo::ShowException(zo::EInOutError(error));
}

void TFormVorlin::LoadAllNotes() {
    zo::RemoveStaleTemporaries(NotesFile); // left by a save that was killed
    try {
        if (!zo::SharedIni.Init(NotesFile) && PathExists(NotesFile)) {
            const int err = zo::SharedIni.LoadErrno;
            zo::SharedIni.Done();
            LoadFailure = "Cannot open file " + NotesFile + ": " + std::strerror(err);
            return;
        }
    } catch (const zo::EInOutError& error) {
        zo::SharedIni.Lines.Done();
        LoadFailure = error.what();
        throw;
    }
    // Whether the windows will hold everything the file holds: no line left unread, nothing
    // after a byte 26, every note's bytes kept exactly.
    int unread = zo::SharedIni.NonEmptyLines + (zo::SharedIni.DataAfterEnd ? 1 : 0);
    // Each section is read where it stands in the file's lines, not copied out.
    zo::TLineRun section;
    const zo::TSectionIndex sections = zo::SharedIni.IndexSections();
    for (int i = 1; zo::SharedIni.FindSection(sections, NoteSectionName(i), section); ++i) {
        unread -= 1 + ReadLineCount(section);
        TFormVorlin* note = i == 1 ? this : TZoForm::Create<TFormVorlin>(this);
        if (!LoadNoteFromSection(note, section)) ++unread;
        // A note stored on a screen that is gone would come back out of sight.
        if (const QRect seen = zo::OntoScreens(note->FrameRect()); seen != note->FrameRect())
            note->SetFrameRect(seen);
        if (note != this) {
            // The focus goes to the main note, shown last; passing it through every note
            // on the way costs time with many notes.
            note->setAttribute(Qt::WA_ShowWithoutActivating);
            note->show();
            note->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
    zo::SharedIni.Done();

    if (unread > 0) {
        try {
            const std::string copy = KeepOriginal();
            // Shown once the program runs, not in the middle of showing the first note.
            QTimer::singleShot(0, this, [copy] {
                zo::MsgBox(
                    QString(),
                    QStringLiteral("Tiedostossa %1 on tekstiä, jota ei voitu lukea "
                                   "muistilapuiksi.\nAlkuperäinen tiedosto on tallessa "
                                   "nimellä %2.")
                        .arg(QString::fromLocal8Bit(NotesFile), QString::fromLocal8Bit(copy)),
                    zo::MB_OK | zo::MB_ICONWARNING);
            });
        } catch (const zo::EInOutError& error) {
            LoadFailure = error.what();
            throw;
        }
    }
    Loaded = true;
    LastWritten = BuildFromWindows();
    Saver = std::make_unique<zo::TFileSaver>(
        [path = NotesFile](const std::string& bytes) { WriteNotesFile(path, bytes); },
        [this](unsigned number, const std::string& error) {
            QMetaObject::invokeMethod(
                this, [this, number, error] { SaveFinished(number, error); }, Qt::QueuedConnection);
        });
    Autosave = new TAutosave(2000, AutosaveNotes);
    Autosave->setParent(this);
}

bool LoadNoteFromSection(TFormVorlin* window, const zo::TLineRun& lines) {
    return window->SetText(NoteTextFromSection(
        lines, [window](const std::string& value) { return window->SetPlacement(value); }));
}
