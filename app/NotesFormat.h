// The notes file's format, free of windows so that it can be checked byte by byte.
//
// Each note is one section, in the order of the notes:
//   [Note-<n>] CR LF  Text=<placement> CR LF  <the note's lines, each + CR LF>  CR LF
// The format has no escapes of its own, so a note line that the reader would misread is
// written marked: it starts with ESC (byte 27), and each CR, byte 26 and ESC in it is written
// as ESC plus two hex digits. That applies to lines of section-header form ("[ ] osta maitoa"),
// lines with a byte 26 or a lone CR, and lines that themselves start with ESC, so a file
// without such text is written exactly as it always was.
#pragma once

#include "ZoIniFile.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TNoteRecord {
    std::string Placement; // as GetPlacement gives it
    std::string Text;      // the note's text, lines separated by CR LF; read, it is UTF-8
};

// A notes file as read: its notes in order, and whether they hold all of it.
struct TNotesFileContents {
    // A note whose placement was no placement has an empty one; the value starts its text.
    std::vector<TNoteRecord> Notes;
    // No line was left unread and nothing followed a byte 26 that ended the file.
    bool Complete = true;
    // A note's text was not UTF-8 and was read as Windows-1252: saved, the file's bytes change.
    bool Recoded = false;
};

// The notes of a notes file from its bytes: the sections "Note-1", "Note-2" ... up to the first
// number missing, read by the text-file and INI rules. Besides, as other tools write it: a
// UTF-8 byte-order mark at the start is skipped, and in a file without a single CR (up to a
// byte 26 that ends it) each LF ends a line. A note's text that is not UTF-8 is read as
// Windows-1252.
TNotesFileContents ReadNotesFile(std::string_view bytes);

// "Note-" and the number.
std::string NoteSectionName(int number);
// The whole notes file for these notes; empty for none.
std::string BuildNotesFile(const std::vector<TNoteRecord>& notes);
// Appends the section of note `number` (from 1) to `file`: BuildNotesFile one note at a time.
// It is the section's head and then its lines:
void AppendNoteSection(std::string& file, int number, std::string_view placement,
                       std::string_view text);
// The header of note `number`'s section and its key line.
std::string NoteSectionHead(int number, std::string_view placement);
// Appends a note's text, lines separated by CR LF, as the lines of its section: each marked
// where the reader would misread it, each ending in CR LF, and the empty line that ends the
// section.
void AppendNoteLines(std::string& file, std::string_view text);
// The same for a note's text with its lines separated by LF alone, as a window holds them.
void AppendNoteLinesFromLf(std::string& file, std::string_view text);

// The archive log of the notes file `notesFile`: its name with the extension "log", in its own
// folder (a dot in a folder's name is no extension); the name plus ".log" where that would be
// the notes file itself.
std::string ArchivePath(const std::string& notesFile);

std::string MarkLine(std::string_view line);
std::string UnmarkLine(std::string_view line);

// How many non-empty lines of a section the note's text is made of (the key line and the lines
// after it); lines before the key line are not read.
int ReadLineCount(const zo::TLineRun& lines);

// The text of a note from its section's lines. The key line ("Text..." ) gives the placement,
// which `setPlacement` applies; a value it refuses is kept as the note's first line. Trailing
// line breaks are dropped.
std::string NoteTextFromSection(const zo::TLineRun& lines,
                                const std::function<bool(const std::string&)>& setPlacement);
