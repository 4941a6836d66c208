// The last resort for notes that neither the notes file nor the file beside it could take: a
// new file in the user's own data folder, where saving hardly ever fails.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to a new file in DataFolder(), named after `notesPath` with the date, the time
// and the process, on disk before it returns; returns its path. The folder is made private
// (0700) and the file is readable by the user alone; a link planted at either is never
// followed. EInOutError when it cannot be written.
std::string WriteRescueFile(const std::string& notesPath, std::string_view bytes);
