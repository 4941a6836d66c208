#include "RescueFile.h"

#include "DataFolder.h"
#include "ZoFiles.h"
#include "ZoOpen.h"
#include "ZoText.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".<date>-<time>.<pid>", which follows the notes file's name (shortened where the whole would
// be too long): two programs, or two rescues, never pick the same name at once, and the name
// says when the notes were saved.
std::string RescueTail() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32];
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    return std::string(".") + when + "." + std::to_string(::getpid());
}

// The data folder, open, once it is a folder of this user's alone.
zo::TFd OpenPrivateFolder(const std::string& dir) {
    MakePrivateDirs(dir);
    zo::TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) zo::RaiseFileError("Cannot open directory", dir, errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) zo::RaiseFileError("Cannot open directory", dir, errno);
    // Someone else's folder at that name is no place for the notes.
    if (st.st_uid != ::geteuid()) zo::RaiseFileError("Cannot open directory", dir, EPERM);
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0700) != 0)
        zo::RaiseFileError("Cannot open directory", dir, errno);
    return fd;
}

} // namespace

std::string WriteRescueFile(const std::string& notesPath, std::string_view bytes) {
    const std::string dir = DataFolder();
    const zo::TFd folder = OpenPrivateFolder(dir);
    const std::string notesName = notesPath.substr(notesPath.rfind('/') + 1);
    const std::string base = notesName.empty() ? std::string("muistilaput") : notesName;
    const std::string tail = RescueTail();
    std::string name = zo::NameBeside(base, tail);
    zo::TFd file;
    for (int n = 1;; ++n) {
        file.Reset(::openat(folder.Get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() >= 0 || errno != EEXIST) break;
        name = zo::NameBeside(base, tail + "." + std::to_string(n));
    }
    const std::string path = dir + "/" + name;
    if (file.Get() < 0) zo::RaiseFileError("Cannot create file", path, errno);
    try {
        zo::WriteAll(file.Get(), bytes, path);
        if (::fsync(file.Get()) != 0) zo::RaiseFileError("Cannot write file", path, errno);
    } catch (const zo::EInOutError&) {
        // Half the notes would look like all of them.
        ::unlinkat(folder.Get(), name.c_str(), 0);
        throw;
    }
    // The new name must reach the disk too.
    ::fsync(folder.Get());
    return path;
}
