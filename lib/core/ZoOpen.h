// Finding and opening a file by its name on a machine shared with other users: a symbolic link
// is followed only where another user cannot have planted it, only regular files are opened,
// and no open waits (for a FIFO's other end, for a device).
#pragma once

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zo {

// A file descriptor that closes itself.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        Reset(std::exchange(other.Fd, -1));
        return *this;
    }
    ~TFd() { Reset(); }

    int Get() const { return Fd; }
    int Release() { return std::exchange(Fd, -1); }
    void Reset(int fd = -1) {
        if (Fd >= 0) ::close(Fd);
        Fd = fd;
    }

private:
    int Fd = -1;
};

// Where a path leads once its symbolic links are followed: the folder that holds its last name
// (open for the *at calls, so that nothing renamed meanwhile can redirect them) and that name,
// which is no symbolic link. St is what the name was when the path was followed, if it Exists.
struct TPlace {
    TFd Dir;
    std::string Name;
    bool Exists = false;
    struct stat St {};
};

// Follows `path` name by name as the kernel does, with the rule of fs.protected_symlinks=1
// applied at every link whatever the machine's setting: a link in a sticky folder that everyone
// may write is followed only when it belongs to this process's user or to the folder's owner.
// Returns 0, or the errno an open of the path would give (EACCES for a refused link).
int Locate(const std::string& path, TPlace& place);

// The rule of fs.protected_regular=1, applied whatever the machine's setting: in a sticky folder
// that everyone may write, a regular file that belongs neither to this process's user nor to the
// folder's owner may have been put there by anyone to catch what is written to it, so it is
// never written into, appended to or replaced. False for such a file, `file`, in the folder `dir`.
bool MayWrite(int dir, const struct stat& file);
// Whether `path` leads to such a file: the reason to give when writing it was refused.
bool OwnedByAnotherInSharedFolder(const std::string& path);

// The errno for something that is not a regular file: EISDIR for a directory, ENXIO (what open
// itself answers for a socket or a FIFO without a reader) for anything else.
int NotRegularErrno(mode_t mode);

// Opens `name` in the folder `dir` with `flags` (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC
// added) and `mode` for a file it creates. Returns the descriptor, or -1 with errno set; a name
// that is no regular file is closed again at once and gives NotRegularErrno, and one opened to
// be written that MayWrite refuses gives EACCES, untouched (O_TRUNC waits for that check).
int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode = 0);
// The same for the place's name; what Locate saw was no regular file is not opened at all:
// opening a device may act by itself (rewind a tape, hang up a line).
int OpenRegular(const TPlace& place, int flags, mode_t mode = 0);
// Locate, then OpenRegular.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0);

} // namespace zo
