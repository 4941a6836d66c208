// How the core reports a failure: an EInOutError raised by the routine that failed, carrying
// what it tried (Operation, in the platform's words: "Cannot create file"), on which Path and
// the system's reason (Errno). Its text, what(), is the one the program shows. No routine of
// the core answers a failure with false or leaves it unsaid; a caller to whom a failure is
// an ordinary outcome (a settings file not made yet) catches it where it decides so. Only
// ZoOpen, the layer of system calls below them, answers as those calls do (-1 or an errno),
// to the routines that turn it into an EInOutError.
#pragma once

#include <stdexcept>
#include <string>

namespace zo {

class EInOutError : public std::runtime_error {
public:
    // A failed `operation` on `path`, with the errno that stopped it; the text is
    // FileErrorText's.
    EInOutError(std::string operation, std::string path, int err);
    // A failure the program words itself (no system reason behind it).
    explicit EInOutError(const std::string& text);

    std::string Operation;
    std::string Path;
    int Errno = 0;
};

// The error text for a failed operation on `path`: ENOSPC becomes "Disk full", ENXIO (the
// library's reason for anything that is no regular file) "Not a regular file", everything else
// names the operation ("Cannot create file %s") and the system's reason. Without a path, the
// operation and the reason.
std::string FileErrorText(const std::string& operation, const std::string& path, int err);
// Raises EInOutError for that failure.
[[noreturn]] void RaiseFileError(const char* operation, const std::string& path, int err);

} // namespace zo
