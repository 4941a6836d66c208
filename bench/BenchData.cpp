/*
 * Makes repeatable note data for the benchmarks and reads notes files back without any windows.
 * Text and placement follow from the note's number, so two runs work on the same bytes.
 * NotesFileOfSize turns such notes into file contents, and WriteFile puts contents on disk,
 * typically in a TScratchDir. Both parsers share the walk in ParseNotes and differ only in the two
 * callbacks they hand it, one that prepares and one that finds a numbered section.
 */
#include "BenchData.h"

#include "ZoStr.h"
#include "ZoText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {

namespace {

const char* const Words[] = {"osta",      "maitoa",     "soita",    "huomenna", "kokous",
                             "kello",     "tarjous",    "laskut",   "eräpäivä", "muista",
                             "salasana",  "lähetä",     "posti",    "kirjasto", "palauta",
                             "hammaslää", "neuvottelu", "projekti", "varaus",   "kahvi"};
constexpr int WordCount = int(sizeof Words / sizeof Words[0]);

// About 40 bytes of words, different for every note and line.
std::string NoteLine(int number, int line) {
    std::string text = std::to_string(number) + "." + std::to_string(line) + " ";
    unsigned seed = unsigned(number) * 2654435761u + unsigned(line) * 40503u;
    while (text.size() < 36) {
        // Unsigned arithmetic wraps, so the overflow here is well defined. The word is picked from
        // bit 16 up because the low bits of such a generator repeat after few steps.
        seed = seed * 1103515245u + 12345u;
        text += Words[(seed >> 16) % WordCount];
        text += ' ';
    }
    // The text ends in a space here, since the number prefix and each word add one.
    text.pop_back();
    return text;
}

} // namespace

TNoteRecord MakeNote(int number) {
    // Left is 10 to 1089 and top 10 to 849, so a 187x160 window ends at 1276 and 1009 at most.
    // Note 1 lands at 47,63.
    const int left = 10 + (number * 37) % 1080;
    const int top = 10 + (number * 53) % 840;
    TNoteRecord note;
    note.Placement = std::to_string(left) + "," + std::to_string(top) + ",187,160";
    for (int line = 1; line <= 5; ++line) {
        if (line > 1) note.Text += "\r\n";
        note.Text += NoteLine(number, line);
    }
    return note;
}

TNoteRecord MakeLongNote(int number, std::size_t bytes) {
    TNoteRecord note;
    note.Placement = std::to_string(10 + (number * 37) % 780) + "," +
                     std::to_string(10 + (number * 53) % 600) + ",480,400";
    // The last line starts below `bytes` and adds under 100 bytes, so the text never outgrows this
    // reserve.
    note.Text.reserve(bytes + 100);
    unsigned seed = unsigned(number) * 2654435761u;
    for (int line = 1; note.Text.size() < bytes; ++line) {
        if (line > 1) note.Text += "\r\n";
        // The line's target length is 60 to 80 bytes, counted after the line break; the word that
        // reaches it is still written whole.
        const std::size_t end = note.Text.size() + 60 + (seed >> 16) % 21;
        note.Text += std::to_string(line) + ".";
        while (note.Text.size() < end) {
            seed = seed * 1103515245u + 12345u;
            note.Text += ' ';
            note.Text += Words[(seed >> 16) % WordCount];
        }
    }
    return note;
}

std::vector<TNoteRecord> MakeNotes(int count) {
    std::vector<TNoteRecord> notes;
    notes.reserve(size_t(count));
    for (int n = 1; n <= count; ++n) notes.push_back(MakeNote(n));
    return notes;
}

std::string NotesFileOfSize(std::size_t size) {
    // A note is some 250 bytes: guess the count, then correct it by the bytes it gave.
    std::size_t count = std::max<std::size_t>(1, size / 250);
    for (;;) {
        std::string bytes = BuildNotesFile(MakeNotes(int(count)));
        if (bytes.size() >= size) return bytes;
        // The file was too short, so the scaled count is no smaller than the old one, and the 1
        // added makes it grow each round. If 4000 notes gave 960000 of 1000000 bytes, 4167 are
        // tried next.
        count = count * size / bytes.size() + 1;
    }
}

TScratchDir::TScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorlin-bench-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so `pattern` holds the path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder in " + pattern);
    Path = pattern;
}

TScratchDir::~TScratchDir() {
    // With an error code remove_all reports a failed removal instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    zo::WriteFileAtomic(path, bytes, false);
}

bool ParsePlacement(const std::string& text, TFrame& frame) {
    std::string fields[4];
    for (int k = 0; k < 4; ++k) {
        fields[k] = zo::GetField(text, ',', k + 1).substr(0, 8);
        if (!zo::IsNumberStart(fields[k])) return false;
    }
    // Reached only when all four fields passed, so a refused text leaves `frame` untouched.
    frame.Left = zo::StrToIntLoose(fields[0]);
    frame.Top = zo::StrToIntLoose(fields[1]);
    frame.Width = zo::StrToIntLoose(fields[2]);
    frame.Height = zo::StrToIntLoose(fields[3]);
    // A left of -1231 becomes 1049, while -1000 itself stays.
    if (frame.Left < -1000) frame.Left += 1280 + 1000;
    if (frame.Top < -1000) frame.Top += 1024 + 1000;
    return true;
}

namespace {

// `readNext` is given the file's lines once they are read (to prepare its look-ups), and
// answers how many notes there can be at most; then it finds the sections one by one.
template <class Prepare, class ReadNext>
TParsedNotes ParseNotes(zo::TIniFile& ini, const std::string& path, Prepare&& prepare,
                        ReadNext&& readNext) {
    TParsedNotes parsed;
    ini.Init(path);
    parsed.Unread = ini.NonEmptyLines;
    // The program puts the notes in windows; growing a vector would cost what it does not.
    parsed.Notes.reserve(prepare());
    zo::TLineRun section;
    // The first missing number ends the walk: with sections 1, 2 and 4, the lines of 4 stay
    // counted in Unread.
    for (int i = 1; readNext(i, section); ++i) {
        // The 1 is the section's header line.
        parsed.Unread -= 1 + ReadLineCount(section);
        TParsedNote note;
        note.Text = NoteTextFromSection(section, [&note](const std::string& value) {
            return note.Placed = ParsePlacement(value, note.Frame);
        });
        parsed.Notes.push_back(std::move(note));
    }
    ini.Done();
    return parsed;
}

} // namespace

TParsedNotes ParseAllNotes(zo::TIniFile& ini, const std::string& path) {
    zo::TSectionIndex sections;
    return ParseNotes(
        ini, path,
        [&] {
            // Filled after Init has read the lines, then used by every look-up below. Its size is
            // an upper bound, as sections that are not notes may count too.
            sections = ini.IndexSections();
            return sections.size();
        },
        [&](int number, zo::TLineRun& section) {
            return ini.FindSection(sections, NoteSectionName(number), section);
        });
}

TParsedNotes ParseAllNotesByName(zo::TIniFile& ini, const std::string& path) {
    zo::TLista list;
    return ParseNotes(
        ini, path, [] { return std::size_t(0); },
        [&ini, &list](int number, zo::TLineRun& section) {
            // `list` is declared outside the lambda, so it outlives the call while ParseNotes
            // works on the section; the next call reads into it again.
            const bool found = ini.ReadSection(NoteSectionName(number), list);
            section = list;
            return found;
        });
}

} // namespace bench
