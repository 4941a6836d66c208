/*
 * Exercises TIniFile, ReadIniString and WriteIniString on real files in a temporary directory. A
 * test puts bytes on disk, loads, reads or edits them, and then compares the lines in memory or
 * the bytes written back. LinesOf turns the linked lines into a vector, and CrLf builds the bytes
 * a list of lines should give. WriteIniString keeps its lines in the global SharedIni, so one test
 * follows a failed write into the next read.
 */
#include "ZoIniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace zo;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The rows of LinesAcrossReadBuffers are laid out around this size. It has to equal the loader's
// own buffer size, or they would test merely long lines and no longer a line end split between two
// reads.
constexpr size_t ReadChunk = 256 * 1024;
// Kept out of the literals because a hex escape takes every hex digit that follows: "\x1Acd" would
// not be this byte and then "cd".
const std::string Sub(1, '\x1A'); // ends the file wherever it stands

// End is the first node after the run and is not read, so an empty run, where First equals End,
// gives no texts. A whole list can be passed as well as a run found by FindSection.
Texts LinesOf(const TLineRun& run) {
    Texts texts;
    for (const TListaRivi* node = run.First; node != run.End; node = node->Next)
        texts.push_back(node->Text);
    return texts;
}

// The last line gets its CR LF too, as in a file written by TIniFile: {"a", "b"} gives
// "a\r\nb\r\n", and no lines give an empty string.
std::string CrLf(const Texts& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Each test gets a new, empty directory. File is only a name in it until Put or a write creates
// it, and the tests for a missing file rely on that.
class IniTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, and Dir
        // may take it only after the call.
        char pattern[] = "/tmp/zoini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        File = Dir + "/notes.ini";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Replaces what an earlier row left in the file. The stream is a temporary, so it is flushed
    // and closed by the end of the statement, before the test loads the file.
    void Put(const std::string& bytes) const { std::ofstream(File, std::ios::binary) << bytes; }
    // A missing file gives an empty string, just like an empty one; tests that must tell them
    // apart ask fs::exists.
    std::string Get() const {
        std::ifstream in(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string Dir;
    std::string File;
};

TEST(IsSectionHeader, NeedsABracketFirstAndAClosingOneLater) {
    // The closing bracket need not be last, and the name may be missing: "[]x" is a header
    // although "[]" is not.
    const std::pair<const char*, bool> cases[] = {
        {"[]", false}, {"[]x", true}, {"[ab", false}, {"x[a]", false}, {"[abc] x", true},
        {"[a]", true}, {"", false},   {"a]", false},  {" [a]", false}, {"[a=]b", true},
    };
    for (auto [line, expected] : cases) EXPECT_EQ(IsSectionHeader(line), expected) << line;
}

// --- loading and writing back ----------------------------------------------------------------

using IniRoundTripTest = IniTest;

TEST_F(IniRoundTripTest, LinesEndAtCrAndComeBackWithCrLf) {
    struct Case {
        const char* name;
        std::string bytes;
        Texts lines;
        std::string written;
    };
    // A CR ends a line and takes an LF right after it along; any other LF is text. So "a\r\r\nb"
    // is "a", an empty line and "b". The end byte drops itself and all that follows: text before
    // it on its line is kept as a line, but right after a line end it adds none.
    const Case cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"blank lines", "\r\n\r\n", {"", ""}, "\r\n\r\n"},
        {"cr alone", "a\rb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"cr cr lf", "a\r\r\nb\r\n", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"no line end at the end", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"lf alone stays in the line", "a\nb\r\nc", {"a\nb", "c"}, "a\nb\r\nc\r\n"},
        {"lf before crlf", "a\n\r\n", {"a\n"}, "a\n\r\n"},
        {"eof byte in a line", "a\r\nb" + Sub + "c\r\nd\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"eof byte after a line end", "ab\r\n" + Sub + "cd\r\n", {"ab"}, "ab\r\n"},
        {"eof byte first", Sub + "ab\r\n", {}, ""},
        {"empty", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        TIniFile ini;
        ini.FileName = File;
        EXPECT_TRUE(ini.Load());
        EXPECT_EQ(LinesOf(ini.Lines), c.lines);
        // Blank lines are in the list but not in this count: "\r\n\r\n" gives two lines and a
        // count of 0.
        EXPECT_EQ(ini.NonEmptyLines,
                  std::count_if(c.lines.begin(), c.lines.end(),
                                [](const std::string& l) { return !l.empty(); }));
        // Nothing was edited, so the flag is set by hand to make Flush write the lines. Flush must
        // clear it once they are saved.
        ini.Modified = true;
        ini.Flush();
        EXPECT_FALSE(ini.Modified);
        EXPECT_EQ(Get(), c.written);
    }
}

TEST_F(IniRoundTripTest, LinesAcrossReadBuffers) {
    // The CR of the first line is the last byte of the first read buffer.
    const std::string head(ReadChunk - 1, 'h');
    struct Case {
        const char* name;
        std::string bytes;
        Texts lines;
    };
    // head has 262143 bytes, so its CR is byte 262144, the last of the first buffer. The loader
    // has to remember that CR into the next read: an LF there still belongs to it, while another
    // CR ends an empty line. An end byte in the first buffer must also keep the later buffers from
    // adding lines.
    const Case cases[] = {
        {"cr then lf in the next buffer", head + "\r\nnext\r\n", {head, "next"}},
        {"cr then text in the next buffer", head + "\rnext\r\n", {head, "next"}},
        {"cr then crlf in the next buffer", head + "\r\r\nnext\r\n", {head, "", "next"}},
        {"file ends after the cr", head + "\r", {head}},
        {"line longer than a buffer",
         std::string(ReadChunk + 1000, 'x') + "\r\ntail",
         {std::string(ReadChunk + 1000, 'x'), "tail"}},
        {"eof byte in the second buffer", head + "ab" + Sub + "\r\n", {head + "ab"}},
        {"eof byte before a full buffer",
         "ab" + Sub + std::string(ReadChunk, 'y') + "\r\nz\r\n",
         {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        TIniFile ini;
        ini.FileName = File;
        EXPECT_TRUE(ini.Load());
        EXPECT_TRUE(LinesOf(ini.Lines) == c.lines); // no dump of a quarter megabyte
        ini.Modified = true;
        ini.Flush();
        EXPECT_TRUE(Get() == CrLf(c.lines));
    }
}

TEST_F(IniRoundTripTest, MissingFileGivesNoLinesAndIsCreatedOnWrite) {
    const std::string directory = Dir + "/sub";
    fs::create_directory(directory);
    // A file not made yet is an empty one; anything else that cannot be read is an error.
    const std::pair<std::string, int> cases[] = {{File, 0}, {directory, EISDIR}};
    for (const auto& [name, err] : cases) {
        SCOPED_TRACE(name);
        TIniFile ini;
        ini.FileName = name;
        // Load has to empty the list even when it returns false or throws; otherwise the lines of
        // an earlier file would pass for those of this one.
        ini.Lines.Add("stale");
        try {
            EXPECT_FALSE(ini.Load());
            // Reached only when Load did not throw, which is right for the missing file alone. The
            // directory must end up in the catch block with EISDIR.
            EXPECT_EQ(err, 0) << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Operation, "Cannot open file");
            EXPECT_EQ(e.Path, name);
            EXPECT_EQ(e.Errno, err);
        }
        EXPECT_EQ(ini.Lines.Count, 0);
        EXPECT_EQ(ini.Lines.First, nullptr);
    }

    TIniFile ini;
    // Init reports whether the file was there, and its absence is no error. The file is made when
    // Done saves the edit, so the second Init on the same object returns true.
    EXPECT_FALSE(ini.Init(File));
    ini.WriteString("S", "k", "v");
    ini.Done();
    EXPECT_EQ(Get(), "[S]\r\nk=v\r\n");
    EXPECT_TRUE(ini.Init(File));
}

TEST_F(IniRoundTripTest, FileThatCannotBeCreatedStaysModified) {
    const std::string path = Dir + "/missing/notes.ini";
    TIniFile ini;
    // The missing directory goes unnoticed here and while the key is set; only Done, which has to
    // create the file, throws.
    ini.Init(path);
    ini.WriteString("S", "k", "v");
    try {
        ini.Done();
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Operation, "Cannot create file");
        EXPECT_EQ(e.Path, path);
        EXPECT_EQ(e.Errno, ENOENT);
    }
    // The failed save must not lose the edit: the flag and both lines are still there after the
    // exception.
    EXPECT_TRUE(ini.Modified);
    EXPECT_EQ(LinesOf(ini.Lines), (Texts{"[S]", "k=v"}));
    EXPECT_FALSE(fs::exists(Dir + "/missing"));
    EXPECT_THROW(WriteIniString("S", "k", "v", path), EInOutError);
}

TEST_F(IniRoundTripTest, ReadingNeverWritesTheFileBack) {
    // Written back, the bare CRs and the missing last line end would all become CR LF.
    const std::string bytes = "[Win]\rA=1\nB\r\n[Other]\r\nB=2"; // would change if written
    Put(bytes);
    // The second entry is the modification time. Only whole seconds are compared below, so it is
    // set far back: with a fresh time, a write within the same second would not show.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), old, 0), 0);

    // A write that could not be saved must not be carried over into the next file read.
    EXPECT_THROW(WriteIniString("S", "k", "v", Dir + "/missing/x.ini"), EInOutError);
    // Without unsaved lines left in SharedIni, the read that follows would prove nothing about
    // dropping them.
    ASSERT_TRUE(SharedIni.Modified);

    std::string value;
    EXPECT_TRUE(ReadIniString("Other", "B", "", value, File));
    EXPECT_EQ(value, "2");

    TIniFile ini;
    ini.Init(File);
    ini.ReadString("Win", "A", "", value);
    TLista section;
    ini.ReadSection("Other", section);
    // Done is where an edited file would be saved; after reads alone it must leave the file as it
    // is.
    ini.Done();

    struct stat st;
    ASSERT_EQ(::stat(File.c_str(), &st), 0);
    // The time would give away even a write of the same bytes.
    EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
    EXPECT_EQ(Get(), bytes);
}

// --- sections --------------------------------------------------------------------------------

using ReadSectionTest = IniTest;

TEST_F(ReadSectionTest, CopiesTheFirstSectionUpToTheNextHeader) {
    // Note-1 runs up to "[]x", which counts as a header, while "[ab" lacks the closing bracket and
    // stays text. "d=4" must not turn up: names are compared without regard to letter case and the
    // first match wins, so the second header, [NOTE-1], is not reached.
    Put(CrLf({"[Other]", "x=1", "[note-1]", ";comment", "a=1", "", "plain text", "[ab", "b=2",
              "[]x", "c=3", "[NOTE-1]", "d=4", "[Lone] ", "e=5", "[P\xC3\xA4iv\xC3\xA4]", "f=6",
              "[Empty]"}));
    TIniFile ini;
    ini.Init(File);

    struct Case {
        const char* name;
        bool found;
        Texts lines;
    };
    // One list for all, so each call must drop what the previous one left there.
    const Case cases[] = {
        {"Note-1", true, {";comment", "a=1", "", "plain text", "[ab", "b=2"}},
        {"Other", true, {"x=1"}},
        {"Lone", false, {}}, // the header line has a trailing space
        {"Empty", true, {}},
        {"Missing", false, {}},
        {"P\xC3\x84IV\xC3\x84", true, {"f=6"}}, // PÄIVÄ finds [Päivä] in UTF-8
        {"P\xC3\xA5iv\xC3\xA5", false, {}},     // Påivå does not
    };
    TLista list;
    list.Add("stale");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A section that is not found must leave the list empty, just like one without lines; only
        // the result tells Missing from Empty.
        EXPECT_EQ(ini.ReadSection(c.name, list), c.found);
        EXPECT_EQ(LinesOf(list), c.lines);
        EXPECT_EQ(list.Count, int(c.lines.size()));
    }
    // Reading through an index built in one pass gives the same sections, copied or in place.
    const TSectionIndex index = ini.IndexSections();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("indexed ") + c.name);
        EXPECT_EQ(ini.ReadSection(index, c.name, list), c.found);
        EXPECT_EQ(LinesOf(list), c.lines);
        // FindSection marks a stretch of the lines ini already holds instead of copying them, so
        // ini has to keep those lines while the run is in use. After a miss the run is not looked
        // at.
        TLineRun run;
        EXPECT_EQ(ini.FindSection(index, c.name, run), c.found);
        if (c.found) {
            EXPECT_EQ(LinesOf(run), c.lines);
        }
    }
    ini.Done();
}

// --- keys ------------------------------------------------------------------------------------

using ReadKeyTest = IniTest;

TEST_F(ReadKeyTest, FindsTheKeyOnlyInTheFirstMatchingSection) {
    struct Case {
        const char* name;
        Texts lines;
        const char* section;
        const char* key;
        bool found;
        const char* value;
    };
    // Only the first section of that name is searched, so "A=1" there and "Paikka=2" in a second
    // [Win] give the default. The key is all the text before the first "=", which leaves "a=b" as
    // a possible value and keeps Paikka from matching Paikka2. A line starting with ";" or "="
    // matches no key, not even ";Paikka" or an empty one. Letters fold both as single bytes (E4
    // and C4) and in UTF-8, where C3 A4 and C3 A5 must stay different.
    const Case cases[] = {
        {"plain", {"[Win]", "A=1", "Paikka=1,2"}, "Win", "Paikka", true, "1,2"},
        {"folded names", {"[win]", "paikka=3"}, "WIN", "PAIKKA", true, "3"},
        {"nordic letters fold", {"[\xE4iti]", "\xE5=1"}, "\xC4iti", "\xC5", true, "1"},
        {"nordic letters fold in utf-8",
         {"[p\xC3\xA4iv\xC3\xA4]", "\xC3\xB6=1"},
         "P\xC3\x84IV\xC3\x84",
         "\xC3\x96",
         true,
         "1"},
        {"a ring is no a umlaut in utf-8",
         {"[P\xC3\xA4iv\xC3\xA4]", "A=1"},
         "P\xC3\xA5iv\xC3\xA5",
         "A",
         false,
         "def"},
        {"empty value", {"[Win]", "Paikka="}, "Win", "Paikka", true, ""},
        {"value with =", {"[Win]", "Paikka=a=b"}, "Win", "Paikka", true, "a=b"},
        {"blank lines stay inside",
         {"[Win]", "", "A=1", "", "Paikka=1"},
         "Win",
         "Paikka",
         true,
         "1"},
        {"after another header",
         {"[Win]", "A=1", "[Other]", "Paikka=1"},
         "Win",
         "Paikka",
         false,
         "def"},
        {"comment", {"[Win]", ";Paikka=1"}, "Win", "Paikka", false, "def"},
        {"comment asked for by name", {"[Win]", ";Paikka=1"}, "Win", ";Paikka", false, "def"},
        {"after a comment", {"[Win]", ";Paikka=1", "Paikka=2"}, "Win", "Paikka", true, "2"},
        {"commented header", {";[Win]", "Paikka=1"}, "Win", "Paikka", false, "def"},
        {"header with text after it", {"[Win] x", "Paikka=1"}, "Win", "Paikka", false, "def"},
        {"only the first section",
         {"[Win]", "A=1", "[Win]", "Paikka=2"},
         "Win",
         "Paikka",
         false,
         "def"},
        {"first of two sections",
         {"[Win]", "Paikka=1", "[Win]", "Paikka=2"},
         "Win",
         "Paikka",
         true,
         "1"},
        {"= first is no key line", {"[Win]", "=x"}, "Win", "", false, "def"},
        {"key is a prefix", {"[Win]", "Paikka2=1"}, "Win", "Paikka", false, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(CrLf(c.lines));
        // A found key must overwrite this even with an empty value, and a missing one with the
        // default.
        std::string value = "stale";
        EXPECT_EQ(ReadIniString(c.section, c.key, "def", value, File), c.found);
        EXPECT_EQ(value, c.value);
    }
}

// Reading must not create the file, even though the default is handed out as the value.
TEST_F(ReadKeyTest, MissingFileGivesTheDefaultAndStaysMissing) {
    std::string value;
    EXPECT_FALSE(ReadIniString("Win", "Paikka", "1,2", value, File));
    EXPECT_EQ(value, "1,2");
    EXPECT_FALSE(fs::exists(File));
}

using WriteKeyTest = IniTest;

TEST_F(WriteKeyTest, ChangesOneLineAndLeavesTheRest) {
    struct Case {
        const char* name;
        Texts before;
        const char* section;
        const char* value;
        Texts after;
    };
    const char* P = "Paikka=1,2,3,4";
    // A new key goes after the section's last line with text, or right after the header if there
    // is none, so blank lines keep separating the sections. A replaced line is written whole, with
    // the caller's spelling of the key, while the header keeps its own. A new section gets a blank
    // line before it unless the file is empty or already ends in one. Unlike reading, writing
    // takes "[Win] x" for the section Win.
    const Case cases[] = {
        {"new key joins the section's last line",
         {"[Win]", "A=1", "", "[Other]", "B=2"},
         "Win",
         "1,2,3,4",
         {"[Win]", "A=1", P, "", "[Other]", "B=2"}},
        {"existing key is replaced in place",
         {"[Win]", "A=1", P, "", "[Other]", "B=2"},
         "Win",
         "5,6,7,8",
         {"[Win]", "A=1", "Paikka=5,6,7,8", "", "[Other]", "B=2"}},
        {"key takes the caller's letter case",
         {"[Win]", "paikka=1", "[Other]"},
         "Win",
         "5,6,7,8",
         {"[Win]", "Paikka=5,6,7,8", "[Other]"}},
        {"section name folds, its header stays",
         {"[\xE4iti]", "A=1"},
         "\xC4iti",
         "1,2,3,4",
         {"[\xE4iti]", "A=1", P}},
        {"utf-8 section name folds, its header stays",
         {"[p\xC3\xA4iv\xC3\xA4]", "A=1"},
         "P\xC3\x84IV\xC3\x84",
         "1,2,3,4",
         {"[p\xC3\xA4iv\xC3\xA4]", "A=1", P}},
        {"utf-8 look-alike is another section",
         {"[P\xC3\xA4iv\xC3\xA4]", "A=1"},
         "P\xC3\xA5iv\xC3\xA5",
         "1,2,3,4",
         {"[P\xC3\xA4iv\xC3\xA4]", "A=1", "", "[P\xC3\xA5iv\xC3\xA5]", P}},
        {"new section into an empty file", {}, "Win", "1,2,3,4", {"[Win]", P}},
        {"new section after a line with text",
         {"[Other]", "B=2"},
         "Win",
         "1,2,3,4",
         {"[Other]", "B=2", "", "[Win]", P}},
        {"new section after a blank line",
         {"[Other]", "B=2", ""},
         "Win",
         "1,2,3,4",
         {"[Other]", "B=2", "", "[Win]", P}},
        {"header with text after it", {"[Win] x", "A=1"}, "Win", "1,2,3,4", {"[Win] x", "A=1", P}},
        {"duplicate section: the first is extended",
         {"[Win]", "A=1", "[Win]", "Paikka=old"},
         "Win",
         "1,2,3,4",
         {"[Win]", "A=1", P, "[Win]", "Paikka=old"}},
        {"duplicate section: the first is changed",
         {"[Win]", "Paikka=old", "[Win]", "Paikka=old2"},
         "Win",
         "1,2,3,4",
         {"[Win]", P, "[Win]", "Paikka=old2"}},
        {"key line under another section",
         {"[Win]", "A=1", "[Other]", "Paikka=old"},
         "Win",
         "1,2,3,4",
         {"[Win]", "A=1", P, "[Other]", "Paikka=old"}},
        {"comment is no key",
         {"[Win]", ";Paikka=old"},
         "Win",
         "1,2,3,4",
         {"[Win]", ";Paikka=old", P}},
        {"last section ending in two blank lines",
         {"[Other]", "B=2", "[Win]", "A=1", "", ""},
         "Win",
         "1,2,3,4",
         {"[Other]", "B=2", "[Win]", "A=1", P, "", ""}},
        {"blank lines before the next section",
         {"[Win]", "A=1", "", "", "[Other]"},
         "Win",
         "1,2,3,4",
         {"[Win]", "A=1", P, "", "", "[Other]"}},
        {"section of blank lines only",
         {"[Win]", "", "[Other]"},
         "Win",
         "1,2,3,4",
         {"[Win]", P, "", "[Other]"}},
        {"header as the only line", {"[Win]"}, "Win", "1,2,3,4", {"[Win]", P}},
        {"header as the last line",
         {"[Other]", "B=2", "", "[Win]"},
         "Win",
         "1,2,3,4",
         {"[Other]", "B=2", "", "[Win]", P}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(CrLf(c.before));
        // All rows use the same path, so each call has to read the file anew; lines kept from the
        // row before would end up in the result.
        WriteIniString(c.section, "Paikka", c.value, File);
        EXPECT_EQ(Get(), CrLf(c.after));
    }
}

TEST_F(WriteKeyTest, NewSectionIntoAMissingFile) {
    WriteIniString("Win", "Paikka", "1,2,3,4", File);
    EXPECT_EQ(Get(), CrLf({"[Win]", "Paikka=1,2,3,4"}));
}

// An empty key does not match "=x", so the new line is added after it instead of replacing it.
TEST_F(WriteKeyTest, EqualsSignFirstIsNoKeyLine) {
    Put(CrLf({"[Win]", "=x"}));
    WriteIniString("Win", "", "y", File);
    EXPECT_EQ(Get(), CrLf({"[Win]", "=x", "=y"}));
}

TEST_F(WriteKeyTest, KeyLongerThanSixteenBits) {
    // A length kept in 16 bits would wrap from 66000 to 464, and the key would be cut or not
    // found.
    const std::string key(66000, 'k');
    const std::string value(5000, 'v');
    Put(CrLf({"[Win]", key + "=old", "B=2"}));

    std::string got;
    EXPECT_TRUE(ReadIniString("Win", key, "", got, File));
    EXPECT_EQ(got, "old");

    WriteIniString("Win", key, value, File);
    // Compared inside EXPECT_TRUE so that a failure does not print 66000 characters. "B=2" shows
    // that the line after the long one survives.
    EXPECT_TRUE(Get() == CrLf({"[Win]", key + "=" + value, "B=2"}));
    EXPECT_TRUE(ReadIniString("Win", key, "", got, File));
    EXPECT_TRUE(got == value);
}

} // namespace
