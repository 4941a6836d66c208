// What the command line asks for before any window exists: help, the version, and whether
// there is a display to show windows on at all.
#pragma once

#include "Version.h"

#include <optional>
#include <string>

// Answers --help and --version on standard output; the exit code when one was asked for.
std::optional<int> AnswerInfoOptions(int argc, char** argv);

// The notes file when none is given: the one beside the program when the user may write there
// (a copy run from its build or unpacked folder), otherwise vorlin.ini in the user's data
// folder, $XDG_DATA_HOME/vorlin or ~/.local/share/vorlin.
std::string DefaultNotesFile();
// The notes file to open: the argument (what Qt's own options left in argv[1], or null) as a
// settings path, or the default, whose missing folders in the data folder are made 0700.
// An argument "file:///..." is a local file's URL: its %XX escapes are the bytes of the path.
// EInOutError when the default's folders cannot be made.
std::string ChooseNotesFile(const char* argument);
// The argument that names the file at the absolute `path` exactly, in ASCII alone: its URL,
// every byte but letters, digits, "-._~" and "/" escaped as %XX.
std::string FileUrl(const std::string& path);

// In a Wayland session that also offers X11 (Xwayland), makes the program run on X11 unless
// the user chose a platform: a Wayland client can neither learn nor choose where its windows
// are, and every note is to come back where it was.
void PreferX11(int argc, char** argv);

// False, after saying so in one line on standard error, when no display can be reached:
// the toolkit would abort with a core dump instead.
bool DisplayReachable(int argc, char** argv);
