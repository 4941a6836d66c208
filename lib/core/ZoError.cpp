#include "ZoError.h"

#include "ZoOpen.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace zo {

EInOutError::EInOutError(std::string operation, std::string path, int err)
    : std::runtime_error(FileErrorText(operation, path, err)), Operation(std::move(operation)),
      Path(std::move(path)), Errno(err) {}

EInOutError::EInOutError(const std::string& text) : std::runtime_error(text) {}

std::string FileErrorText(const std::string& operation, const std::string& path, int err) {
    if (path.empty()) return operation + ": " + std::strerror(err);
    if (err == ENOSPC || err == EDQUOT) return "Disk full: " + path;
    if (err == ENXIO) return operation + " " + path + ": Not a regular file";
    if (err == EACCES && OwnedByAnotherInSharedFolder(path))
        return operation + " " + path + ": Owned by another user in a shared folder";
    return operation + " " + path + ": " + std::strerror(err);
}

void RaiseFileError(const char* operation, const std::string& path, int err) {
    throw EInOutError(operation, path, err);
}

} // namespace zo
