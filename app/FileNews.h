// What happened to the notes file and the files beside it, as the store knows it. The store
// says nothing to the user: the presenter (Presenter.h) words this and shows it.
#pragma once

#include <string>

struct TFileNews {
    enum class TKind {
        // Nothing to tell.
        None,
        // The notes file is left as it is and this run's notes are saved to SavedTo, because it
        // could not be read (Reason),
        Unreadable,
        // it belongs to another user in a folder everyone may write,
        AnothersFile,
        // its notes did not fit in memory,
        TooLarge,
        // or it has text that the notes do not hold whole (Lost) or that is not UTF-8, and
        // copying the file aside failed (Reason).
        Uncopied,
        // Text that the notes do not hold whole (Lost), or that was read as Windows-1252, is
        // kept in the copy Copy.
        Copied,
        // A save to Path: Copy names the version another program had written there, kept
        // before the save (empty when none was); Reason is why the save failed (empty when
        // it was written), and FolderUnwritable tells that no one may write in its folder.
        Saved,
    };

    TKind Kind = TKind::None;
    // The notes file, or where the save went.
    std::string Path{};
    std::string SavedTo{};
    std::string Copy{};
    // The system's reason, as the failed operation gives it.
    std::string Reason{};
    bool Lost = false;
    bool FolderUnwritable = false;

    // The notes are not saved.
    bool Failure() const { return Kind == TKind::Saved && !Reason.empty(); }
    // There is something to tell the user.
    bool Newsworthy() const {
        return Kind != TKind::None && (Kind != TKind::Saved || !Copy.empty() || !Reason.empty());
    }
};
