/*
 * Loads an INI file as a list of lines, looks up sections and keys in it, changes single values
 * and writes the list back. Init and LoadBytes fill Lines through ReadLines; WriteString edits
 * Lines and sets Modified, and the disk sees nothing until Flush or Done. Look-ups fold the wanted
 * name once and compare lines with it as they walk, or use an index that IndexSections built
 * beforehand. ReadIniString and WriteIniString run the whole sequence of Init, one access and Done
 * on SharedIni.
 */
#include "ZoIniFile.h"

#include "ZoStr.h"
#include "ZoText.h"

#include <cerrno>

namespace zo {

TIniFile SharedIni;

namespace {

// Position (1-based) of the first "=" when it stands at position 2 or later, otherwise 0.
size_t KeyEnd(std::string_view line) {
    // In "ab=c=d" the first "=" is at index 2, so the result is 3: the key is the 2 characters
    // before it and the value "c=d" starts at index 3. Blanks are not trimmed, so "ab =c" has the
    // key "ab " and does not match "ab".
    size_t p = line.find('=');
    return p == std::string_view::npos || p == 0 ? 0 : p + 1;
}

bool IsKeyLine(std::string_view line, std::string_view foldedKey) {
    size_t eq = KeyEnd(line);
    return eq != 0 && EqualsFolded(line.substr(0, eq - 1), foldedKey);
}

bool StartsFolded(std::string_view line, std::string_view folded) {
    return line.size() >= folded.size() && EqualsFolded(line.substr(0, folded.size()), folded);
}

// A section's header line as the look-ups compare it: folded, in brackets.
std::string FoldedHeader(std::string_view section) {
    return "[" + UpperNordic(section) + "]";
}

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    return line.append(value);
}

} // namespace

bool IsSectionHeader(std::string_view line) {
    return line.size() >= 3 && line[0] == '[' && line.find(']', 1) != std::string_view::npos;
}

// Drops the old lines without a Flush: unsaved changes are lost unless Flush or Done ran first.
bool TIniFile::Init(const std::string& fileName) {
    FileName = fileName;
    Lines.Done();
    return Load();
}

bool TIniFile::Load() {
    Lines.Done();
    Modified = false;
    // Reset here too, since a failed open leaves before ReadLines can set it.
    DataAfterEnd = false;
    NonEmptyLines = 0;
    TTextReader reader;
    try {
        reader.Open(FileName);
    } catch (const EInOutError&) {
        // NOTE: one more try: on some network file systems an open fails for a moment while
        // another program renames a new version over the file.
        try {
            reader.Open(FileName);
        } catch (const EInOutError& error) {
            if (error.Errno == ENOENT) return false;
            throw;
        }
    }
    try {
        ReadLines(reader);
    } catch (const EInOutError&) {
        // A partial list would pass for a shorter file, so the lines read so far and their count
        // both go.
        Lines.Done();
        NonEmptyLines = 0;
        throw;
    }
    return true;
}

void TIniFile::LoadBytes(std::string_view bytes) {
    Lines.Done();
    Modified = false;
    NonEmptyLines = 0;
    TTextReader reader;
    reader.OpenBytes(bytes);
    ReadLines(reader);
}

void TIniFile::ReadLines(TTextReader& reader) {
    std::string line;
    while (reader.ReadLine(line)) {
        NonEmptyLines += !line.empty();
        Lines.Add(line);
    }
    DataAfterEnd = reader.DataAfterEnd;
}

bool TIniFile::ReadSection(std::string_view name, TLista& list) {
    list.Done();
    const std::string key = FoldedHeader(name);
    bool found = false;
    // Walks with the list's own cursor, so Current moves while Index keeps its old number. The
    // indexed overload uses a local pointer instead and can be const.
    for (Lines.Current = Lines.First; Lines.Current != nullptr;
         Lines.Current = Lines.Current->Next) {
        const std::string& line = Lines.Current->Text;
        if (!found) {
            found = EqualsFolded(line, key);
            continue;
        }
        // Any line that passes IsSectionHeader ends the section, even a value line such as "[1]
        // text".
        if (IsSectionHeader(line)) break;
        list.Add(line);
    }
    return found;
}

TSectionIndex TIniFile::IndexSections() const {
    TSectionIndex index;
    // Room for a section of every three lines (header, key, blank line) at the start: growing
    // the table would move every entry again and again on a file of many thousand sections.
    index.reserve(std::size_t(Lines.Count / 3 + 1));
    // Where two headers fold alike, try_emplace keeps the first, the same one the unindexed
    // ReadSection finds.
    for (const TListaRivi* node = Lines.First; node != nullptr; node = node->Next) {
        const std::string& line = node->Text;
        // Every line that ReadSection could match: "[" + name + "]" as a whole line.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            index.try_emplace(UpperNordic(line), node);
    }
    return index;
}

bool TIniFile::ReadSection(const TSectionIndex& index, std::string_view name, TLista& list) const {
    list.Done();
    TLineRun lines;
    if (!FindSection(index, name, lines)) return false;
    for (const TListaRivi* node = lines.First; node != lines.End; node = node->Next)
        list.Add(node->Text);
    return true;
}

bool TIniFile::FindSection(const TSectionIndex& index, std::string_view name,
                           TLineRun& lines) const {
    const auto found = index.find(FoldedHeader(name));
    if (found == index.end()) return false;
    const TListaRivi* end = found->second->Next;
    while (end != nullptr && !IsSectionHeader(end->Text)) end = end->Next;
    // A header directly followed by another gives First equal to End, and a header on the last
    // line gives two null pointers. Both are empty runs of a section that exists, so the result is
    // still true.
    lines = TLineRun(found->second->Next, end);
    return true;
}

void TIniFile::Flush() {
    if (!Modified) return;
    TTextWriter writer;
    writer.Open(FileName, TTextWriter::TMode::Rewrite);
    for (TListaRivi* node = Lines.First; node != nullptr; node = node->Next)
        writer.WriteLine(node->Text);
    writer.Close();
    Modified = false;
}

void TIniFile::Done() {
    Flush();
    Lines.Done();
}

bool TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def,
                          std::string& value) {
    const std::string header = FoldedHeader(section);
    const std::string ukey = UpperNordic(key);
    bool inSection = false;
    for (const TListaRivi* node = Lines.First; node != nullptr; node = node->Next) {
        const std::string& line = node->Text;
        if (line.empty() || line[0] == ';') continue;
        if (!inSection) {
            inSection = EqualsFolded(line, header);
            continue;
        }
        // The search ends with the first matching section: a key that stands only in a later
        // section of the same name yields `def`.
        if (IsSectionHeader(line)) break;
        if (IsKeyLine(line, ukey)) {
            value = line.substr(KeyEnd(line));
            return true;
        }
    }
    value = def;
    return false;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string header = FoldedHeader(section);
    const std::string ukey = UpperNordic(key);
    bool inSection = false;
    bool stop = false;
    // Without a Current, the first Next(1) lands on the first line instead of skipping it.
    Lines.Current = nullptr;
    while (!stop && Lines.Next(1) != nullptr) {
        const std::string& line = Lines.Current->Text;
        if (inSection) {
            if (IsSectionHeader(line)) {
                stop = true;
                inSection = false;
            } else if (IsKeyLine(line, ukey)) {
                stop = true;
            }
        } else if (StartsFolded(line, header)) {
            inSection = true;
        }
    }

    // Steps back over the blank lines that end a section, so a new key joins its last line.
    auto backOverBlankLines = [this] {
        while (Lines.Current != Lines.First && Lines.Current->Prev->Text.empty()) Lines.Prev(1);
    };

    // The two flags tell how the walk ended. Both set: Current is the key's line. Only stop:
    // Current is the header after the section. Only inSection: the section runs to the end of the
    // list. Neither: there is no such section.
    if (inSection && stop) {
        Lines.Current->Text = KeyLine(key, value);
    } else if (stop) {
        // With "[A]", "x=1", "", "[B]" the cursor goes from "[B]" to the blank line, and the new
        // key is inserted between "x=1" and that blank line.
        backOverBlankLines();
        Lines.Insert(KeyLine(key, value));
    } else if (inSection) {
        // The edits below work from the cursor, so it is put on the last line with its matching
        // position number.
        Lines.Current = Lines.Last;
        Lines.Index = Lines.Count;
        if (!Lines.Current->Text.empty()) {
            Lines.Add(KeyLine(key, value));
        } else {
            backOverBlankLines();
            Lines.Insert(KeyLine(key, value));
        }
    } else {
        // A blank line sets the new section apart, unless the list is empty or already ends with
        // one.
        if (Lines.Last != nullptr && !Lines.Last->Text.empty()) Lines.Add("");
        Lines.Add("[" + std::string(section) + "]");
        Lines.Add(KeyLine(key, value));
    }
    Modified = true;
}

bool ReadIniString(std::string_view section, std::string_view key, const std::string& def,
                   std::string& value, const std::string& fileName) {
    // The result of Init can be ignored: a missing file leaves no lines, so the look-up gives
    // `def`, and Done writes nothing because Modified is false.
    SharedIni.Init(fileName);
    bool found = SharedIni.ReadString(section, key, def, value);
    SharedIni.Done();
    return found;
}

void WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName) {
    // If Init raises, the write is never reached and the file stays untouched.
    SharedIni.Init(fileName);
    SharedIni.WriteString(section, key, value);
    SharedIni.Done();
}

} // namespace zo
