// Feeds arbitrary bytes to the notes file's reader and to the INI reader and key writer, the
// way the program meets a damaged or hand-edited notes file, and aborts when one of the
// properties the program relies on breaks:
//  - the lines are the ones the text-file rules give, also across the reader's buffer end;
//  - Load then Flush writes back exactly the lines, each + CR LF;
//  - the indexed ReadSection gives what the plain one gives;
//  - the notes read from the file's bytes are the notes read from its lines in place, once a
//    byte-order mark is skipped and the LFs of a file without a CR end its lines; each text in
//    UTF-8, read as Windows-1252 where it was not;
//  - the notes as the program loads them, saved and loaded again, come back the same (the
//    saved file read whole), and so does any text (without trailing line breaks) saved as a
//    note;
//  - WriteString changes or adds only its key line, and ReadString then finds the value, also
//    after the file has been written and read again.
// The files live in memory (a private folder in /dev/shm) and are opened by path, as the
// program opens its files, so no input waits for a disk.
#include "NotesFormat.h"
#include "ZoIniFile.h"
#include "ZoStr.h"
#include "ZoText.h"
#include "ZoUtf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// TTextReader's buffer size: a line across it must read as any other.
constexpr size_t ReadBuffer = 256 * 1024;
constexpr std::string_view CRLF = "\r\n";
// What a note window's placement reads as when the file's was refused.
const std::string DefaultPlacement = "231,253,187,160";

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_notes: broken: %s\n", what);
    std::abort();
}

const std::string& MemFolder() {
    static const std::string folder = [] {
        std::string name = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/fuzz_notes.XXXXXX";
        Check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
        return name;
    }();
    return folder;
}

class TMemFile {
public:
    explicit TMemFile(const char* name)
        : Path(MemFolder() + "/" + name),
          Fd(::open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        Check(Fd >= 0, "open");
    }
    TMemFile(const TMemFile&) = delete;
    TMemFile& operator=(const TMemFile&) = delete;
    ~TMemFile() {
        ::close(Fd);
        ::unlink(Path.c_str());
        ::rmdir(MemFolder().c_str()); // once the last file is gone
    }

    void Put(std::string_view bytes) const {
        Check(::ftruncate(Fd, 0) == 0, "ftruncate");
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::pwrite(Fd, bytes.data() + done, bytes.size() - done, off_t(done));
            Check(n > 0, "pwrite");
            done += size_t(n);
        }
    }

    std::string Get() const {
        struct stat st;
        Check(::fstat(Fd, &st) == 0, "fstat");
        std::string bytes(size_t(st.st_size), '\0');
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::pread(Fd, bytes.data() + done, bytes.size() - done, off_t(done));
            Check(n > 0, "pread");
            done += size_t(n);
        }
        return bytes;
    }

    std::string Path;
    int Fd;
};

// The text-file rules written out plainly, as an independent reading to compare with.
Lines RuleLines(std::string_view bytes) {
    Lines lines;
    std::string line;
    bool any = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A') break;
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
            any = false;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            continue;
        }
        line += c;
        any = true;
    }
    if (any) lines.push_back(line);
    return lines;
}

// The bytes as the notes file's reader is to read them by the text-file rules: no byte-order
// mark, and in a file without a CR up to its end, a CR for each LF.
std::string AsTheNotesReaderSees(std::string_view input) {
    std::string bytes(input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input);
    const size_t end = std::min(bytes.find('\x1A'), bytes.size());
    if (bytes.find('\r') < end) return bytes;
    for (size_t i = 0; i < end; ++i)
        if (bytes[i] == '\n') bytes[i] = '\r';
    return bytes;
}

Lines LinesOf(const zo::TLista& list) {
    Lines lines;
    for (const zo::TListaRivi* node = list.First; node != nullptr; node = node->Next)
        lines.push_back(node->Text);
    Check(lines.size() == size_t(list.Count), "TLista's Count matches its nodes");
    return lines;
}

Lines RunLines(const zo::TLineRun& run) {
    Lines lines;
    for (const zo::TListaRivi* node = run.First; node != run.End; node = node->Next)
        lines.push_back(node->Text);
    return lines;
}

std::string WithCrLf(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes.append(line).append(CRLF);
    return bytes;
}

bool HasLineBreakOrEof(std::string_view s) {
    return s.find_first_of("\r\x1A") != std::string_view::npos;
}

// As the note window's SetPlacement decides: four fields that each start like a number.
bool Acceptable(const std::string& value) {
    for (int k = 1; k <= 4; ++k) {
        const std::string field = zo::GetField(value, ',', k).substr(0, 8);
        if (!zo::IsNumberStart(field)) return false;
        (void)zo::StrToIntLoose(field);
    }
    return true;
}

std::string TrimTrailingLineBreaks(std::string text) {
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, CRLF) == 0)
        text.resize(text.size() - 2);
    return text;
}

// Every note as LoadAllNotes finds it; the sections read in place and both ReadSection forms
// must agree on each section.
std::vector<TNoteRecord> LoadNotes(zo::TIniFile& ini) {
    std::vector<TNoteRecord> notes;
    const zo::TSectionIndex index = ini.IndexSections();
    zo::TLista indexed, plain;
    for (int i = 1;; ++i) {
        const std::string name = NoteSectionName(i);
        const bool found = ini.ReadSection(index, name, indexed);
        Check(found == ini.ReadSection(name, plain), "indexed and plain ReadSection agree");
        if (!found) break;
        Check(LinesOf(indexed) == LinesOf(plain), "indexed and plain sections hold the same");
        zo::TLineRun section;
        Check(ini.FindSection(index, name, section), "a section ReadSection finds is found");
        Check(RunLines(section) == LinesOf(plain), "a section read in place holds the same");
        std::string placement = DefaultPlacement;
        std::string text = NoteTextFromSection(section, [&](const std::string& value) {
            if (!Acceptable(value)) return false;
            placement = value;
            return true;
        });
        notes.push_back({placement, text});
    }
    return notes;
}

void CheckNotesComeBack(const std::vector<TNoteRecord>& notes, const TMemFile& file) {
    file.Put(BuildNotesFile(notes));
    Check(ReadNotesFile(file.Get()).Complete, "a saved notes file is read whole");
    zo::TIniFile ini;
    Check(ini.Init(file.Path), "the saved notes open");
    const std::vector<TNoteRecord> back = LoadNotes(ini);
    Check(back.size() == notes.size(), "every saved note, and no other, comes back");
    for (size_t i = 0; i < notes.size(); ++i) {
        Check(back[i].Placement == notes[i].Placement, "a saved placement comes back");
        Check(back[i].Text == notes[i].Text, "a saved text comes back");
    }
}

// Lines whose first byte CR falls on the reader's last buffer byte, so that its LF (if any)
// is the first byte of the next read.
void CheckAcrossBufferEnd(std::string_view input, const TMemFile& file) {
    const size_t cr = input.find('\r');
    const size_t pad = ReadBuffer - 1 - (cr == std::string_view::npos ? 0 : cr % ReadBuffer);
    std::string bytes(pad, 'p');
    bytes.append(input);
    file.Put(bytes);

    Lines expected = RuleLines(input);
    if (expected.empty()) expected.emplace_back();
    expected.front().insert(0, pad, 'p');

    zo::TTextReader reader;
    reader.Open(file.Path); // raises, and so fails the run, when it cannot
    std::string line;
    for (const std::string& want : expected) {
        Check(reader.ReadLine(line), "a line across the buffer end is read");
        Check(line == want, "a line across the buffer end is whole");
    }
    Check(!reader.ReadLine(line), "nothing after the last line");
}

// Section, key and value for WriteString, taken from the file so that the fuzzer steers them:
// the last header's name, the key of the last key line, the first line as the value.
struct TKeyWrite {
    std::string Section = "Note-1";
    std::string Key = "Text";
    std::string Value;
};

TKeyWrite KeyWriteFrom(const Lines& lines) {
    TKeyWrite w;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (zo::IsSectionHeader(*it)) {
            w.Section = it->substr(1, it->find(']', 1) - 1);
            break;
        }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (size_t eq = it->find('='); eq != std::string::npos && eq > 0) {
            w.Key = it->substr(0, eq);
            break;
        }
    if (!lines.empty()) w.Value = lines.front().substr(0, 200);
    return w;
}

bool IsKeyLineOf(std::string_view line, std::string_view key) {
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && eq > 0 &&
           zo::EqualsFolded(line.substr(0, eq), zo::UpperNordic(key));
}

bool StartsFolded(std::string_view line, std::string_view folded) {
    return line.size() >= folded.size() && zo::EqualsFolded(line.substr(0, folded.size()), folded);
}

// WriteString on the loaded file, then Flush and a fresh load: the file as written must hold
// every line + CR LF and read back as the same lines.
void CheckWriteString(zo::TIniFile& ini, const TMemFile& out) {
    const Lines before = LinesOf(ini.Lines);
    const TKeyWrite w = KeyWriteFrom(before);
    ini.WriteString(w.Section, w.Key, w.Value);
    Check(ini.Modified, "WriteString marks the file modified");
    const Lines after = LinesOf(ini.Lines);
    const std::string keyLine = w.Key + "=" + w.Value;
    const std::string header = zo::UpperNordic("[" + w.Section + "]");

    // Only the key line changes or comes in, with a header (and a blank line) for a new section.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const Lines gone(before.begin() + long(head), before.end() - long(tail));
    const Lines came(after.begin() + long(head), after.end() - long(tail));
    const bool sameKey = gone.size() == 1 && IsKeyLineOf(gone[0], w.Key);
    const bool changed = (gone.empty() || sameKey) && came.size() == 1 && came[0] == keyLine;
    const bool unchanged = gone.empty() && came.empty();
    bool newSection = false;
    if (gone.empty() && came.size() >= 2 && came.size() <= 3) {
        const std::string added[] = {"", "[" + w.Section + "]", keyLine};
        newSection = std::equal(came.begin(), came.end(), added + 3 - came.size()) &&
                     head + came.size() == after.size();
    }
    Check(changed || unchanged || newSection, "WriteString leaves every other line alone");

    // The writer takes the first header that starts with the name; a key there is replaced,
    // never added a second time.
    const auto section = std::find_if(before.begin(), before.end(), [&](const std::string& line) {
        return StartsFolded(line, header);
    });
    if (section != before.end()) {
        const auto end = std::find_if(section + 1, before.end(), [](const std::string& line) {
            return zo::IsSectionHeader(line);
        });
        const bool hadKey = std::any_of(
            section + 1, end, [&](const std::string& line) { return IsKeyLineOf(line, w.Key); });
        Check(!hadKey || sameKey || unchanged, "WriteString replaces a key, never adds another");
    }

    // The reader looks for a header equal to the name, the writer for one starting with it:
    // a longer header such as "[Win] x" found first is written into but never read from.
    const bool readable = w.Key[0] != ';' && w.Key[0] != '[' &&
                          (section == before.end() || zo::EqualsFolded(*section, header));
    std::string got;
    if (readable)
        Check(ini.ReadString(w.Section, w.Key, "", got) && got == w.Value,
              "ReadString finds what WriteString wrote");

    ini.FileName = out.Path;
    ini.Flush();
    Check(!ini.Modified, "Flush clears Modified");
    Check(out.Get() == WithCrLf(after), "Flush writes every line + CR LF");
    if (HasLineBreakOrEof(w.Section) || HasLineBreakOrEof(w.Key) || HasLineBreakOrEof(w.Value))
        return;
    zo::TIniFile again;
    Check(again.Init(out.Path), "the written file opens");
    Check(LinesOf(again.Lines) == after, "the written lines read back the same");
    if (readable)
        Check(again.ReadString(w.Section, w.Key, "", got) && got == w.Value,
              "ReadString finds the written value in the written file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TMemFile in("in"), out("out"), notes("notes");
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    in.Put(input);
    zo::TIniFile ini;
    Check(ini.Init(in.Path), "the file opens");
    Check(LinesOf(ini.Lines) == RuleLines(input), "Load gives the lines the text-file rules give");
    const Lines lines = LinesOf(ini.Lines);
    Check(ini.NonEmptyLines == std::count_if(lines.begin(), lines.end(),
                                             [](const std::string& l) { return !l.empty(); }),
          "Load counts the non-empty lines it read");

    // What the program loads, it must save so that the next start loads the same; and any text
    // typed into a note must survive a save and a load.
    const std::string seen = AsTheNotesReaderSees(input);
    zo::TIniFile seenIni;
    if (seen != input) seenIni.LoadBytes(seen);
    std::vector<TNoteRecord> loaded = LoadNotes(seen != input ? seenIni : ini);
    // The program reads its notes from the file's bytes: the same notes as read in place.
    const TNotesFileContents read = ReadNotesFile(input);
    Check(read.Notes.size() == loaded.size(), "the notes read from bytes are the notes");
    bool recoded = false;
    for (size_t i = 0; i < loaded.size(); ++i) {
        std::string& text = loaded[i].Text;
        if (!zo::IsUtf8(text)) {
            text = zo::Cp1252ToUtf8(text);
            recoded = true;
        }
        Check(zo::IsUtf8(text), "a note's text is read as UTF-8");
        Check(read.Notes[i].Text == text, "a note read from bytes has its text");
        const std::string& placement = read.Notes[i].Placement;
        Check((placement.empty() ? DefaultPlacement : placement) == loaded[i].Placement,
              "a note read from bytes has its placement");
    }
    Check(read.Recoded == recoded, "a file is recoded when one of its notes is");
    loaded.push_back({"-1234,5,187,160", TrimTrailingLineBreaks(std::string(input))});
    CheckNotesComeBack(loaded, notes);

    CheckWriteString(ini, out);

    // A line across the read buffer's end costs a quarter-megabyte file: one input in eight.
    if (size > 0 && data[0] % 8 == 0) CheckAcrossBufferEnd(input, notes);
    return 0;
}
