// Opening files by name on a shared machine: planted links, FIFOs, devices, sockets and
// directories where a file is expected. Every routine that takes a path is tried.
#include "ZoIniFile.h"
#include "ZoOpen.h"
#include "ZoText.h"

#include "FileFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zo;
using namespace filetest;

namespace {

using OpenTest = FileTest;

// A routine that takes a path. `run` gives what it made of the path: empty when it read or
// wrote the file, else its error's text and errno.
struct Use {
    const char* name;
    bool creates; // its errors say "Cannot create file", not "Cannot open file"
    // In the link test, a followed link must lead to changed content where this is true and to
    // untouched content where it is false. The shared-folder test runs only the routines where it
    // is true.
    bool writes;
    std::function<std::string(const std::string& path)> run;
};

// Only EInOutError becomes text; an exception of another type passes through. The errno is added
// to the message so that one string comparison checks both.
std::string Caught(const std::function<void()>& body) {
    try {
        body();
    } catch (const EInOutError& e) {
        return std::string(e.what()) + " [errno " + std::to_string(e.Errno) + "]";
    }
    return "";
}

// Append counts as opening, not creating, in its errors, although it makes a missing file as well.
// Close stands inside the body of both writers, so an EInOutError raised as late as that is caught
// too.
const Use Uses[] = {
    {"TTextReader", false, false,
     [](const std::string& path) {
         return Caught([&] {
             TTextReader reader;
             reader.Open(path);
         });
     }},
    {"TIniFile", false, false,
     [](const std::string& path) {
         return Caught([&] {
             TIniFile ini;
             ini.Init(path);
         });
     }},
    {"ReadFileBytes", false, false,
     [](const std::string& path) { return Caught([&] { ReadFileBytes(path); }); }},
    {"TTextWriter append", false, true,
     [](const std::string& path) {
         return Caught([&] {
             TTextWriter writer;
             writer.Open(path, TTextWriter::TMode::Append);
             writer.WriteLine("appended");
             writer.Close();
         });
     }},
    {"TTextWriter rewrite", true, true,
     [](const std::string& path) {
         return Caught([&] {
             TTextWriter writer;
             writer.Open(path, TTextWriter::TMode::Rewrite);
             writer.WriteLine("rewritten");
             writer.Close();
         });
     }},
    {"WriteFileAtomic", true, true,
     [](const std::string& path) { return Caught([&] { WriteFileAtomic(path, "replaced"); }); }},
};

// What `use` gives when `err` (whose text is `reason`) stops it at `path`.
std::string Refusal(const Use& use, const std::string& path, int err, const char* reason) {
    // For TIniFile, path /d/folder and EISDIR (21 on Linux) this builds "Cannot open file
    // /d/folder: Is a directory [errno 21]", the same shape Caught gives, so the two compare as
    // whole strings.
    return std::string(use.creates ? "Cannot create file " : "Cannot open file ") + path + ": " +
           reason + " [errno " + std::to_string(err) + "]";
}

TEST_F(OpenTest, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
    if (!OpenToOthers()) GTEST_SKIP() << "needs root to plant another user's links";
    // The test, as root, is the one who opens: the rule binds root as well.
    const std::string data = Dir + "/data";
    const std::string secret = data + "/notes.txt";
    const std::string stale = secret + ".tmp123";
    fs::create_directory(data);
    // The mode is set by chmod because the umask may cut the one given at creation, and the sticky
    // bit and the write bits are what is tested here. EXPECT is used since a failed ASSERT returns
    // without a value, which a lambda that returns a string cannot do.
    auto folder = [&](const char* name, uid_t owner, gid_t group, mode_t mode) {
        const std::string path = Dir + "/" + name;
        fs::create_directory(path);
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    // lchown gives away the link itself; chown would follow it and change the owner of notes.txt.
    // The path comes back so that a case can build its link where it is listed.
    auto link = [](const std::string& holds, const std::string& path, uid_t owner) {
        fs::create_symlink(holds, path);
        EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0);
        return path;
    };
    const std::string shared = folder("shared", 0, 0, 01777);
    const std::string theirs = folder("theirs", Mallory, Mallory, 01777);
    // 01775 is sticky but gives others no write bit; 0777 on the next line is the reverse, open to
    // everyone without the sticky bit. Each lacks one half of what makes a link suspect.
    const std::string team = folder("team", 0, Team, 01775);
    const std::string open = folder("open", 0, 0, 0777);
    const std::string planted = link("../data/notes.txt", shared + "/planted", Mallory);
    struct Case {
        const char* name;
        std::string path;
        bool followed;
    };
    // A link is refused when its folder is sticky and writable by everyone and its owner is
    // neither the opener (root here) nor the folder's owner. The second and third cases check that
    // this also holds for a link met on the way, not just for the last name of the path.
    const Case cases[] = {
        {"another user's link", planted, false},
        {"another user's link to a folder on the way",
         link("../data", shared + "/planted-folder", Mallory) + "/notes.txt", false},
        {"another user's link reached through one of ours",
         link(planted, Dir + "/ours-to-planted", 0), false},
        {"our own link", link("../data/notes.txt", shared + "/ours", 0), true},
        {"the folder owner's link", link("../data/notes.txt", theirs + "/link", Mallory), true},
        {"a link in a sticky folder only a group may write",
         link("../data/notes.txt", team + "/link", Mallory), true},
        {"a link in a folder everyone may write but without the sticky bit",
         link("../data/notes.txt", open + "/link", Mallory), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Use& use : Uses) {
            SCOPED_TRACE(use.name);
            Put(secret, "secret\r\n");
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            const Names before = Entries(data);
            const std::string result = use.run(c.path);
            if (c.followed) {
                EXPECT_EQ(result, "");
                // Readers must leave the target as it was and writers must change it: a writer
                // that returned no error but wrote elsewhere would fail here.
                EXPECT_EQ(Get(secret) != "secret\r\n", use.writes);
            } else {
                // The error names the path the caller gave, even where the refused link is another
                // one: ours-to-planted is reported, not planted.
                EXPECT_EQ(result, Refusal(use, c.path, EACCES, "Permission denied"));
                EXPECT_EQ(Get(secret), "secret\r\n");
                EXPECT_EQ(Entries(data), before);
            }
            EXPECT_TRUE(fs::is_symlink(planted));
        }
        Put(stale, "left by a killed save");
        // Cleaning up goes by the same rule: through a followed link it finds notes.txt.tmp123
        // beside the target and removes it, through a refused one it leaves that file alone.
        // FileStamp reports a refused path as a file that does not exist, although the target is
        // there.
        RemoveStaleTemporaries(c.path);
        EXPECT_EQ(fs::exists(stale), !c.followed);
        EXPECT_EQ(FileStamp(c.path).Exists, c.followed);
    }
}

TEST_F(OpenTest, AnotherUsersFileInASharedStickyFolderIsNeverWritten) {
    if (!OpenToOthers()) GTEST_SKIP() << "needs root to act as other users";
    auto folder = [&](const char* name, uid_t owner, mode_t mode) {
        const std::string path = Dir + "/" + name;
        fs::create_directory(path);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string shared = folder("shared", 0, 01777);
    const std::string theirs = folder("theirs", Mallory, 01777);
    const std::string open = folder("open", 0, 0777);
    struct Case {
        const char* name;
        std::string folder;
        uid_t fileOwner;
        uid_t writer;
        bool written;
    };
    // Root is bound as well: it could even hand the file back to its planter.
    const Case cases[] = {
        {"another user's file, as root", shared, Mallory, 0, false},
        {"another user's file", shared, Mallory, Alice, false},
        {"our own file", shared, Alice, Alice, true},
        {"the folder owner's file", shared, 0, Alice, true},
        {"the folder owner's file in a folder of theirs", theirs, Mallory, Alice, true},
        {"another user's file in a folder without the sticky bit", open, Mallory, Alice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.folder + "/notes.txt";
        for (const Use& use : Uses) {
            if (!use.writes) continue;
            SCOPED_TRACE(use.name);
            // Open to everyone, as a trap is; not empty, so that a truncation would show.
            Put(path, "planted");
            ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
            // Mode 0666 lets any user write as far as the permission bits go, so the refusals
            // below have to come from the rule on owners.
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            const Names before = Entries(c.folder);
            const std::string result =
                AsUser({c.writer, c.writer, {}}, [&] { return use.run(path); });
            if (c.written) {
                EXPECT_EQ(result, "");
                EXPECT_NE(Get(path), "planted");
            } else {
                EXPECT_EQ(result,
                          Refusal(use, path, EACCES, "Owned by another user in a shared folder"));
                EXPECT_EQ(Get(path), "planted");
                // A refused save must not have given the file a new owner either, as replacing it
                // by a new file would.
                EXPECT_EQ(LStat(path).st_uid, c.fileOwner);
                EXPECT_EQ(Entries(c.folder), before);
            }
            fs::remove(path);
        }
    }
}

TEST_F(OpenTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A hang here (a FIFO opened without O_NONBLOCK, /dev/zero read to its end) is the failure:
    // the test then runs into its time limit.
    const std::string fifo = Dir + "/fifo";
    // Opening a FIFO for writing without waiting fails with ENXIO by itself when nobody reads it.
    // With a reader the open succeeds, so here the routine has to look at the file type to refuse
    // it.
    const std::string fifoWithReader = Dir + "/fifo-with-reader";
    const std::string sock = Dir + "/socket";
    const std::string folder = Dir + "/folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoWithReader.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return although there is no writer. The descriptor stays open to
    // the end of the test, so the FIFO has its reader in every round.
    const TFd reader(::open(fifoWithReader.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(reader.Get(), 0);
    const TFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    sock.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(folder);
    Put(folder + "/inside", "kept");
    // A device of our own where root may make one: /dev/zero itself is not to be replaced.
    const std::string ownZero = Dir + "/zero";
    const bool ownDevice = ::mknod(ownZero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    const std::string zero = ownDevice ? ownZero : "/dev/zero";
    const Names before = Entries(Dir);

    const std::pair<std::string, int> cases[] = {
        {fifo, ENXIO}, {fifoWithReader, ENXIO}, {sock, ENXIO}, {zero, ENXIO}, {folder, EISDIR},
    };
    for (const auto& [path, err] : cases) {
        SCOPED_TRACE(path);
        const mode_t type = LStat(path).st_mode & S_IFMT;
        for (const Use& use : Uses) {
            SCOPED_TRACE(use.name);
            // The real /dev/zero is only read: a writer that failed to refuse it could replace or
            // change the machine's own device.
            if (!ownDevice && path == zero && use.writes) continue;
            const char* reason = err == EISDIR ? "Is a directory" : "Not a regular file";
            EXPECT_EQ(use.run(path), Refusal(use, path, err, reason));
            EXPECT_EQ(LStat(path).st_mode & S_IFMT, type);
        }
    }
    EXPECT_EQ(Entries(Dir), before);
    EXPECT_EQ(Entries(folder), Names{"inside"});
}

TEST_F(OpenTest, AnOpenNeverWaitsForTheOtherEndOfAFifo) {
    // Past the checks by name: the file may turn into a FIFO between them and the open.
    const std::string fifo = Dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const TFd dir(::open(Dir.c_str(), O_PATH | O_DIRECTORY));
    // With O_NONBLOCK a read-only open of a FIFO succeeds at once, so its ENXIO has to come from a
    // look at the file type; a write-only one fails in the kernel, as there is no reader.
    for (int flags : {O_RDONLY, O_WRONLY, O_WRONLY | O_CREAT | O_APPEND}) {
        SCOPED_TRACE(flags);
        // Cleared so that the ENXIO of the round before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(OpenRegularAt(dir.Get(), "fifo", flags, 0600), -1);
        EXPECT_EQ(errno, ENXIO);
    }
}

} // namespace
