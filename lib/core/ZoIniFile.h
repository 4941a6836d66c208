// TIniFile: an INI file kept as its exact list of lines, so that a section can be handed out
// line by line (values may span lines) and one key can be changed with every other line left
// where it was. Section and key names compare after UpperNordic folding.
#pragma once

#include "ZoError.h"
#include "ZoLista.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace zo {

class TTextReader;

// At least 3 characters, the first "[", and a "]" somewhere after it.
bool IsSectionHeader(std::string_view line);

// The first header line of each section name, by its folded text: lets a caller read many
// sections in one pass over the file instead of one pass per section.
using TSectionIndex = std::unordered_map<std::string, const TListaRivi*>;

// A run of lines where they stand: from First up to End (not included; nullptr for the end of
// the list). A whole TLista is such a run, and so is a section of a file read in place.
struct TLineRun {
    const TListaRivi* First = nullptr;
    const TListaRivi* End = nullptr;

    TLineRun() = default;
    TLineRun(const TListaRivi* first, const TListaRivi* end) : First(first), End(end) {}
    // Implicit, so that what reads a section reads a TLista alike.
    TLineRun(const TLista& list) : First(list.First) {}
};

class TIniFile {
public:
    std::string FileName;
    TLista Lines;
    bool Modified = false;
    // The last Load stopped at a byte 26 with more of the file after it.
    bool DataAfterEnd = false;
    // How many of the lines the last Load read were not empty: counted as they are read, so
    // that a reader who must account for every line need not walk them all again.
    int NonEmptyLines = 0;

    // Sets FileName and loads the file; the result is Load's.
    bool Init(const std::string& fileName);
    // Reads the whole file into Lines. A missing file gives no lines and false (the object then
    // acts as for an empty file, which a Flush creates); any other failure to open or read it
    // raises EInOutError and leaves no lines.
    bool Load();
    // Lines as Load reads them, from `bytes` instead of the file.
    void LoadBytes(std::string_view bytes);
    // Copies the lines after the first header named `name` up to the next header into `list`
    // (emptied first); true when the section exists.
    bool ReadSection(std::string_view name, TLista& list);
    // ReadSection's result from an index built once with IndexSections; Lines must not change
    // in between.
    TSectionIndex IndexSections() const;
    bool ReadSection(const TSectionIndex& index, std::string_view name, TLista& list) const;
    // The same lines without copying them: valid while Lines is unchanged.
    bool FindSection(const TSectionIndex& index, std::string_view name, TLineRun& lines) const;
    // Writes Lines back, each ended by CR LF, when Modified. A file that cannot be created or
    // written raises EInOutError, and Modified stays set.
    void Flush();
    // Flush, then release Lines; a failed Flush raises and keeps them.
    void Done();

    // True when `key` exists in the first section named `section`; `value` gets its value or
    // `def`. Comment lines (";") are skipped.
    bool ReadString(std::string_view section, std::string_view key, const std::string& def,
                    std::string& value);
    // Sets `key` in `section`, adding the key or the section when missing, in the caller's
    // letter case; every other line stays as it was.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

private:
    void ReadLines(TTextReader& reader);
};

// The one INI object of the one-shot helpers below; their uses never overlap.
extern TIniFile SharedIni;

// One value of the file `fileName`, through SharedIni; raises as Load does.
bool ReadIniString(std::string_view section, std::string_view key, const std::string& def,
                   std::string& value, const std::string& fileName);
// Sets one value of the file `fileName` and writes the file back; raises as Load and Flush do.
void WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName);

} // namespace zo
