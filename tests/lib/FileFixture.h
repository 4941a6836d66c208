// A folder of its own for each file test, and a way to act as another user in it.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <set>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

inline void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline Names Entries(const std::string& dir) {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

inline struct stat LStat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

inline mode_t ModeOf(const std::string& path) {
    return LStat(path).st_mode & 07777;
}

// Ids that need no account: the kernel takes any number.
constexpr uid_t Alice = 64001;
constexpr uid_t Bob = 64002;
constexpr uid_t Mallory = 64003;
constexpr gid_t Team = 64010;
constexpr gid_t Other = 64020;

struct TUser {
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;
};

inline TUser Self() {
    return {::geteuid(), ::getegid(), {}};
}

// Runs `body` in a forked child as `user` (a child of root drops to it; anyone else can only
// be themselves). Returns what body returned, empty when all went as expected, or the text of
// an exception it let through: assertions do not cross the fork.
inline std::string AsUser(const TUser& user, const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(pipe[0]);
        std::string result;
        if (::geteuid() == 0 && (::setgroups(user.Groups.size(), user.Groups.data()) != 0 ||
                                 ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)) {
            result = "cannot become the user";
        } else if (::geteuid() != user.Uid) {
            result = "only root can act as another user";
        } else {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(pipe[1], result.data() + done, result.size() - done);
            if (n <= 0) ::_exit(1);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string result;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result + " (the child did not end normally: status " + std::to_string(status) + ")";
    return result;
}

class FileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zotext-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        File = Dir + "/notes.txt";
    }
    void TearDown() override {
        fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Dir);
    }

    // For tests that act as other users: only root can, and they must reach the folder.
    bool OpenToOthers() {
        if (::geteuid() != 0) return false;
        ::chmod(Dir.c_str(), 0755);
        return true;
    }

    std::string Dir;
    std::string File;
};

} // namespace filetest
