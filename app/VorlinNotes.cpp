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

#include <cerrno>
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry of any kind, a dangling link included.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The first of <path><suffix>, <path><suffix>.1, <path><suffix>.2 ... that does not exist.
std::string FreeName(const std::string& path, const char* suffix) {
    std::string name = path + suffix;
    for (int n = 1; PathExists(name); ++n) name = path + suffix + "." + std::to_string(n);
    return name;
}

// Where the saves go, and the version of it this program last read or wrote. The saver's
// thread and the window thread use it in turn, never at once: a save on the window thread
// first waits for the saver.
struct TSaveTarget {
    std::string Path;
    zo::TFileStamp Known;
    // Of the bytes last written: an outside rewrite with the very same bytes changes nothing.
    size_t WrittenHash = 0;
};
TSaveTarget Target;

size_t HashOf(std::string_view bytes) {
    return std::hash<std::string_view>{}(bytes);
}

// Tells the user something a save did. From the saver's thread it waits for the window
// thread's event loop.
void TellFromSave(const QString& text) {
    const auto show = [text] { zo::MsgBox(QString(), text, zo::MB_OK | zo::MB_ICONWARNING); };
    if (QThread::currentThread() == qApp->thread())
        show();
    else
        QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}

// Another program (an editor, a synchronised folder) has changed the file since this program
// last read or wrote it: that version is kept beside it before the save replaces it.
void KeepOutsideVersion() {
    const std::string bytes = zo::ReadFileBytes(Target.Path);
    if (Target.WrittenHash != 0 && HashOf(bytes) == Target.WrittenHash) return;
    const std::string copy = FreeName(Target.Path, ".bak");
    zo::WriteFileAtomic(copy, bytes);
    TellFromSave(QStringLiteral("Toinen ohjelma oli muuttanut tiedostoa %1.\nSen versio on "
                                "tallessa nimellä %2, ja muistilaput tallentuivat tiedostoon %1.")
                     .arg(QString::fromLocal8Bit(Target.Path), QString::fromLocal8Bit(copy)));
}

// Writes the notes. Runs on the saver's thread too: it touches no window.
void WriteNotesFile(const std::string& bytes) {
    // NOTE: a change made between this look and the rename below is not seen; the time
    // between them is that of writing the notes once.
    if (const zo::TFileStamp now = zo::FileStamp(Target.Path); now.Exists && now != Target.Known)
        KeepOutsideVersion();
    try {
        Target.Known = zo::WriteFileAtomic(Target.Path, bytes);
        Target.WrittenHash = HashOf(bytes);
    } catch (const zo::EInOutError& error) {
        // The usual cause: the notes file beside an installed program, where users may not
        // write. Say how to keep the notes elsewhere.
        if (::access(zo::ExtractDirPart(Target.Path).c_str(), W_OK) == 0) throw;
        throw zo::EInOutError(std::string(error.what()) +
                              "\n\nTähän kansioon ei voi tallentaa. Käynnistä Vorlin toisella "
                              "muistilappujen tiedostolla, esimerkiksi:\nvorlin ~/muistilaput.ini");
    }
}

// Whether the notes may be written: never before the notes are loaded, and never after the
// program's last save.
bool MayReplaceNotesFile() {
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
    WriteNotesFile(bytes);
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
    const std::string copy = FreeName(NotesFile, ".bak");
    zo::WriteFileAtomic(copy, zo::ReadFileBytes(NotesFile));
    return copy;
}

void ShowLater(QObject* context, const QString& text) {
    QTimer::singleShot(0, context,
                       [text] { zo::MsgBox(QString(), text, zo::MB_OK | zo::MB_ICONWARNING); });
}

// The notes file exists but could not be read (or its unread text could not be copied
// aside): it is left as it is, and this run's notes are saved beside it instead, so that the
// program can still end and nothing typed meanwhile is lost.
void SaveBeside(QObject* context, const QString& why) {
    Target.Path = FreeName(NotesFile, ".new");
    Target.Known = zo::FileStamp(Target.Path);
    ShowLater(context, why + QStringLiteral("\n\nSitä ei muuteta. Tämän kerran muistilaput "
                                            "tallentuvat tiedostoon %1.")
                                 .arg(QString::fromLocal8Bit(Target.Path)));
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
    // Taken before reading: a change made while the file is read counts as one from outside.
    Target = {NotesFile, zo::FileStamp(NotesFile), 0};
    std::optional<std::string> unreadable;
    try {
        // Anything but a missing file is one that exists and could not be read (no permission,
        // a directory or a FIFO, a link someone else planted).
        if (!zo::SharedIni.Init(NotesFile) && zo::SharedIni.LoadErrno != ENOENT)
            unreadable = zo::FileErrorText("Cannot open file", NotesFile, zo::SharedIni.LoadErrno);
    } catch (const zo::EInOutError& error) {
        unreadable = error.what();
    }
    // Whether the windows will hold everything the file holds: no line left unread, nothing
    // after a byte 26, every note's bytes kept exactly.
    int unread = zo::SharedIni.NonEmptyLines + (zo::SharedIni.DataAfterEnd ? 1 : 0);
    // Each section is read where it stands in the file's lines, not copied out.
    zo::TLineRun section;
    const zo::TSectionIndex sections = zo::SharedIni.IndexSections();
    for (int i = 1; !unreadable && zo::SharedIni.FindSection(sections, NoteSectionName(i), section);
         ++i) {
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
            // NOTE: posting an event for a widget that has one waiting, Qt looks through all
            // the events waiting in the program; delivered note by note, they never pile up.
            QCoreApplication::sendPostedEvents();
        }
    }
    zo::SharedIni.Done();

    // Shown once the program runs, not in the middle of showing the first note.
    const QString notesFile = QString::fromLocal8Bit(NotesFile);
    if (unreadable) {
        SaveBeside(this, QStringLiteral("Muistilappujen tiedostoa %1 ei voitu lukea:\n%2")
                             .arg(notesFile, QString::fromLocal8Bit(*unreadable)));
    } else if (unread > 0) {
        try {
            const std::string copy = KeepOriginal();
            ShowLater(this, QStringLiteral("Tiedostossa %1 on tekstiä, jota ei voitu lukea "
                                           "muistilapuiksi.\nAlkuperäinen tiedosto on tallessa "
                                           "nimellä %2.")
                                .arg(notesFile, QString::fromLocal8Bit(copy)));
        } catch (const zo::EInOutError& error) {
            SaveBeside(this, QStringLiteral("Tiedostossa %1 on tekstiä, jota ei voitu lukea "
                                            "muistilapuiksi, eikä sitä voitu ottaa talteen:\n%2")
                                 .arg(notesFile, QString::fromLocal8Bit(error.what())));
        }
    }
    Loaded = true;
    LastWritten = BuildFromWindows();
    Saver = std::make_unique<zo::TFileSaver>(
        WriteNotesFile, [this](unsigned number, const std::string& error) {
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
