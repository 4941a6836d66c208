/*
 * Tests the text writer and reader, the atomic replacement of a file, the stamps that tell its
 * versions apart and the removal of leftover temporary files. Many cases prepare a file in the
 * fixture's folder, run one routine and compare the bytes, permissions or folder entries with what
 * was there before. Comparing the entries shows a temporary file left behind, and the failure
 * tests check the fields of EInOutError or its message.
 */
#include "ZoText.h"

#include "FileFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zo;
using namespace filetest;

namespace {

using TextTest = FileTest;

// --- writer and reader -----------------------------------------------------------------------

using TextWriterTest = TextTest;

TEST_F(TextWriterTest, EndsLinesWithCrLfAndAppendsOrRewrites) {
    struct Case {
        const char* name;
        const char* existing; // nullptr: no file
        TTextWriter::TMode mode;
        const char* expected;
    };
    const Case cases[] = {
        {"rewrite truncates", "old old old\r\n", TTextWriter::TMode::Rewrite, "a\r\nb\r\n"},
        {"rewrite creates", nullptr, TTextWriter::TMode::Rewrite, "a\r\nb\r\n"},
        {"append appends", "old\r\n", TTextWriter::TMode::Append, "old\r\na\r\nb\r\n"},
        {"append creates", nullptr, TTextWriter::TMode::Append, "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(File);
        if (c.existing != nullptr) Put(File, c.existing);
        TTextWriter writer;
        writer.Open(File, c.mode);
        writer.WriteLine("a");
        // Write adds no line end, so the empty WriteLine after it completes "b" to "b\r\n".
        writer.Write("b");
        writer.WriteLine("");
        writer.Close();
        EXPECT_EQ(Get(File), c.expected);
    }
}

TEST_F(TextWriterTest, ManyBuffersComeBackLineForLine) {
    std::vector<std::string> lines;
    // Lengths run from 0 to 499 and the letters go round every 26 lines: for i = 501 the line is a
    // single "h". With line ends this makes 754500 bytes, and the lines of length 0 must come back
    // as empty lines, not vanish.
    for (int i = 0; i < 3000; ++i)
        lines.push_back(std::string(size_t(i % 500), char('a' + i % 26)));
    lines.push_back(std::string(600 * 1024, 'z')); // longer than any buffer

    TTextWriter writer;
    writer.Open(File, TTextWriter::TMode::Rewrite);
    for (const std::string& line : lines) writer.WriteLine(line);
    writer.Close();

    TTextReader reader;
    ASSERT_NO_THROW(reader.Open(File));
    std::vector<std::string> read;
    std::string line;
    while (reader.ReadLine(line)) read.push_back(line);
    EXPECT_FALSE(reader.ReadLine(line)); // the end stays the end
    // Compared inside EXPECT_TRUE so that a failure prints a count, not more than a megabyte of
    // text.
    EXPECT_TRUE(read == lines) << read.size() << " lines read";
}

TEST_F(TextWriterTest, SyncWritesOutWhatIsBuffered) {
    TTextWriter writer;
    writer.Sync(); // nothing open: nothing to do
    writer.Open(File, TTextWriter::TMode::Append);
    writer.WriteLine("kept");
    writer.Sync();
    EXPECT_EQ(Get(File), "kept\r\n"); // before Close
    writer.Close();
    EXPECT_EQ(Get(File), "kept\r\n");
}

TEST_F(TextWriterTest, OpenInAMissingDirectoryNamesTheFile) {
    const std::string path = Dir + "/missing/notes.txt";
    const std::pair<TTextWriter::TMode, const char*> cases[] = {
        {TTextWriter::TMode::Rewrite, "Cannot create file"},
        {TTextWriter::TMode::Append, "Cannot open file"},
    };
    for (auto [mode, text] : cases) {
        SCOPED_TRACE(text);
        TTextWriter writer;
        try {
            writer.Open(path, mode);
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Operation, text);
            EXPECT_EQ(e.Path, path);
            EXPECT_EQ(e.Errno, ENOENT);
            // The message is put together from the three fields: operation, path and the system's
            // text for the errno.
            EXPECT_EQ(std::string(e.what()),
                      std::string(text) + " " + path + ": " + std::strerror(ENOENT));
        }
    }
    EXPECT_FALSE(fs::exists(Dir + "/missing"));
}

TEST_F(TextWriterTest, ReaderRefusesWhatItCannotRead) {
    fs::create_directory(Dir + "/sub");
    // A plain open of a directory for reading succeeds on Linux, so the reader's Open has to find
    // out by itself that there is no file to read and report EISDIR.
    const std::pair<std::string, int> cases[] = {{File, ENOENT}, {Dir + "/sub", EISDIR}};
    for (const auto& [path, err] : cases) {
        TTextReader reader;
        try {
            reader.Open(path);
            ADD_FAILURE() << "no exception for " << path;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Operation, "Cannot open file") << path;
            EXPECT_EQ(e.Path, path);
            EXPECT_EQ(e.Errno, err) << path;
        }
        std::string line;
        // After a failed Open the reader acts like one at its end, so a caller that goes on gets
        // no lines.
        EXPECT_FALSE(reader.ReadLine(line)) << path;
    }
}

// --- atomic replacement ----------------------------------------------------------------------

using WriteFileAtomicTest = TextTest;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Returns once a file's change time has moved past `after`, writing `probe` until it has.
void WaitForTheNextTick(const std::string& probe, const struct timespec& after) {
    // Each Put gives the probe the kernel's current time. While that equals `after`, a change to
    // another file could get the same change time and would not be told apart.
    do Put(probe, "tick");
    while (SameTime(LStat(probe).st_ctim, after));
}

TEST_F(WriteFileAtomicTest, ReplacesTheContentAndKeepsThePermissions) {
    const mode_t modes[] = {0640, 0604, 0755};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        Put(File, "old content that is longer");
        ASSERT_EQ(::chmod(File.c_str(), mode), 0);
        // The save runs with and without sync, and the second one replaces the file made by the
        // first, so the mode has to survive two replacements.
        for (bool sync : {true, false}) WriteFileAtomic(File, sync ? "new" : "newer", sync);
        EXPECT_EQ(Get(File), "newer");
        EXPECT_EQ(ModeOf(File), mode);
        EXPECT_EQ(Entries(Dir), Names{"notes.txt"}); // no temporary file left behind
    }
}

TEST_F(WriteFileAtomicTest, StampTellsEveryOtherVersionApart) {
    EXPECT_FALSE(FileStamp(File).Exists);
    const TFileStamp ours = WriteFileAtomic(File, "same size");
    EXPECT_EQ(FileStamp(File), ours);
    // Rewritten in place by another program, with bytes of the same length and the times put
    // back (cp -p, touch -r): only the change time, which nobody can set, tells. It moves in
    // ticks of the kernel's clock, so the rewrite waits for the next one.
    const struct stat written = LStat(File);
    WaitForTheNextTick(Dir + "/probe", written.st_ctim);
    Put(File, "SAME SIZE");
    const struct timespec times[2] = {written.st_atim, written.st_mtim};
    // The access and modification times go back to their old values, while the call itself moves
    // the change time on.
    ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), times, 0), 0);
    const struct stat rewritten = LStat(File);
    // These two make sure the case is the one meant: same file, same modification time. Otherwise
    // the stamps could differ for an easier reason than the change time.
    ASSERT_EQ(rewritten.st_ino, written.st_ino);
    ASSERT_TRUE(SameTime(rewritten.st_mtim, written.st_mtim));
    EXPECT_NE(FileStamp(File), ours);
    // Replaced by another file of the same size.
    const TFileStamp before = FileStamp(File);
    EXPECT_NE(WriteFileAtomic(File, "same size"), before);
}

// More pieces than one system call takes, empty ones among them, written in order.
TEST_F(WriteFileAtomicTest, WritesBytesInPiecesInTheirOrder) {
    std::vector<std::string> texts;
    std::string whole;
    for (int i = 0; i < 3000; ++i) {
        // Pieces 0, 7, 14 and so on are empty; piece 8 is "8" and eight x, piece 50 is "50" alone.
        // The number in front makes two swapped pieces visible.
        texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + std::string(i % 50, 'x'));
        whole += texts.back();
    }
    // Made after the loop, since a growing vector moves its strings and views taken earlier could
    // dangle.
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    WriteFileAtomic(File, pieces);
    EXPECT_EQ(Get(File), whole);
    // No pieces at all means a save of an empty file, not nothing to do.
    WriteFileAtomic(File, std::span<const std::string_view>());
    EXPECT_EQ(Get(File), "");
}

TEST_F(WriteFileAtomicTest, CreatesAMissingFile) {
    WriteFileAtomic(File, "a\r\n");
    EXPECT_EQ(Get(File), "a\r\n");
    EXPECT_EQ(Entries(Dir), Names{"notes.txt"});
}

TEST_F(WriteFileAtomicTest, SymbolicLinkStaysALinkAndItsTargetIsWritten) {
    const std::string links = Dir + "/links";
    const std::string data = Dir + "/data";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> chain; // link, what it holds
        std::string target;
    };
    const Case cases[] = {
        {"absolute", {{links + "/note", data + "/note.txt"}}, data + "/note.txt"},
        // Relative to the link's own directory, not to the current one.
        {"relative", {{links + "/note", "../data/note.txt"}}, data + "/note.txt"},
        {"beside", {{data + "/note", "note.txt"}}, data + "/note.txt"},
        {"chain", {{links + "/note", "b"}, {links + "/b", "../data/note.txt"}}, data + "/note.txt"},
        {"dangling", {{links + "/note", "../data/new.txt"}}, data + "/new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(links);
        fs::remove_all(data);
        fs::create_directory(links);
        fs::create_directory(data);
        Put(data + "/note.txt", "old");
        ASSERT_EQ(::chmod((data + "/note.txt").c_str(), 0640), 0);
        for (const auto& [link, holds] : c.chain) fs::create_symlink(holds, link);
        const Names linksBefore = Entries(links);
        const Names dataBefore = Entries(data);

        WriteFileAtomic(c.chain.front().first, "new");

        for (const auto& [link, holds] : c.chain) {
            // A plain rename onto the path given would put a regular file in the link's place.
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), holds) << link;
        }
        EXPECT_EQ(Get(c.target), "new");
        EXPECT_EQ(Entries(links), linksBefore);
        Names dataAfter = dataBefore;
        // Only the dangling link adds a name: its target new.txt is made by the save. Elsewhere
        // the name is there already and the insert changes nothing.
        dataAfter.insert(fs::path(c.target).filename());
        EXPECT_EQ(Entries(data), dataAfter);
        // new.txt did not exist before, so it has no old permissions to keep.
        if (fs::path(c.target).filename() == "note.txt") {
            EXPECT_EQ(ModeOf(c.target), 0640u);
        }
    }
}

TEST_F(WriteFileAtomicTest, FailureLeavesEverythingAsItWas) {
    Put(File, "old");
    fs::create_directory(Dir + "/sub");
    Put(Dir + "/sub/keep", "keep");
    const Names before = Entries(Dir);
    const std::string cases[] = {
        Dir + "/sub",               // a directory stands where the file should be
        File + "/x",                // a file stands where a directory should be
        Dir + "/missing/notes.txt", // the directory does not exist
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        try {
            WriteFileAtomic(path, "new");
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(Entries(Dir), before);
        EXPECT_EQ(Entries(Dir + "/sub"), Names{"keep"});
        EXPECT_EQ(Get(File), "old");
    }
}

TEST_F(WriteFileAtomicTest, FailedWriteRemovesTheTemporaryFile) {
    // A file size limit makes the write itself fail, for root too.
    Put(File, "old");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down; a process may raise it again up to the hard one without
    // privileges, so it can be restored below. The 100000 bytes saved are well past 1000.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        WriteFileAtomic(File, std::string(100000, 'x'));
    } catch (const EInOutError& e) {
        message = e.what();
    }
    // Restored before anything is reported: test output may go to a file too.
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("Cannot write file " + File), std::string::npos) << message;
    EXPECT_EQ(Get(File), "old");
    EXPECT_EQ(Entries(Dir), Names{"notes.txt"});
}

} // namespace

TEST_F(TextTest, StaleTemporariesOfAKilledSaveAreRemoved) {
    // Stale means the file's full name, .tmp and then digits only, at least one. So .tmp without
    // digits, .tmpx1 and the temporary file of other.txt stay, while .tmp7 goes.
    const std::string keep[] = {File, File + ".tmpx1", File + ".tmp", Dir + "/other.txt.tmp12"};
    const std::string stale[] = {File + ".tmp123456", File + ".tmp7"};
    for (const std::string& path : keep) std::ofstream(path) << "x";
    for (const std::string& path : stale) std::ofstream(path) << "x";
    RemoveStaleTemporaries(File);
    for (const std::string& path : keep) EXPECT_TRUE(fs::exists(path)) << path;
    for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(TextTest, ReaderTellsWhetherTheFileWentOnAfterByte26) {
    // Byte 26 ends the text. In "a\r\n\x1A" nothing follows it; in "a\x1A\r\nb" the line end and
    // the b do; in "\x1A\x1A" the second one counts as data after the first.
    const std::pair<const char*, bool> cases[] = {
        {"a\r\n", false}, {"a\r\n\x1A", false}, {"a\x1A\r\nb", true}, {"\x1A\x1A", true}};
    for (auto [bytes, after] : cases) {
        std::ofstream(File, std::ios::binary) << bytes;
        TTextReader reader;
        ASSERT_NO_THROW(reader.Open(File));
        std::string line;
        // Reads to the end first, as DataAfterEnd is looked at only once ReadLine has returned
        // false.
        while (reader.ReadLine(line)) {
        }
        EXPECT_EQ(reader.DataAfterEnd, after) << bytes;
    }
}
