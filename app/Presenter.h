// What the user is told about the notes and their files: every such text is worded here, and
// shown in a box once what it tells of has happened, never from inside a save.
#pragma once

#include "FileNews.h"

#include <QString>
#include <string>

// The text of `news` for the user.
QString Worded(const TFileNews& news);
// Shows `news` in a box, an error's when the notes are not saved, if it has anything to tell.
void Present(const TFileNews& news);
// Shows `text` in a warning's box, the program's own or the library's.
void PresentWarning(const QString& text);
// The same once the event loop runs: a box before the windows would hold up the start.
void PresentWarningLater(const QString& text);

// The program's last save failed (`failed`, worded) and the notes went to the rescue file.
QString RescuedWords(const QString& failed, const std::string& rescue);
// The last save failed (`failed`) and so did the rescue file (`reason`): how to keep the notes.
std::string SavedNowhereWords(const QString& failed, const std::string& reason);
// Of the `total` notes of the notes file, only the first `opened` are in windows.
QString NotAllOpenedWords(const std::string& path, size_t total, size_t opened);
