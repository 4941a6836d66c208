/*
 * Finds the program's data folder from the environment, with the account's home folder as the
 * fallback, and creates a path level by level.
 */
#include "DataFolder.h"

#include "ZoText.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

} // namespace

std::string DataFolder() {
    // A relative $XDG_DATA_HOME does not count.
    const char* data = std::getenv("XDG_DATA_HOME");
    return (data != nullptr && data[0] == '/' ? std::string(data) : HomeDir() + "/.local/share") +
           "/vorlin";
}

void MakePrivateDirs(const std::string& dir) {
    // The search skips the leading slash: "/home/a/b" tries "/home", "/home/a" and, with end at
    // npos, the whole path.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            zo::RaiseFileError("Cannot create directory", part, errno);
        if (end == std::string::npos) return;
    }
}
