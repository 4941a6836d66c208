#include "NotesFormat.h"

#include "ZoFiles.h"
#include "ZoIniFile.h"
#include "ZoStr.h"
#include "ZoUtf8.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char Mark = '\x1B';
constexpr std::string_view CRLF = "\r\n";

bool Holds(std::string_view text, char c) {
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// NOTE: find_first_of with a set of bytes looks for the set at every byte of the line, one
// memchr call each: a byte at a time is a search of its own.
bool NeedsMark(std::string_view line) {
    return zo::IsSectionHeader(line) || Holds(line, '\r') || Holds(line, '\x1A') ||
           (!line.empty() && line[0] == Mark);
}

// Lower-case digits are refused, since AppendMarked writes only upper-case ones.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Calls `line` for every line of `text` split at CR LF (a lone CR stays in its line).
template <class F> void ForEachLine(std::string_view text, F&& line) {
    // "a" CR LF "b" gives two lines; text that ends in CR LF gives an empty last line, and empty
    // text gives one empty line.
    size_t start = 0;
    for (size_t p; (p = text.find(CRLF, start)) != std::string_view::npos; start = p + 2)
        line(text.substr(start, p - start));
    line(text.substr(start));
}

// The key line: the first line of a section that starts with "Text"; End when there is none.
const zo::TListaRivi* KeyLine(const zo::TLineRun& lines) {
    const zo::TListaRivi* node = lines.First;
    while (node != lines.End && node->Text.compare(0, 4, "Text") != 0) node = node->Next;
    return node;
}

void AppendMarked(std::string& out, std::string_view line) {
    if (!NeedsMark(line)) {
        out += line;
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    // A line "[x]" becomes ESC "[x]"; within a marked line a CR becomes ESC "0D".
    out += Mark;
    for (char c : line) {
        if (c == '\r' || c == '\x1A' || c == Mark) {
            out += Mark;
            out += hex[(unsigned char)c >> 4];
            out += hex[(unsigned char)c & 15];
        } else {
            out += c;
        }
    }
}

void AppendUnmarked(std::string& out, std::string_view line) {
    if (line.empty() || line[0] != Mark) {
        out += line;
        return;
    }
    // Starts behind the leading mark. ESC "1A" becomes byte 1 * 16 + 10 = 26; an ESC without two
    // hex digits after it stays as it is.
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == Mark && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
            HexValue(line[i + 2]) >= 0) {
            out += char(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
            i += 2;
        } else {
            out += line[i];
        }
    }
}

// `bytes` as the text-file rules are to read them: without a byte-order mark, and the LFs of
// a file without a CR turned into the CRs that end lines. `copy` holds them when they changed.
std::string_view AsCrLines(std::string_view bytes, std::string& copy) {
    if (bytes.starts_with(zo::Utf8Bom)) bytes.remove_prefix(zo::Utf8Bom.size());
    const std::string_view read = bytes.substr(0, bytes.find('\x1A'));
    if (read.find('\r') != std::string_view::npos || read.find('\n') == std::string_view::npos)
        return bytes;
    copy.assign(bytes);
    std::replace(copy.begin(), copy.end(), '\n', '\r');
    return copy;
}

} // namespace

std::string ArchivePath(const std::string& notesFile) {
    const size_t nameStart = notesFile.rfind(zo::PathDelim) + 1; // 0 when there is no folder
    const std::string_view name = std::string_view(notesFile).substr(nameStart);
    // The dot of a hidden name (".muistilaput") starts no extension.
    std::string log = name.find('.', 1) == std::string_view::npos ? std::string(name) + ".log"
                                                                  : zo::ChangeExt(name, "log");
    if (log == name) log += ".log";
    // Too long a name loses part of itself, not the extension that says what it is.
    constexpr std::string_view Ext = ".log";
    return notesFile.substr(0, nameStart) +
           zo::NameBeside(std::string_view(log).substr(0, log.size() - Ext.size()), Ext);
}

std::string NoteSectionName(int number) {
    return "Note-" + std::to_string(number);
}

std::string MarkLine(std::string_view line) {
    std::string out;
    AppendMarked(out, line);
    return out;
}

std::string UnmarkLine(std::string_view line) {
    std::string out;
    AppendUnmarked(out, line);
    return out;
}

std::string NoteSectionHead(int number, std::string_view placement) {
    std::string head = "[Note-";
    head += std::to_string(number);
    head += "]\r\nText=";
    head += placement;
    head += CRLF;
    return head;
}

void AppendNoteLines(std::string& file, std::string_view text) {
    ForEachLine(text, [&](std::string_view line) {
        AppendMarked(file, line);
        file += CRLF;
    });
    file += CRLF;
}

void AppendNoteLinesFromLf(std::string& file, std::string_view text) {
    file.reserve(file.size() + text.size() + size_t(std::count(text.begin(), text.end(), '\n')) +
                 4);
    // Usually no line holds a byte that needs its line marked: then only the lines that look
    // like a section's header do, which their first byte tells.
    const bool anyMarks = Holds(text, '\r') || Holds(text, '\x1A') || Holds(text, Mark);
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = text.substr(start, end - start);
        if (anyMarks || zo::IsSectionHeader(line))
            AppendMarked(file, line);
        else
            file += line;
        file += CRLF;
        if (lf == std::string_view::npos) break;
        start = end + 1;
    }
    file += CRLF;
}

void AppendNoteSection(std::string& file, int number, std::string_view placement,
                       std::string_view text) {
    file += NoteSectionHead(number, placement);
    AppendNoteLines(file, text);
}

std::string BuildNotesFile(const std::vector<TNoteRecord>& notes) {
    std::string file;
    int number = 0;
    // Numbers run from 1 without gaps, because ReadNotesFile stops at the first one missing.
    for (const TNoteRecord& note : notes)
        AppendNoteSection(file, ++number, note.Placement, note.Text);
    return file;
}

int ReadLineCount(const zo::TLineRun& lines) {
    int count = 0;
    for (const zo::TListaRivi* node = KeyLine(lines); node != lines.End; node = node->Next)
        count += !node->Text.empty();
    return count;
}

std::string NoteTextFromSection(const zo::TLineRun& lines,
                                const std::function<bool(const std::string&)>& setPlacement) {
    const zo::TListaRivi* node = KeyLine(lines);
    std::string text;
    if (node != lines.End) {
        const std::string& key = node->Text;
        const size_t eq = key.find('=');
        // A key line without "=" is offered whole as the placement, so that a refused one still
        // keeps all its text.
        const std::string value = eq == std::string::npos ? key : key.substr(eq + 1);
        // Sized once: a note's text grown line by line would be moved several times.
        size_t size = value.size() + 2;
        for (const zo::TListaRivi* n = node->Next; n != lines.End; n = n->Next)
            size += n->Text.size() + 2;
        text.reserve(size);
        if (!setPlacement(value)) (text = value) += CRLF;
        for (node = node->Next; node != lines.End; node = node->Next) {
            AppendUnmarked(text, node->Text);
            text += CRLF;
        }
    }
    // Drops the blank line that ends the section, and with it any blank lines at the end of the
    // note itself: "a" CR LF CR LF becomes "a".
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, CRLF) == 0)
        text.resize(text.size() - 2);
    return text;
}

TNotesFileContents ReadNotesFile(std::string_view bytes) {
    zo::TIniFile ini;
    std::string copy;
    ini.LoadBytes(AsCrLines(bytes, copy));
    TNotesFileContents contents;
    int unread = ini.NonEmptyLines + (ini.DataAfterEnd ? 1 : 0);
    // Each section is read where it stands in the file's lines, not copied out.
    zo::TLineRun section;
    const zo::TSectionIndex sections = ini.IndexSections();
    for (int i = 1; ini.FindSection(sections, NoteSectionName(i), section); ++i) {
        unread -= 1 + ReadLineCount(section);
        TNoteRecord& note = contents.Notes.emplace_back();
        note.Text = NoteTextFromSection(section, [&note](const std::string& value) {
            int numbers[4];
            if (!zo::ReadPlacement(value, numbers)) return false;
            note.Placement = value;
            return true;
        });
        // Note by note: a file edited elsewhere may hold notes of either kind.
        if (!zo::IsUtf8(note.Text)) {
            note.Text = zo::Cp1252ToUtf8(note.Text);
            contents.Recoded = true;
        }
    }
    contents.Complete = unread == 0;
    return contents;
}
