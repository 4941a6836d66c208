// What the benchmarks and startup.sh work on: notes as a user's file would hold them, files of
// a given size, scratch folders, and the notes loading's parsing without its windows.
#pragma once

#include "NotesFormat.h"
#include "ZoIniFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Note `number` (1-based) with five lines of everyday text and a place of its own on a
// 1280x1024 screen, so that no two notes are the same and none is off the screen.
TNoteRecord MakeNote(int number);
std::vector<TNoteRecord> MakeNotes(int count);
// Note `number` with about `bytes` of text in lines of 60-80 characters (a long note as typed,
// not one paragraph), in a window large enough to scroll and click in that stays on the screen.
TNoteRecord MakeLongNote(int number, std::size_t bytes);

// A notes file of whole notes, at least `size` bytes long.
std::string NotesFileOfSize(std::size_t size);

// A folder of its own under TMPDIR (or /tmp), removed with everything in it at the end.
class TScratchDir {
public:
    TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    ~TScratchDir();

    std::string File(const std::string& name) const { return Path + "/" + name; }

    std::string Path;
};

void WriteFile(const std::string& path, const std::string& bytes);

struct TFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The parsing of a note's placement as the note window does it, on a 1280x1024 screen: four
// comma-separated fields, each at most 8 characters that start like a number.
bool ParsePlacement(const std::string& text, TFrame& frame);

struct TParsedNote {
    TFrame Frame;
    bool Placed = false;
    std::string Text;
};

struct TParsedNotes {
    std::vector<TParsedNote> Notes;
    // Non-empty lines of the file that no note took in.
    int Unread = 0;
};

// A notes file read as a user of the INI reader would: reads it into `ini`, walks the numbered
// sections from "Note-1" until one is missing, takes each note's placement and text, counts
// what was left unread, and releases the lines.
TParsedNotes ParseAllNotes(zo::TIniFile& ini, const std::string& path);

// The same walk with ReadSection by name, which looks every section up from the first line:
// the cost of a caller that does not index the sections first.
TParsedNotes ParseAllNotesByName(zo::TIniFile& ini, const std::string& path);

} // namespace bench
