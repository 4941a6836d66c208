// Paths and default file names: how a program finds its settings file from an empty or
// partial name, relative to its own directory and base name. Positions are 1-based.
#pragma once

#include <string>
#include <string_view>

namespace zo {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// Position of the last occurrence of `sub` in `s`, 0 when there is none.
size_t FindLast(std::string_view sub, std::string_view s);
// The directory part of `path` ending in one separator, or "." plus a separator when there is
// none; a run of separators before the file name collapses to its first.
std::string ExtractDirPart(std::string_view path);
// The file name of `path` without directory and without its last extension.
std::string ExtractBaseName(std::string_view path);
// `name` cut at its last dot (anywhere in the path) and given the extension `ext`
// ("log" and ".log" alike); an empty `ext` only removes the extension.
std::string ChangeExt(std::string_view name, std::string_view ext);
// An existing entry that is not a directory (hidden ones count).
bool FileExistsPlain(const std::string& name);
// An existing directory that is not hidden (its last name begins with a dot).
bool DirExistsPlain(const std::string& name);

// The running program's own file, as the operating system reports it; empty where it reports
// none (no /proc), which leaves the default names in the working folder. Not an error: it is
// read before main runs, where nothing could report one.
const std::string& ProgramPath();
std::string DefaultDir();
// Full path of a settings or notes file for a name given on the command line: empty gives
// the program's directory, base name and ".ini"; an existing file stays as it is; a directory
// gets the program's base name and ".ini"; ".ext" is an extension for the program's base name;
// an absolute path stays as it is; anything else is taken relative to the program's directory.
std::string ResolveConfigPath(const std::string& name);

// ResolveConfigPath(""), fixed before main's body runs.
extern const std::string DefaultIniFile;

// The folder entry for `name` followed by `suffix`, with `reserve` bytes left for what the
// caller appends: name and suffix as they are where that fits in NAME_MAX; otherwise the name
// is cut (never inside a UTF-8 character) and followed by "~" and a hash of the whole name,
// so that the same name always gives the same entry and two long names that begin alike give
// two.
std::string NameBeside(std::string_view name, std::string_view suffix, size_t reserve = 0);
// The same for the last name of `path`, in its folder.
std::string PathBeside(std::string_view path, std::string_view suffix, size_t reserve = 0);

} // namespace zo
