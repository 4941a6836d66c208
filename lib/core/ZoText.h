// Text files as the library sees them: 8-bit lines ended by CR LF.
//
// Reading ends a line at CR and drops an LF directly after it; a lone LF stays in the line;
// byte 26 ends the file. Writing ends every line with CR LF. Both work through large buffers.
// Failures raise EInOutError (ZoError.h).
//
// Every routine here opens only regular files, without waiting on a FIFO or a device, and
// follows a symbolic link in a sticky folder that everyone may write only when the link is the
// user's own or the folder owner's (ZoOpen.h); a refused link fails as the kernel's own rule
// does, with EACCES. What the library creates is created 0600.
#pragma once

#include "ZoError.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zo {

// Writes all of `bytes` to `fd`; a failure raises "Cannot write file" naming `path`.
void WriteAll(int fd, std::string_view bytes, const std::string& path);
// The same for bytes in pieces, written one after another.
void WriteAll(int fd, std::span<const std::string_view> pieces, const std::string& path);

class TTextReader {
public:
    TTextReader() = default;
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;
    ~TTextReader() { Close(); }

    // Raises "Cannot open file %s" when the file cannot be opened for reading (missing,
    // unreadable, a refused link, no regular file); its Errno is EISDIR for a directory, ENXIO
    // for a FIFO, a device or a socket.
    void Open(const std::string& path);
    // Reads `bytes` as the whole file, by the same rules.
    void OpenBytes(std::string_view bytes);
    // The next line without its line end; false at the end of the file.
    // A read error raises EInOutError.
    bool ReadLine(std::string& line);
    void Close();

    // The file went on after the byte 26 that ended it: what follows was not read.
    bool DataAfterEnd = false;

private:
    bool Fill();

    int Fd = -1;
    std::string Path;
    std::string Buf;
    size_t Pos = 0;
    size_t End = 0;
    bool Eof = false;    // nothing more to read (end of data or byte 26 seen)
    bool SkipLF = false; // the previous line ended with CR at the end of a buffer
};

class TTextWriter {
public:
    enum class TMode { Rewrite, Append };

    TTextWriter() = default;
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;
    ~TTextWriter();

    // Raises "Cannot create file %s" (or "Cannot open file %s" for appending) when the file
    // cannot be created or opened, with the reasons TTextReader gives. A file it creates is
    // created 0600.
    void Open(const std::string& path, TMode mode);
    void Write(std::string_view bytes);
    void WriteLine(std::string_view line);
    // Writes out what is buffered and flushes the file's data to disk; raises "Cannot write
    // file" when either fails. A file just created is durable only once its folder is flushed
    // too, as WriteFileAtomic does with the folder it writes in.
    void Sync();
    // Writes out what is buffered and closes; raises EInOutError when the data did not fit.
    void Close();

private:
    void FlushBuffer();

    int Fd = -1;
    std::string Path;
    std::string Buf;
};

// The whole file as it is on disk; raises EInOutError when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// One version of a file on disk: whatever replaces or rewrites the file, from this program or
// another one, leaves it with another stamp, its modification time put back or not. The
// change time, which no program can set, moves in ticks of the kernel's clock: a rewrite of
// the same size within the tick of the last one, its modification time put back, goes unseen.
struct TFileStamp {
    bool Exists = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;

    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file `path` names (links followed as above); an absent file's when it
// cannot be examined.
TFileStamp FileStamp(const std::string& path);

// Removes the temporary files that WriteFileAtomic leaves beside `path` when the process is
// killed in the middle of a save. Only for the one process that saves to `path`. Best effort:
// what cannot be removed stays, and nothing ever reads it.
void RemoveStaleTemporaries(const std::string& path);

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the
// old file or the new one: written to a temporary file beside it, flushed to disk when `sync`,
// renamed over it. The file keeps its mode and group (and, for root, its owner); a new file is
// 0600; a symbolic link stays a link and its target is replaced; something that is no regular
// file is never replaced. Where a replace cannot keep the file as it was (another user's file,
// or a group the user cannot give) or cannot be made (no temporary file may be created in the
// folder), the file is rewritten in place instead, which is not safe from a crash. Raises
// EInOutError naming the file; the old file is then untouched, short of a failure midway
// through a rewrite in place. Returns the stamp of the file written.
TFileStamp WriteFileAtomic(const std::string& path, std::string_view bytes, bool sync = true);
// The same for bytes in pieces, written one after another, so that a file made of parts kept
// apart need not be put together first.
TFileStamp WriteFileAtomic(const std::string& path, std::span<const std::string_view> pieces,
                           bool sync = true);

} // namespace zo
