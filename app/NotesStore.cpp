#include "NotesStore.h"

#include "Autosave.h"
#include "ZoFiles.h"
#include "ZoOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <QCoreApplication>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

// An entry of any kind, a dangling link included.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The first of <path><suffix>, <path><suffix>.1, <path><suffix>.2 ... that does not exist, each
// in a shorter form where the name would be too long for its folder.
std::string FreeName(const std::string& path, const std::string& suffix) {
    std::string name = zo::PathBeside(path, suffix);
    for (int n = 1; PathExists(name); ++n)
        name = zo::PathBeside(path, suffix + "." + std::to_string(n));
    return name;
}

// Keeps `bytes` in a new copy beside `path`; returns the copy's name.
std::string KeepCopy(const std::string& path, std::string_view bytes) {
    const std::string copy = FreeName(path, ".bak");
    zo::WriteFileAtomic(copy, bytes);
    return copy;
}

// Of the bytes in pieces, as of the same bytes whole.
uint64_t HashOf(std::span<const std::string_view> pieces) {
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                         XXH3_freeState);
    if (!state) throw std::bad_alloc();
    XXH3_64bits_reset(state.get());
    for (std::string_view piece : pieces)
        XXH3_64bits_update(state.get(), piece.data(), piece.size());
    return XXH3_64bits_digest(state.get());
}

uint64_t HashOf(std::string_view bytes) {
    return HashOf(std::span<const std::string_view>(&bytes, 1));
}

} // namespace

TNotesStore::TNotesStore(std::string path, int autosaveDelayMs, std::function<TNotesImage()> build,
                         TTell tell)
    : NotesPath(std::move(path)), Build(std::move(build)), Tell(std::move(tell)),
      AutosaveTimer(new TAutosave(autosaveDelayMs / 2, autosaveDelayMs, [this] { Autosave(); })),
      Target(NotesPath) {
    AutosaveTimer->setParent(this);
}

TNotesStore::~TNotesStore() = default;

TNotesFileContents TNotesStore::Read() {
    zo::RemoveStaleTemporaries(NotesPath); // left by a save that was killed
    // Taken before reading: a change made while the file is read counts as one from outside.
    Known = zo::FileStamp(NotesPath);
    try {
        const int fd = zo::OpenRegular(NotesPath, O_RDONLY);
        // Anything but a missing file is one that is there and could not be read (no
        // permission, a directory or a FIFO, a link someone else planted).
        if (fd < 0 && errno == ENOENT) return {};
        if (fd < 0) zo::RaiseFileError("Cannot open file", NotesPath, errno);
        ::close(fd);
        ReadBytes = zo::ReadFileBytes(NotesPath);
        // A change of the file that leaves its bytes (a new mode, another hard link, a touch)
        // moves its stamp: those bytes are in the windows, no copy of them is wanted.
        KnownHash = HashOf(ReadBytes);
        // Anyone may have put it there to catch what the program writes: its notes are shown,
        // but saved beside it.
        if (zo::OwnedByAnotherInSharedFolder(NotesPath))
            SaveBeside({.Kind = TFileNews::TKind::AnothersFile});
        return ReadNotesFile(ReadBytes);
    } catch (const zo::EInOutError& error) {
        SaveBeside({.Kind = TFileNews::TKind::Unreadable, .Reason = error.what()});
    } catch (const std::bad_alloc&) {
        NotLoaded();
    }
    return {};
}

void TNotesStore::NotLoaded() {
    ReadBytes = std::string();
    SaveBeside({.Kind = TFileNews::TKind::TooLarge});
}

void TNotesStore::Opened(const TNotesFileContents& read, bool exact) {
    const bool lost = !read.Complete || !exact;
    // Text read as Windows-1252 is all in the notes, but the code page is a guess: should the
    // file be in another one, the copy still holds its bytes.
    if (lost || read.Recoded) {
        try {
            TellLater({.Kind = TFileNews::TKind::Copied,
                       .Path = NotesPath,
                       .Copy = KeepCopy(NotesPath, ReadBytes),
                       .Lost = lost});
        } catch (const zo::EInOutError& error) {
            SaveBeside({.Kind = TFileNews::TKind::Uncopied, .Reason = error.what(), .Lost = lost});
        }
    }
    ReadBytes = std::string();
    Saving = true;
    LastWritten = Build();
    Saver = std::make_unique<TSaver>(
        [this](const TNotesImage& notes) { return Write(notes); },
        [this](unsigned number, const TSaver::TOutcome& outcome) {
            QMetaObject::invokeMethod(
                this, [this, number, outcome] { SaveFinished(number, outcome); },
                Qt::QueuedConnection);
        });
}

// The notes file exists but could not be read (or its unread text could not be copied
// aside): it is left as it is, and this run's notes are saved beside it instead, so that the
// program can still end and nothing typed meanwhile is lost.
void TNotesStore::SaveBeside(TFileNews why) {
    Target = FreeName(NotesPath, ".new");
    Known = zo::FileStamp(Target);
    why.Path = NotesPath;
    why.SavedTo = Target;
    TellLater(std::move(why));
}

TFileNews TNotesStore::Save(const TNotesImage& notes) {
    if (!Saving) return {};
    // Results of earlier saves still on their way no longer tell whether the notes are saved.
    SaverNumber = 0;
    const TFileNews news = News(Saver->SaveAndWait(notes));
    // Not written: the next autosave tries again. Written, before the user is told: an
    // autosave that comes under the box finds nothing new.
    LastWritten = news.Failure() ? TNotesImage() : notes;
    if (!news.Failure()) SaveError = {};
    return news;
}

void TNotesStore::SaveInBackground(TNotesImage notes) {
    if (Saving) Queue(std::move(notes));
}

void TNotesStore::Queue(TNotesImage notes) {
    LastWritten = notes;
    SaverNumber = Saver->Save(std::move(notes));
}

void TNotesStore::Changed() {
    AutosaveTimer->Changed();
}

// An autosave writes only what differs from the last save: a note changed, or placed anew.
void TNotesStore::Autosave() {
    if (!Saving) return;
    TNotesImage notes = Build();
    if (notes != LastWritten) Queue(std::move(notes));
}

bool TNotesStore::AutosavePending() const {
    return AutosaveTimer->Pending();
}

void TNotesStore::WaitForSaves() {
    if (Saver) Saver->Wait();
}

TNotesStore::TSaver::TOutcome TNotesStore::Write(const TNotesImage& notes) {
    TSaver::TOutcome outcome;
    // NOTE: a change made between this look and the rename below is not seen; the time
    // between them is that of writing the notes once.
    if (const zo::TFileStamp now = zo::FileStamp(Target); now.Exists && now != Known)
        outcome.Report = KeepOutsideVersion();
    try {
        const std::vector<std::string_view> bytes = notes.Pieces();
        Known = zo::WriteFileAtomic(Target, bytes);
        KnownHash = HashOf(bytes);
    } catch (const zo::EInOutError& error) {
        // The copy is kept whatever becomes of this save; the next one must not keep it again.
        if (!outcome.Report.empty()) Known = zo::FileStamp(Target);
        outcome.Error = error.what();
    }
    return outcome;
}

// Another program (an editor, a synchronised folder) has changed the file since this program
// last read or wrote it: that version is kept beside it before the save replaces it.
std::string TNotesStore::KeepOutsideVersion() {
    const std::string bytes = zo::ReadFileBytes(Target);
    if (KnownHash != 0 && HashOf(bytes) == KnownHash) return std::string();
    return KeepCopy(Target, bytes);
}

// Asked on the window thread, while no write runs there.
TFileNews TNotesStore::News(const TSaver::TOutcome& outcome) const {
    return {.Kind = TFileNews::TKind::Saved,
            .Path = Target,
            .Copy = outcome.Report,
            .Reason = outcome.Error,
            // The usual cause of a failure: the notes file beside an installed program, where
            // users may not write.
            .FolderUnwritable =
                !outcome.Error.empty() && ::access(zo::ExtractDirPart(Target).c_str(), W_OK) != 0};
}

void TNotesStore::SaveFinished(unsigned number, const TSaver::TOutcome& outcome) {
    // Only the last save asked for tells whether the notes are saved now; a copy kept is news
    // whichever save kept it.
    const bool last = number == SaverNumber;
    const bool failed = !outcome.Error.empty();
    const TFileNews news = News(outcome);
    const bool newCause =
        news.Reason != SaveError.Reason || news.FolderUnwritable != SaveError.FolderUnwritable;
    const bool told = !outcome.Report.empty() || (last && failed && newCause);
    if (last && failed) {
        // Not written after all: the next autosave tries again.
        LastWritten = TNotesImage();
        // Told once per cause, not at every focus change; the notes stay in the windows.
        SaveError = news;
    } else if (last) {
        SaveError = {};
    }
    if (told) Tell(news);
}

void TNotesStore::TellLater(TFileNews news) {
    QMetaObject::invokeMethod(
        this, [this, news = std::move(news)] { Tell(news); }, Qt::QueuedConnection);
}

void TNotesStore::Archive(const std::vector<std::string>& displayLines) {
    zo::TTextWriter log;
    log.Open(ArchivePath(NotesPath), zo::TTextWriter::TMode::Append);
    log.WriteLine("[Note-]");
    for (const std::string& line : displayLines) log.WriteLine(line);
    log.WriteLine("");
    log.Sync();
    log.Close();
}
