/*
 * Moves bytes between file descriptors and memory: a reader that cuts text into lines, a writer
 * that gathers output, and a read of a whole file. The reader keeps unread data in Buf between Pos
 * and End; ReadLine consumes it and calls Fill for the next block when the two meet. The writer
 * collects text in Buf and hands it to WriteAll once BufferSize is reached, and again on Sync and
 * Close. WriteAll carries on after short writes and interrupted calls, so its callers see either
 * everything written or an exception.
 */
#include "ZoText.h"

#include "ZoOpen.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace zo {

namespace {

constexpr size_t BufferSize = 256 * 1024;
constexpr char EofChar = 26;

} // namespace

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    WriteAll(fd, std::span<const std::string_view>(&bytes, 1), path);
}

void WriteAll(int fd, std::span<const std::string_view> pieces, const std::string& path) {
    // A batch of pieces per call: the notes file comes in two pieces a note.
    std::vector<iovec> batch;
    // writev takes at most IOV_MAX entries in one call, so longer lists go out in several batches.
    batch.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
    size_t next = 0;   // the first piece not in a batch yet
    size_t within = 0; // how much of that piece a short write left written
    while (next < pieces.size()) {
        batch.clear();
        for (size_t i = next; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
            const size_t skip = i == next ? within : 0;
            batch.push_back({const_cast<char*>(pieces[i].data()) + skip, pieces[i].size() - skip});
        }
        ssize_t n = ::writev(fd, batch.data(), int(batch.size()));
        if (n < 0) {
            // Nothing was written, so next and within still hold and the same batch is built
            // again.
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", path, errno);
        }
        // Steps past what was written. With pieces of 10, 5 and 20 bytes and n = 12, the first is
        // used up, done falls to 2, and within becomes 2 in the second. An empty piece has left =
        // 0 and is passed over even when done is 0, so the outer loop still ends.
        for (size_t done = size_t(n); next < pieces.size();) {
            const size_t left = pieces[next].size() - within;
            if (done < left) {
                within += done;
                break;
            }
            done -= left;
            within = 0;
            ++next;
        }
    }
}

// --- reading -------------------------------------------------------------------------------

void TTextReader::Open(const std::string& path) {
    Close();
    Path = path;
    Fd = OpenRegular(path, O_RDONLY);
    if (Fd < 0) RaiseFileError("Cannot open file", path, errno);
    DataAfterEnd = false;
    // Fill reads as many bytes as Buf is long, and OpenBytes may have left it short or empty.
    Buf.resize(BufferSize);
    Pos = End = 0;
    Eof = SkipLF = false;
}

void TTextReader::OpenBytes(std::string_view bytes) {
    Close();
    DataAfterEnd = false;
    // With no descriptor open, Fill returns false, so these bytes are all that ReadLine sees.
    Buf.assign(bytes);
    Pos = 0;
    End = Buf.size();
    Eof = SkipLF = false;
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

bool TTextReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        // Text without a final CR still counts as a line: "ab" at the end returns true once, then
        // false.
        if (Pos == End && !Fill()) return any;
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
            // Fill must run before Eof is set, or it would refuse to read. It may move End, so Pos
            // is set after it.
            DataAfterEnd = p + 1 < end || Fill();
            Eof = true;
            Pos = End;
            return any;
        }
        Pos = size_t(p - Buf.data()) + 1;
        if (Pos < End) {
            if (Buf[Pos] == '\n') ++Pos;
        } else {
            // The LF may be the first byte of the next block, so the next call looks for it there.
            SkipLF = true;
        }
        return true;
    }
}

// --- writing -------------------------------------------------------------------------------

TTextWriter::~TTextWriter() {
    // Text still buffered is dropped here; Close has to be called first to write it and to learn
    // of errors.
    if (Fd >= 0) ::close(Fd);
}

void TTextWriter::Open(const std::string& path, TMode mode) {
    if (Fd >= 0) ::close(Fd);
    Path = path;
    Buf.clear();
    // Created 0600, not narrowed afterwards: another user could open it in between and keep
    // reading. Whether others may read it is for its owner to decide.
    Fd = OpenRegular(path, O_WRONLY | O_CREAT | (mode == TMode::Append ? O_APPEND : O_TRUNC), 0600);
    if (Fd < 0)
        RaiseFileError(mode == TMode::Append ? "Cannot open file" : "Cannot create file", path,
                       errno);
    Buf.reserve(BufferSize);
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
    WriteAll(Fd, Buf, Path);
    Buf.clear();
}

void TTextWriter::Sync() {
    if (Fd < 0) return;
    FlushBuffer();
    if (::fdatasync(Fd) != 0) RaiseFileError("Cannot write file", Path, errno);
}

void TTextWriter::Close() {
    if (Fd < 0) return;
    int fd = Fd;
    // Cleared first, so that after a failure the destructor does not close the same descriptor
    // again.
    Fd = -1;
    try {
        WriteAll(fd, Buf, Path);
    } catch (...) {
        ::close(fd);
        Buf.clear();
        throw;
    }
    Buf.clear();
    if (::close(fd) != 0 && errno != EINTR) RaiseFileError("Cannot write file", Path, errno);
}

std::string ReadFileBytes(const std::string& path) {
    const int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0) RaiseFileError("Cannot open file", path, errno);
    std::string bytes;
    char buf[BufferSize / 4];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved because close may change errno.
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

} // namespace zo
