#include "ZoFiles.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace zo {

namespace {

std::string ReadProgramPath() {
#ifdef __linux__
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0) {
        path.resize(size_t(n));
        return path;
    }
#endif
    // With an empty path DefaultDir becomes the current directory and the ini name just ".ini".
    return {};
}

bool IsHiddenName(std::string_view name) {
    while (name.size() > 1 && name.back() == PathDelim) name.remove_suffix(1);
    size_t slash = name.rfind(PathDelim);
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return !last.empty() && last[0] == '.' && last != "." && last != "..";
}

bool IsAbsolutePath(std::string_view name) {
#ifdef _WIN32
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return true;
#endif
    return !name.empty() && name[0] == PathDelim;
}

} // namespace

// Positions count from 1, so that 0 can mean not found: the last "." in "a.b" is at 2. Callers use
// the result directly as the length up to and including the match.
size_t FindLast(std::string_view sub, std::string_view s) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string ExtractDirPart(std::string_view path) {
    const char delim[] = {PathDelim, '\0'};
    size_t p = FindLast(delim, path);
    if (p == 0) return std::string(".") + PathDelim;
    while (p > 1 && path[p - 2] == PathDelim) --p;
    // Repeated delimiters at the end are reduced to one: "/a//x" gives "/a/".
    return std::string(path.substr(0, p));
}

std::string ExtractBaseName(std::string_view path) {
    const char delim[] = {PathDelim, '\0'};
    std::string_view name = path.substr(FindLast(delim, path));
    size_t q = FindLast(".", name);
    return std::string(q != 0 ? name.substr(0, q - 1) : name);
}

std::string ChangeExt(std::string_view name, std::string_view ext) {
    size_t q = FindLast(".", name);
    std::string result(q > 0 ? name.substr(0, q - 1) : name);
    if (ext.empty()) return result;
    if (ext[0] != '.') result += '.';
    return result.append(ext);
}

bool FileExistsPlain(const std::string& name) {
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExistsPlain(const std::string& name) {
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           !IsHiddenName(name);
}

const std::string& ProgramPath() {
    static const std::string path = ReadProgramPath();
    return path;
}

std::string DefaultDir() {
    return ExtractDirPart(ProgramPath());
}

// The order of the tests decides. For a program /opt/app/prog, an empty name gives
// /opt/app/prog.ini, an existing file is taken as it stands, and a directory gets prog.ini inside
// it. If nothing of that name exists, ".cfg" gives /opt/app/prog.cfg and "x.ini" gives
// /opt/app/x.ini.
std::string ResolveConfigPath(const std::string& name) {
    const std::string ownIni = ExtractBaseName(ProgramPath()) + ".ini";
    if (name.empty()) return DefaultDir() + ownIni;
    if (FileExistsPlain(name)) return name;
    if (DirExistsPlain(name) || name.back() == PathDelim) return name + PathDelim + ownIni;
    if (name[0] == '.') return DefaultDir() + ExtractBaseName(ProgramPath()) + name;
    // A full path glued to the program's directory could never be written.
    if (IsAbsolutePath(name)) return name;
    return DefaultDir() + name;
}

// NOTE: other units' start-up code reads DefaultIniFile (the base form's placement file), and
// C++ leaves the order of start-up across files open; init_priority runs this one first.
__attribute__((init_priority(1000))) const std::string DefaultIniFile = ResolveConfigPath("");

std::string NameBeside(std::string_view name, std::string_view suffix, size_t reserve) {
    if (name.size() + suffix.size() + reserve <= NAME_MAX)
        return std::string(name) + std::string(suffix);
    // FNV-1a: the same on every machine and in every build, which the lock's name needs.
    uint64_t hash = 14695981039346656037u;
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
    static constexpr char Digits[] = "0123456789abcdef";
    std::string mark = "~";
    for (int shift = 60; shift >= 0; shift -= 4) mark += Digits[(hash >> shift) & 15];
    const size_t room =
        NAME_MAX - std::min<size_t>(NAME_MAX, mark.size() + suffix.size() + reserve);
    size_t cut = std::min(room, name.size());
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut)) + mark + std::string(suffix);
}

std::string PathBeside(std::string_view path, std::string_view suffix, size_t reserve) {
    const size_t nameStart = path.rfind(PathDelim) + 1; // 0 when there is no folder
    return std::string(path.substr(0, nameStart)) +
           NameBeside(path.substr(nameStart), suffix, reserve);
}

} // namespace zo
