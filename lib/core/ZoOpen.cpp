#include "ZoOpen.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace zo {

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MaxLinks = 40;

// Folders on the way are held, not opened: searching a folder needs no right to read it.
constexpr int WalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// In a sticky folder that everyone may write, anyone can leave an entry where a file of ours is
// expected. Only its owner and the folder's owner can remove it there, so one of theirs still
// holds what it held when it was checked.
bool OwnedHere(int dir, uid_t owner) {
    struct stat folder;
    if (::fstat(dir, &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || owner == ::geteuid() || owner == folder.st_uid;
}

int ReadLinkAt(int dir, const std::string& name, const struct stat& st, std::string& target) {
    // Some file systems give their links no size.
    target.assign(st.st_size > 0 ? size_t(st.st_size) + 1 : size_t(PATH_MAX), '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (size_t(n) == target.size()) return ENAMETOOLONG;
    target.resize(size_t(n));
    return target.empty() ? ENOENT : 0;
}

} // namespace

int Locate(const std::string& path, TPlace& place) {
    if (path.empty()) return ENOENT;
    TFd dir(::open(path[0] == '/' ? "/" : ".", WalkFlags));
    if (dir.Get() < 0) return errno;
    std::string rest = path; // what is still to be followed, from `pos` on
    size_t pos = 0;
    int links = 0;
    for (;;) {
        pos = rest.find_first_not_of('/', pos);
        // A path that ends in "/" names a directory; its last name is then the directory's ".".
        const size_t end = pos == std::string::npos ? pos : rest.find('/', pos);
        const std::string name = pos == std::string::npos ? "." : rest.substr(pos, end - pos);
        const bool last = end == std::string::npos;
        struct stat st;
        if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return errno;
            place = {std::move(dir), name, false, {}};
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks) return ELOOP;
            if (!OwnedHere(dir.Get(), st.st_uid)) return EACCES;
            std::string target;
            if (int err = ReadLinkAt(dir.Get(), name, st, target)) return err;
            if (target[0] == '/') dir.Reset(::open("/", WalkFlags));
            if (dir.Get() < 0) return errno;
            rest = last ? target : target + rest.substr(end);
            pos = 0;
            continue;
        }
        if (last) {
            place = {std::move(dir), name, true, st};
            return 0;
        }
        dir.Reset(::openat(dir.Get(), name.c_str(), WalkFlags));
        if (dir.Get() < 0) return errno;
        pos = end;
    }
}

bool MayWrite(int dir, const struct stat& file) {
    return !S_ISREG(file.st_mode) || OwnedHere(dir, file.st_uid);
}

bool OwnedByAnotherInSharedFolder(const std::string& path) {
    TPlace place;
    return Locate(path, place) == 0 && place.Exists && !MayWrite(place.Dir.Get(), place.St);
}

int NotRegularErrno(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : ENXIO;
}

int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode) {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    // Truncated only once the file is known to be one that may be written.
    const int fd =
        ::openat(dir, name.c_str(),
                 (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode)) err = NotRegularErrno(st.st_mode);
    if (err == 0 && writes && !MayWrite(dir, st)) err = EACCES;
    if (err == 0 && (flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) err = errno;
    if (err == 0) return fd;
    ::close(fd);
    errno = err;
    return -1;
}

int OpenRegular(const TPlace& place, int flags, mode_t mode) {
    if (place.Exists && !S_ISREG(place.St.st_mode)) {
        errno = NotRegularErrno(place.St.st_mode);
        return -1;
    }
    return OpenRegularAt(place.Dir.Get(), place.Name, flags, mode);
}

int OpenRegular(const std::string& path, int flags, mode_t mode) {
    TPlace place;
    if (int err = Locate(path, place)) {
        errno = err;
        return -1;
    }
    return OpenRegular(place, flags, mode);
}

} // namespace zo
