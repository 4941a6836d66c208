/*
 * Reads text line by line through a block buffer, writes text with CR LF line ends, and replaces
 * whole files in one step. The reader refills its buffer as ReadLine uses it up; the writer
 * empties its own when it reaches BufferSize and at Close. Failed reads and writes throw through
 * RaiseFileError. WriteFileAtomic and RemoveStaleTemporaries both follow links first, so they
 * agree on the directory and the temporary names.
 */
#include "ZoText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zo {

namespace {

constexpr size_t BufferSize = 256 * 1024;
constexpr char EofChar = 26;

// write() may take only part of the data, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", path, errno);
        }
        data += n;
        size -= size_t(n);
    }
}

// Follows a chain of symbolic links to the path whose file a save must replace, so that a
// notes file kept as a link elsewhere stays a link. A dangling link gives its target.
std::string LinkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // Some file systems report size 0 for a link, so 4096 bytes are allowed then. readlink()
        // adds no terminator; the resize below cuts the string to what it returned.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 4096), '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(size_t(n));
        // A relative target counts from the link's own directory: /home/a/notes pointing to
        // ../b/n.txt becomes /home/a/../b/n.txt.
        if (target.empty() || target[0] != '/') {
            size_t slash = path.rfind('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    return path;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TFileStamp StampOf(const struct stat& st) {
    return {true, uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

void RaiseFileError(const char* what, const std::string& path, int err) {
    if (err == ENOSPC || err == EDQUOT) throw EInOutError("Disk full: " + path);
    throw EInOutError(std::string(what) + " " + path + ": " + std::strerror(err));
}

// --- reading -------------------------------------------------------------------------------

bool TTextReader::Open(const std::string& path) {
    Close();
    Path = path;
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        OpenErrno = errno;
        return false;
    }
    struct stat st;
    // Opening a directory read-only succeeds, so it is turned away here instead of failing at the
    // first read.
    if (::fstat(Fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        Close();
        OpenErrno = EISDIR;
        return false;
    }
    OpenErrno = 0;
    DataAfterEnd = false;
    Buf.resize(BufferSize);
    Pos = End = 0;
    Eof = SkipLF = false;
    return true;
}

void TTextReader::Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

bool TTextReader::Fill() {
    if (Eof || Fd < 0) return false;
    ssize_t n;
    do {
        n = ::read(Fd, Buf.data(), Buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseFileError("Cannot read file", Path, errno);
    if (n == 0) {
        Eof = true;
        return false;
    }
    Pos = 0;
    End = size_t(n);
    return true;
}

// A line ends at CR, and an LF right after it is dropped; an LF elsewhere stays in the line. The
// bytes a CR LF b LF c therefore give the line a, then the line b LF c. A last line without an end
// still counts, but a final CR LF adds no empty line after it.
bool TTextReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (Pos == End && !Fill()) return any;
        // The last block ended on a CR, so an LF that opens this one belongs to the same line end;
        // without the flag it would start the next line.
        if (SkipLF) {
            SkipLF = false;
            if (Buf[Pos] == '\n') {
                ++Pos;
                continue;
            }
        }
        const char* begin = Buf.data() + Pos;
        const char* end = Buf.data() + End;
        const char* p = begin;
        while (p < end && *p != '\r' && *p != EofChar) ++p;
        if (p > begin) {
            line.append(begin, size_t(p - begin));
            any = true;
        }
        if (p == end) {
            Pos = End;
            continue;
        }
        if (*p == EofChar) {
            // Must come before Eof is set, since Fill then gives up at once: when the end mark is
            // the last byte of the block, only another read shows whether data follows.
            DataAfterEnd = p + 1 < end || Fill();
            Eof = true;
            Pos = End;
            return any;
        }
        Pos = size_t(p - Buf.data()) + 1;
        if (Pos < End) {
            if (Buf[Pos] == '\n') ++Pos;
        } else {
            SkipLF = true;
        }
        return true;
    }
}

// --- writing -------------------------------------------------------------------------------

TTextWriter::~TTextWriter() {
    // Drops what is still buffered; call Close for the last bytes to reach the file and for errors
    // to be reported.
    if (Fd >= 0) ::close(Fd);
}

bool TTextWriter::TryOpen(const std::string& path, TMode mode) {
    if (Fd >= 0) ::close(Fd);
    Path = path;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == TMode::Append ? O_APPEND : O_TRUNC);
    Fd = ::open(path.c_str(), flags, 0666);
    OpenErrno = Fd < 0 ? errno : 0;
    Buf.clear();
    Buf.reserve(BufferSize);
    return Fd >= 0;
}

void TTextWriter::Open(const std::string& path, TMode mode) {
    if (!TryOpen(path, mode))
        RaiseFileError(mode == TMode::Append ? "Cannot open file" : "Cannot create file", path,
                       OpenErrno);
}

void TTextWriter::Write(std::string_view bytes) {
    Buf.append(bytes);
    if (Buf.size() >= BufferSize) FlushBuffer();
}

void TTextWriter::WriteLine(std::string_view line) {
    Buf.append(line);
    Buf.append("\r\n");
    if (Buf.size() >= BufferSize) FlushBuffer();
}

void TTextWriter::FlushBuffer() {
    WriteAll(Fd, Buf.data(), Buf.size(), Path);
    Buf.clear();
}

void TTextWriter::Close() {
    if (Fd < 0) return;
    int fd = Fd;
    // Given up before writing, so that after an exception the destructor does not close the same
    // descriptor number again.
    Fd = -1;
    try {
        WriteAll(fd, Buf.data(), Buf.size(), Path);
    } catch (...) {
        ::close(fd);
        Buf.clear();
        throw;
    }
    Buf.clear();
    if (::close(fd) != 0 && errno != EINTR) RaiseFileError("Cannot write file", Path, errno);
}

std::string ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseFileError("Cannot open file", path, errno);
    std::string bytes;
    char buf[BufferSize / 4];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            RaiseFileError("Cannot read file", path, err);
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

TFileStamp FileStamp(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? StampOf(st) : TFileStamp{};
}

// --- atomic replacement --------------------------------------------------------------------

void RemoveStaleTemporaries(const std::string& path) {
    const std::string target = LinkTarget(path);
    const size_t slash = target.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
    DIR* dir = ::opendir(DirOf(target).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        // Only a suffix of digits alone marks a temporary: notes.txt.tmp4821 is removed,
        // notes.txt.tmp.bak stays.
        if (rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The bytes go into a temporary file beside the target, because rename() can replace a file in one
// step only within one file system. Until the rename the old contents stay untouched, and a
// failure up to then deletes the temporary.
TFileStamp WriteFileAtomic(const std::string& path, std::string_view bytes, bool sync) {
    const std::string target = LinkTarget(path);

    // Per thread: saves may run on a thread of their own.
    static thread_local std::minstd_rand rng{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + ".tmp" + std::to_string(rng() % 1000000);
        // O_EXCL fails when the name is taken, so another save's temporary is not overwritten.
        // Only that failure tries a new number; any other ends the loop.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) RaiseFileError("Cannot create file", path, errno);

    // The replacement is a new file, so it has to be given the old one's permissions and owner;
    // when there is no old file, the defaults stay.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        // Only root may give a file away; for anyone else the owner is already right.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    }

    struct stat written;
    try {
        WriteAll(fd, bytes.data(), bytes.size(), path);
        if (sync && ::fdatasync(fd) != 0) RaiseFileError("Cannot write file", path, errno);
        // Taken from the open file: the rename keeps its identity, size and time.
        if (::fstat(fd, &written) != 0) RaiseFileError("Cannot write file", path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        int err = errno;
        ::unlink(temp.c_str());
        RaiseFileError("Cannot write file", path, err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        RaiseFileError("Cannot create file", path, err);
    }
    if (sync) {
        // The rename itself is only durable once the directory is on disk.
        int dir = ::open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return StampOf(written);
}

} // namespace zo
