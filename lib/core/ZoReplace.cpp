// Saving a whole file: replaced through a temporary file where that can keep the file as it
// was (owner, group, mode), rewritten in place where it cannot.
#include "ZoFiles.h"
#include "ZoOpen.h"
#include "ZoText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>

namespace zo {

namespace {

using TPieces = std::span<const std::string_view>;

size_t SizeOf(TPieces pieces) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    return size;
}

int64_t Nanoseconds(const struct timespec& time) {
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

TFileStamp StampOf(const struct stat& st) {
    return {true,
            uint64_t(st.st_dev),
            uint64_t(st.st_ino),
            int64_t(st.st_size),
            Nanoseconds(st.st_mtim),
            Nanoseconds(st.st_ctim)};
}

// Room for the number after the prefix.
constexpr size_t NumberDigits = 6;

// What every temporary file of `name` begins with, in a shorter form where the name is long.
std::string TemporaryPrefix(const std::string& name) {
    return NameBeside(name, ".tmp", NumberDigits);
}

bool IsTemporaryOf(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// Creates a temporary file beside the place's name; -1 with errno when it cannot.
int CreateTemporary(const TPlace& place, std::string& name) {
    // Per thread: saves may run on a thread of their own.
    static thread_local std::minstd_rand rng{std::random_device{}()};
    const std::string prefix = TemporaryPrefix(place.Name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + std::to_string(rng() % 1000000);
        // 0600 from the start: a mode set later would leave a moment in which another user
        // could open the temporary file of a private file and keep reading it.
        const int fd = OpenRegularAt(place.Dir.Get(), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the new version the old one's owner and group; false when it cannot have both (root
// on a file system that refuses it the owner, or a user outside the file's group). Some file
// systems refuse even the owner's own uid in fchown: the group alone is then tried.
bool TakeOwnerAndGroup(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    if (old.st_uid != ::geteuid()) return false;
    if (::fchown(fd, uid_t(-1), old.st_gid) == 0) return true;
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_gid == old.st_gid;
}

// The file itself rewritten: it keeps its owner, group, mode, ACLs and inode, but a crash
// midway leaves old and new bytes mixed, so this is only for what a replace cannot do.
TFileStamp RewriteInPlace(const TPlace& place, const std::string& path, TPieces bytes, bool sync) {
    TFd fd(OpenRegular(place, O_WRONLY));
    if (fd.Get() < 0) RaiseFileError("Cannot create file", path, errno);
    // Taken before the first old byte is overwritten, so that a full disk leaves the old file
    // whole. File systems that cannot reserve space go on without.
    const size_t size = SizeOf(bytes);
    if (size > size_t(place.St.st_size) &&
        ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP)
        RaiseFileError("Cannot write file", path, errno);
    WriteAll(fd.Get(), bytes, path);
    if (::ftruncate(fd.Get(), off_t(size)) != 0) RaiseFileError("Cannot write file", path, errno);
    if (sync && ::fdatasync(fd.Get()) != 0) RaiseFileError("Cannot write file", path, errno);
    struct stat written;
    if (::fstat(fd.Get(), &written) != 0) RaiseFileError("Cannot write file", path, errno);
    return StampOf(written);
}

// The new version, written to `temp` beside the old one, takes its name; `temp` is removed
// when anything fails.
TFileStamp Replace(const TPlace& place, TFd fd, const std::string& temp, const std::string& path,
                   TPieces bytes, bool sync) {
    const int dir = place.Dir.Get();
    // The stamp is taken once the rename has moved the change time, from a second handle of
    // the file itself: a look at the name could see another program's file. The first handle
    // is closed before the rename, since a file system that writes late says so there.
    TFd held;
    try {
        WriteAll(fd.Get(), bytes, path);
        if (sync && ::fdatasync(fd.Get()) != 0) RaiseFileError("Cannot write file", path, errno);
        held.Reset(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
        if (held.Get() < 0) RaiseFileError("Cannot write file", path, errno);
        if (::close(fd.Release()) != 0 && errno != EINTR)
            RaiseFileError("Cannot write file", path, errno);
        // Only root may replace another user's file in a sticky folder, so only root could
        // be caught by one put there after the look at the name.
        struct stat now;
        if (::fstatat(dir, place.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            !MayWrite(dir, now))
            RaiseFileError("Cannot create file", path, EACCES);
        if (::renameat(dir, temp.c_str(), dir, place.Name.c_str()) != 0)
            RaiseFileError("Cannot create file", path, errno);
    } catch (...) {
        ::unlinkat(dir, temp.c_str(), 0);
        throw;
    }
    struct stat written;
    if (::fstat(held.Get(), &written) != 0) RaiseFileError("Cannot write file", path, errno);
    if (sync) {
        // The rename itself is only durable once the directory is on disk. Best effort: the
        // new file is in place already, so a folder this user may not read, or a file system
        // that cannot flush a folder, leaves the rename to the kernel's own write-back rather
        // than report a save that happened as failed.
        TFd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() >= 0) ::fsync(folder.Get());
    }
    return StampOf(written);
}

} // namespace

TFileStamp FileStamp(const std::string& path) {
    TPlace place;
    return Locate(path, place) == 0 && place.Exists ? StampOf(place.St) : TFileStamp{};
}

void RemoveStaleTemporaries(const std::string& path) {
    TPlace place;
    if (Locate(path, place) != 0) return;
    const int fd = ::openat(place.Dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    const std::string prefix = TemporaryPrefix(place.Name);
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, prefix)) ::unlinkat(fd, entry->d_name, 0);
    ::closedir(dir);
}

TFileStamp WriteFileAtomic(const std::string& path, std::string_view bytes, bool sync) {
    return WriteFileAtomic(path, std::span<const std::string_view>(&bytes, 1), sync);
}

TFileStamp WriteFileAtomic(const std::string& path, TPieces bytes, bool sync) {
    TPlace place;
    if (int err = Locate(path, place)) RaiseFileError("Cannot create file", path, err);
    const struct stat& old = place.St;
    if (place.Exists && !S_ISREG(old.st_mode))
        RaiseFileError("Cannot create file", path, NotRegularErrno(old.st_mode));
    if (place.Exists && !MayWrite(place.Dir.Get(), old))
        RaiseFileError("Cannot create file", path, EACCES);
    // A new version would belong to this user: only root could hand it back to the owner.
    // Written in place, another user's file (a group's shared one) stays theirs, and they can
    // still write it. Decided before a temporary file is made: one that can only be thrown
    // away would count against this user's quota in the owner's folder.
    if (place.Exists && old.st_uid != ::geteuid() && ::geteuid() != 0)
        return RewriteInPlace(place, path, bytes, sync);

    std::string temp;
    TFd fd(CreateTemporary(place, temp));
    if (fd.Get() < 0) {
        const int err = errno;
        // A folder the user may not write (a file handed out by an administrator, a shared
        // folder) with a file the user may: written in place, it is saved all the same.
        if (place.Exists && (err == EACCES || err == EPERM))
            return RewriteInPlace(place, path, bytes, sync);
        RaiseFileError("Cannot create file", path, err);
    }
    if (place.Exists) {
        // The owner first: a change of owner clears the set-id bits of the mode.
        if (!TakeOwnerAndGroup(fd.Get(), old)) {
            fd.Reset();
            ::unlinkat(place.Dir.Get(), temp.c_str(), 0);
            return RewriteInPlace(place, path, bytes, sync);
        }
        // Left at 0600 when this fails: more private than the old file, never less.
        ::fchmod(fd.Get(), old.st_mode & 07777);
    }
    // A file with more than one name (a hard link) is replaced all the same, and its other
    // names keep the version before this save: in place, they would see every save, but a crash
    // midway would leave the notes file itself half old, half new.
    return Replace(place, std::move(fd), temp, path, bytes, sync);
}

} // namespace zo
