#include "ZoFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

using namespace zo;
namespace fs = std::filesystem;

namespace {

TEST(FindLast, GivesOneBasedPositionOfTheLastOccurrence) {
    struct Case {
        const char* sub;
        const char* s;
        size_t expected;
    };
    const Case cases[] = {
        {"b", "abab", 4}, {"ab", "abab", 3}, {"ab", "ab", 1},  {"a", "a", 1},
        {"x", "abab", 0}, {"", "abab", 0},   {"abc", "ab", 0}, {"a", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindLast(c.sub, c.s), c.expected) << c.sub << " in " << c.s;
}

TEST(PathParts, SplitAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    };
    const Case cases[] = {
        {"C:/d/x.ini", "C:/d/", "x"},
        {"C:/dir///x.exe", "C:/dir/", "x"}, // a run of separators collapses to its first
        {"///x", "/", "x"},
        {"/x", "/", "x"},
        {"x.exe", "./", "x"},
        {"", "./", ""},
        {"C:/d/archive.tar.gz", "C:/d/", "archive.tar"}, // only the last extension goes
        {"C:/d/.hidden", "C:/d/", ""},
        {"C:/d/", "C:/d/", ""},
        {"C:/my.dir/notes", "C:/my.dir/", "notes"}, // a dot in the directory is no extension
        {"C:\\d\\x.ini", "./", "C:\\d\\x"},         // a backslash is an ordinary character here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractDirPart(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractBaseName(c.path), c.base) << c.path;
    }
}

TEST(ChangeExt, CutsAtTheLastDotAnywhereInThePath) {
    struct Case {
        const char* name;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"C:/d/notes.ini", "log", "C:/d/notes.log"},
        {"C:/d/notes.ini", ".log", "C:/d/notes.log"},
        {"C:/d/notes.ini", "", "C:/d/notes"},
        {"C:/d/notes", "ini", "C:/d/notes.ini"},
        {"C:/d/a.tar.gz", "zip", "C:/d/a.tar.zip"},
        // The dot of the directory is taken: callers give names with an extension.
        {"C:/my.dir/notes", "log", "C:/my.log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExt(c.name, c.ext), c.expected) << c.name << " + " << c.ext;
}

// A fresh directory as the current directory, with a plain and a hidden file and directory.
// Beside a name that leaves room, the suffix is merely added; a longer name loses its end to a
// hash of the whole, so names alike at the start stay apart, and no UTF-8 letter is cut.
TEST(NameBeside, FitsNameMaxAndKeepsLongNamesApart) {
    EXPECT_EQ(NameBeside("notes.ini", ".lock"), "notes.ini.lock");
    EXPECT_EQ(PathBeside("/a.b/notes", ".bak", 6), "/a.b/notes.bak");
    const std::string room(NAME_MAX - 4, 'n');
    EXPECT_EQ(NameBeside(room, ".log"), room + ".log");

    const std::string same(NAME_MAX - 1, 'n');
    std::string letters;
    while (letters.size() < NAME_MAX - 1) letters += "\xc3\xa4"; // "ä"
    for (const std::string& name : {same + "a", same + "b", letters}) {
        for (const size_t reserve : {size_t(0), size_t(6)}) {
            const std::string fit = NameBeside(name, ".tmp", reserve);
            EXPECT_LE(fit.size() + reserve, size_t(NAME_MAX)) << fit;
            EXPECT_TRUE(fit.ends_with(".tmp")) << fit;
            EXPECT_EQ(fit, NameBeside(name, ".tmp", reserve));
            const std::string kept = fit.substr(0, fit.find('~'));
            EXPECT_EQ(name.substr(0, kept.size()), kept);
            if (name == letters) {
                EXPECT_EQ(kept.size() % 2, 0u) << "a letter cut in two";
            }
        }
    }
    EXPECT_NE(NameBeside(same + "a", ".lock"), NameBeside(same + "b", ".lock"));
    EXPECT_EQ(PathBeside("/d/" + same + "a", ".lock"), "/d/" + NameBeside(same + "a", ".lock"));
}

class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zofiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        OldCwd = fs::current_path();
        fs::current_path(Dir);
        std::ofstream("plain.txt") << "x";
        std::ofstream(".hidden") << "x";
        fs::create_directory("d");
        fs::create_directory(".hid");
    }
    void TearDown() override {
        fs::current_path(OldCwd);
        fs::remove_all(Dir);
    }

    std::string Dir;
    fs::path OldCwd;
};

using ExistsTest = TempDirTest;

TEST_F(ExistsTest, FileExistsPlainCountsHiddenFilesButNoDirectories) {
    const std::pair<std::string, bool> cases[] = {
        {"plain.txt", true}, {".hidden", true},      {Dir + "/.hidden", true},
        {"d", false},        {".hid", false},        {".", false},
        {"", false},         {"missing.txt", false}, {"plain.txt/", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(FileExistsPlain(name), expected) << name;
}

TEST_F(ExistsTest, DirExistsPlainRejectsHiddenDirectoriesAndFiles) {
    const std::pair<std::string, bool> cases[] = {
        {"d", true},          {"d/", true},       {Dir + "/d", true},
        {".", true},          {"..", true},       {"d/.", true},
        {".hid", false},      {".hid/", false},   {Dir + "/.hid", false},
        {"plain.txt", false}, {".hidden", false}, {"", false},
        {"missing", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(DirExistsPlain(name), expected) << name;
}

using ResolveConfigPathTest = TempDirTest;

TEST_F(ResolveConfigPathTest, FirstMatchingRuleWins) {
    const fs::path program = ProgramPath();
    ASSERT_EQ(program.filename(), "lib_tests");
    const std::string dir = program.parent_path().string() + "/";
    const std::string base = program.stem().string();
    const std::string ownIni = base + ".ini";

    const std::pair<std::string, std::string> cases[] = {
        {"", dir + ownIni},
        // Existing files stay, hidden ones and those named like an extension too.
        {"plain.txt", "plain.txt"},
        {".hidden", ".hidden"},
        {Dir + "/plain.txt", Dir + "/plain.txt"},
        // Directories, and anything ending in a separator, get the program's own file name.
        {"d", "d/" + ownIni},
        {"d/", "d//" + ownIni},
        {Dir + "/d", Dir + "/d/" + ownIni},
        {"nodir/", "nodir//" + ownIni},
        {".", "./" + ownIni},
        {"..", "../" + ownIni},
        // A leading dot is an extension for the program's base name, even for a hidden
        // directory that exists.
        {".txt", dir + base + ".txt"},
        {".hid", dir + base + ".hid"},
        // Absolute paths stay as they are, whether they exist or not.
        {Dir + "/.hid", Dir + "/.hid"},
        {Dir + "/missing/notes.ini", Dir + "/missing/notes.ini"},
        // The rest is relative to the program's directory, not the current one.
        {"notes.ini", dir + "notes.ini"},
        {"sub/notes.ini", dir + "sub/notes.ini"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ResolveConfigPath(name), expected) << name;

    EXPECT_EQ(DefaultIniFile, dir + ownIni);
    EXPECT_EQ(DefaultDir(), dir);
}

} // namespace
