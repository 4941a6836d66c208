// The user's own folder for the program's data, by the freedesktop rule.
#pragma once

#include <string>

// $XDG_DATA_HOME/vorlin, else ~/.local/share/vorlin; it need not exist.
std::string DataFolder();
// Makes each missing folder of the absolute `dir`, private from the start; folders that are
// there are left as they are. EInOutError when one cannot be made.
void MakePrivateDirs(const std::string& dir);
