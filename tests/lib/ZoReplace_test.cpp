// Saves that a plain replace would get wrong: files of other users and groups, folders the
// user may not write, files with more than one name.
#include "ZoFiles.h"
#include "ZoOpen.h"
#include "ZoText.h"

#include "FileFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zo;
using namespace filetest;

namespace {

using ReplaceTest = FileTest;

// Saves twice, longer then shorter than the old content (a rewrite in place must grow the file
// and then cut it), and checks that each save returns the stamp of what it wrote.
std::string SaveTwice(const std::string& path) {
    for (const std::string& bytes : {std::string(5000, 'x'), std::string("new")}) {
        const TFileStamp written = WriteFileAtomic(path, bytes);
        if (written != FileStamp(path)) return "the stamp returned is not the file's";
    }
    return "";
}

struct Owner {
    uid_t Uid;
    gid_t Gid;
    mode_t Mode;

    static Owner Of(const std::string& path) {
        const struct stat st = LStat(path);
        return {st.st_uid, st.st_gid, st.st_mode & 07777};
    }
};

// Whether `path` is still the file `held` holds open: kept open, the old file's inode number
// cannot be handed to a new file.
bool SameFile(int held, const std::string& path) {
    struct stat st {};
    return ::fstat(held, &st) == 0 && st.st_ino == LStat(path).st_ino;
}

// Names as long as a folder's entry may be, or nearly: each save's temporary file takes a
// shorter name, and a stale one is still found.
TEST_F(ReplaceTest, ALongNameSavesAndItsStaleTemporariesAreFound) {
    for (const size_t length : {size_t(246), size_t(251), size_t(NAME_MAX)}) {
        const std::string name(length, 'n');
        const std::string path = Dir + "/" + name;
        Put(path, "old");
        EXPECT_EQ(SaveTwice(path), "") << length;
        EXPECT_EQ(Get(path), "new") << length;
        EXPECT_EQ(Entries(Dir), Names{name}) << length;

        const std::string killed = NameBeside(name, ".tmp", 6) + "123456";
        Put(Dir + "/" + killed, "half");
        RemoveStaleTemporaries(path);
        EXPECT_EQ(Entries(Dir), Names{name}) << length;
        ::unlink(path.c_str());
    }
}

TEST_F(ReplaceTest, AFileInAFolderTheUserCannotWriteIsRewrittenInPlace) {
    // Folder permissions do not bind root: as root, the save runs as someone else.
    const TUser saver = OpenToOthers() ? TUser{Bob, Bob, {}} : Self();
    const std::string folder = Dir + "/handed-out";
    const std::string path = folder + "/notes.txt";
    struct Case {
        const char* name;
        mode_t mode; // 0: no file
        const char* error;
    };
    const Case cases[] = {
        {"the file may be written", 0640, nullptr},
        {"the file may not be written either", 0440, "Permission denied"},
        {"there is no file to write", 0, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (c.mode != 0) {
            Put(path, "old content");
            ASSERT_EQ(::chown(path.c_str(), saver.Uid, saver.Gid), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), saver.Uid, saver.Gid), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        const Names before = Entries(folder);
        const TFd held(::open(path.c_str(), O_RDONLY));

        const std::string result = AsUser(saver, [&] { return SaveTwice(path); });

        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(Entries(folder), before); // no temporary file left
        if (c.error != nullptr) {
            EXPECT_EQ(result, "exception: Cannot create file " + path + ": " + c.error);
            if (c.mode != 0) {
                EXPECT_EQ(Get(path), "old content");
            }
            continue;
        }
        EXPECT_EQ(result, "");
        EXPECT_EQ(Get(path), "new");
        EXPECT_TRUE(SameFile(held.Get(), path));
        EXPECT_EQ(ModeOf(path), c.mode);
    }
}

TEST_F(ReplaceTest, AGroupsFileStaysTheGroupsWhoeverSavesIt) {
    if (!OpenToOthers()) GTEST_SKIP() << "needs root to act as the group's members";
    // Every saver may create files here: what decides is whose the file is.
    const std::string folder = Dir + "/team";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string path = folder + "/notes.txt";
    const TUser member{Bob, Bob, {Team}};
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        TUser saver;
        bool inPlace;
        const char* error;
    };
    const Case cases[] = {
        // A replace would make Bob the owner, and Alice could no longer write her file.
        {"another member's file", Alice, Team, 0660, member, true, nullptr},
        {"the saver's own file, in a group of theirs", Bob, Team, 0640, member, false, nullptr},
        // Bob cannot give a new file a group he is not in: the old file keeps it.
        {"the saver's own file, in a group they left",
         Bob,
         Other,
         0640,
         {Bob, Bob, {}},
         true,
         nullptr},
        // Readable, not writable, for the member: no save takes it over.
        {"another member's file the saver may only read", Alice, Team, 0640, member, false,
         "Permission denied"},
        {"any file, saved by root", Alice, Team, 0660, {0, 0, {}}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        Put(path, "old content");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const Owner old = Owner::Of(path);
        const TFd held(::open(path.c_str(), O_RDONLY));

        const std::string result = AsUser(c.saver, [&] { return SaveTwice(path); });

        EXPECT_EQ(Entries(folder), Names{"notes.txt"});
        const Owner now = Owner::Of(path);
        EXPECT_EQ(now.Uid, old.Uid);
        EXPECT_EQ(now.Gid, old.Gid);
        EXPECT_EQ(now.Mode, old.Mode);
        if (c.error != nullptr) {
            EXPECT_EQ(result, "exception: Cannot create file " + path + ": " + c.error);
            EXPECT_EQ(Get(path), "old content");
            continue;
        }
        EXPECT_EQ(result, "");
        EXPECT_EQ(Get(path), "new");
        EXPECT_EQ(SameFile(held.Get(), path), c.inPlace);
    }
}

TEST_F(ReplaceTest, AFileWithAnotherNameIsReplacedAndTheOtherNameKeepsTheOldVersion) {
    const std::string other = Dir + "/other-name.txt";
    Put(File, "old");
    ASSERT_EQ(::link(File.c_str(), other.c_str()), 0);
    WriteFileAtomic(File, "new");
    EXPECT_EQ(Get(File), "new");
    EXPECT_EQ(Get(other), "old");
}

} // namespace
