// The notes file: reading it into the windows, and writing the windows back.
#include "Autosave.h"
#include "NotesFormat.h"
#include "VorlinF.h"
#include "ZoApp.h"
#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoMsg.h"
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

// Writes the notes file, unless it holds notes that never reached the windows.
void ReplaceNotesFile(const std::string& bytes) {
    if (FormVorlin->LoadFailure) throw zo::EInOutError(*FormVorlin->LoadFailure);
    if (!FormVorlin->Loaded) return;
    try {
        zo::WriteFileAtomic(NotesFile, bytes);
    } catch (const zo::EInOutError& error) {
        // The usual cause: the notes file beside an installed program, where users may not
        // write. Say how to keep the notes elsewhere.
        if (::access(zo::ExtractDirPart(NotesFile).c_str(), W_OK) == 0) throw;
        throw zo::EInOutError(std::string(error.what()) +
                              "\n\nTähän kansioon ei voi tallentaa. Käynnistä Vorlin toisella "
                              "muistilappujen tiedostolla, esimerkiksi:\nvorlin ~/muistilaput.ini");
    }
    FormVorlin->LastWritten = bytes;
}

std::string BuildFromWindows() {
    std::vector<TNoteRecord> records;
    for (TFormVorlin* note : Notes()) records.push_back({note->GetPlacement(), note->Text()});
    return BuildNotesFile(records);
}

// An autosave writes only what differs from the last save.
void AutosaveNotes() {
    if (FormVorlin == nullptr || !FormVorlin->Loaded) return;
    const std::string bytes = BuildFromWindows();
    if (bytes != FormVorlin->LastWritten) ReplaceNotesFile(bytes);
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

int NonEmptyLines(const zo::TLista& lines) {
    int count = 0;
    for (const zo::TListaRivi* node = lines.First; node != nullptr; node = node->Next)
        count += !node->Text.empty();
    return count;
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
    int unread = NonEmptyLines(zo::SharedIni.Lines) + (zo::SharedIni.DataAfterEnd ? 1 : 0);
    zo::TLista list;
    const zo::TSectionIndex sections = zo::SharedIni.IndexSections();
    for (int i = 1; zo::SharedIni.ReadSection(sections, NoteSectionName(i), list); ++i) {
        unread -= 1 + ReadLineCount(list);
        TFormVorlin* note = i == 1 ? this : TZoForm::Create<TFormVorlin>(this);
        if (!LoadNoteFromSection(note, list)) ++unread;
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
    list.Done();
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
    Autosave = new TAutosave(2000, AutosaveNotes);
    Autosave->setParent(this);
}

bool LoadNoteFromSection(TFormVorlin* window, zo::TLista& lines) {
    return window->SetText(NoteTextFromSection(
        lines, [window](const std::string& value) { return window->SetPlacement(value); }));
}
