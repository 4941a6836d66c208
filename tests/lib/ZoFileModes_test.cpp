// Files the library creates are private from their first byte: a mode narrowed later would
// leave a moment in which another user could open them and go on reading.
//
// Every file the library creates passes through openat, which this test program takes over:
// the mode a file has the moment it exists is read from the new descriptor itself.
#undef _FORTIFY_SOURCE // its openat wrapper could not be taken over
#include "ZoText.h"

#include "FileFixture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace zo;
using namespace filetest;

namespace {

struct TCreation {
    std::string Name;
    mode_t Mode;
};

// Set while a test watches; only then is anything recorded.
std::vector<TCreation>* Creations = nullptr;

} // namespace

extern "C" int openat(int dir, const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    using TOpenAt = int (*)(int, const char*, int, ...);
    static const auto real = reinterpret_cast<TOpenAt>(::dlsym(RTLD_NEXT, "openat"));
    const int fd = real(dir, name, flags, mode);
    struct stat st;
    if (fd >= 0 && (flags & O_CREAT) != 0 && Creations != nullptr && ::fstat(fd, &st) == 0)
        Creations->push_back({fs::path(name).filename(), mode_t(st.st_mode & 07777)});
    return fd;
}

namespace {

class FileModesTest : public FileTest {
protected:
    // With no umask, a file's mode is exactly what its creator asked for.
    void SetUp() override {
        FileTest::SetUp();
        SavedUmask = ::umask(0);
        Creations = &Created;
    }
    void TearDown() override {
        Creations = nullptr;
        ::umask(SavedUmask);
        FileTest::TearDown();
    }

    std::vector<TCreation> Created;
    mode_t SavedUmask = 0;
};

TEST_F(FileModesTest, WhatTheLibraryCreatesIsPrivateFromTheStart) {
    const std::string log = Dir + "/notes.log";
    const std::string backup = File + ".bak";
    auto append = [&] {
        TTextWriter writer;
        writer.Open(log, TTextWriter::TMode::Append);
        writer.WriteLine("[Note-]");
        writer.Sync();
        writer.Close();
    };
    struct Case {
        const char* name;
        mode_t notesMode;   // of the notes file before; 0: no notes file
        mode_t archiveMode; // of the archive before; 0: none
        std::function<void()> act;
        std::string result; // the file whose mode is then checked
        mode_t expected;
    };
    const Case cases[] = {
        {"a new notes file", 0, 0, [&] { WriteFileAtomic(File, "a"); }, File, 0600},
        {"a save keeps a private file's mode", 0600, 0, [&] { WriteFileAtomic(File, "a"); }, File,
         0600},
        {"a save keeps an open file's mode", 0644, 0, [&] { WriteFileAtomic(File, "a"); }, File,
         0644},
        {"the copy of an open notes file", 0644, 0,
         [&] { WriteFileAtomic(backup, ReadFileBytes(File)); }, backup, 0600},
        {"a new archive", 0, 0, append, log, 0600},
        {"an archive appended to keeps its mode", 0, 0644, append, log, 0644},
        {"a file written anew", 0, 0,
         [&] {
             TTextWriter writer;
             writer.Open(File, TTextWriter::TMode::Rewrite);
             writer.Close();
         },
         File, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {File, log, backup}) fs::remove(path);
        for (auto [path, mode] : {std::pair{File, c.notesMode}, std::pair{log, c.archiveMode}}) {
            if (mode == 0) continue;
            Put(path, "old\r\n");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        }
        const Names before = Entries(Dir);
        Created.clear();

        c.act();

        size_t created = 0;
        for (const TCreation& creation : Created) {
            if (before.count(creation.Name) != 0) continue; // opened, not created
            ++created;
            EXPECT_EQ(creation.Mode, 0600u) << creation.Name;
        }
        // Whenever anything new was made, it was seen being made.
        EXPECT_GE(created, Entries(Dir).size() - before.size());
        if (c.notesMode != 0 && c.result == File) {
            EXPECT_GE(created, 1u); // the temporary file
        }
        EXPECT_EQ(ModeOf(c.result), c.expected);
    }
}

} // namespace
