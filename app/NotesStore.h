// The notes file and the files beside it: reading the notes, writing them back (at once, or on
// a thread of its own while the user works), the copies kept of text that a save would
// otherwise lose, and the archive of closed notes. It knows no windows: they hand it their
// notes as an image of the notes file, and it tells what happened to the files (TFileNews),
// worded by the presenter.
#pragma once

#include "FileNews.h"
#include "NotesFormat.h"
#include "NotesImage.h"
#include "ZoSaver.h"
#include "ZoText.h"

#include <functional>
#include <memory>
#include <QObject>
#include <string>
#include <vector>

class TAutosave;

class TNotesStore : public QObject {
public:
    // Hears what happened to the files, once it has happened.
    using TTell = std::function<void(const TFileNews& news)>;

    // `build` gives the notes file for the notes in the windows now; the autosave
    // calls it once the notes have been left alone for half `autosaveDelayMs`, and at the
    // latest `autosaveDelayMs` after the first change not saved yet.
    TNotesStore(std::string path, int autosaveDelayMs, std::function<TNotesImage()> build,
                TTell tell);
    ~TNotesStore() override;

    const std::string& Path() const { return NotesPath; }

    // Reads the notes file. One that is there but cannot be read, or another user's in a sticky
    // folder everyone may write, is left alone: this run's notes are saved beside it (<notes
    // file>.new), and that is told. A file too large for the memory left is treated the
    // same way.
    TNotesFileContents Read();
    // The notes read did not fit in memory in the windows: the same as for a file that could
    // not be read. The windows are emptied first; Opened follows.
    void NotLoaded();
    // The notes read are in the windows; `exact` when every note came back byte for byte. A
    // file the windows do not hold whole, or one read as Windows-1252, is copied aside
    // (<notes file>.bak) before any save. From here on the store saves.
    void Opened(const TNotesFileContents& read, bool exact);

    // Rewrites the notes file before returning, and returns how that went (nothing to tell
    // before Opened or after End). Every save is written on the saver's thread, so two never
    // overlap; this one waits there.
    TFileNews Save(const TNotesImage& notes);
    // The same, without waiting; a copy kept is told once it is written, a failure once it is
    // known, once per cause until a save succeeds.
    void SaveInBackground(TNotesImage notes);
    // Something about the notes changed: they are saved after a quiet moment (or, if the user
    // goes on, once the autosave's delay is up), if they differ from what was written last.
    void Changed();
    // A change waits for the autosave.
    bool AutosavePending() const;
    // Returns once every save on the saver's thread has been written (or has failed).
    void WaitForSaves();
    // The program's last save is written: nothing is saved after it, since notes already
    // released would be missing from another.
    void End() { Saving = false; }

    // Appends a closed note's record to the archive log, on disk before it returns.
    void Archive(const std::vector<std::string>& displayLines);

private:
    void Queue(TNotesImage notes);
    void Autosave();
    // Runs on the saver's thread: everything it touches is the saver's while it runs. Reports
    // the name of the copy kept of an outside version, if one was, whether or not the write
    // itself succeeded.
    using TSaver = zo::TFileSaver<TNotesImage>;
    TSaver::TOutcome Write(const TNotesImage& notes);
    std::string KeepOutsideVersion();
    void SaveFinished(unsigned number, const TSaver::TOutcome& outcome);
    // What a save's outcome tells.
    TFileNews News(const TSaver::TOutcome& outcome) const;
    void SaveBeside(TFileNews why);
    // From the start-up: told once the program runs, not in the middle of showing the first
    // note.
    void TellLater(TFileNews news);

    const std::string NotesPath;
    std::function<TNotesImage()> Build;
    TTell Tell;
    TAutosave* AutosaveTimer;
    // From Opened until End.
    bool Saving = false;
    // The bytes read at the start, until they are taken into the windows or copied aside.
    std::string ReadBytes;

    // Where the saves go (the notes file, or a file beside an unreadable one), and the version
    // there that this program last read or wrote.
    std::string Target;
    zo::TFileStamp Known;
    // Of the bytes last read or written there: an outside rewrite with the very same bytes
    // changes nothing.
    uint64_t KnownHash = 0;

    // What the last save wrote or is writing: its notes' bodies, which the next save shares.
    TNotesImage LastWritten;
    // The number of the saver's save that wrote LastWritten; 0 once a save of our own came after.
    unsigned SaverNumber = 0;
    // The last failure of the background saves, told once until a save succeeds.
    TFileNews SaveError;
    // Last: its thread uses the members above.
    std::unique_ptr<TSaver> Saver;
};
