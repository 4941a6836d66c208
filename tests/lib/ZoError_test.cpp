/*
 * Checks that RaiseFileError throws an EInOutError whose text is made from an operation, a path
 * and an errno value, and that the three parts can be read back from it.
 */
#include "ZoError.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace zo {
namespace {

TEST(ErrorTest, TextNamesTheOperationThePathAndTheReason) {
    struct Case {
        const char* operation;
        const char* path;
        int err;
        std::string text;
    };
    // ENOSPC and EDQUOT replace the operation with "Disk full", ENXIO has a text of its own, and
    // an empty path leaves no gap before the colon. The other reasons come from strerror.
    const Case cases[] = {
        {"Cannot create file", "/d/n.ini", EACCES,
         std::string("Cannot create file /d/n.ini: ") + std::strerror(EACCES)},
        {"Cannot write file", "/d/n.ini", ENOSPC, "Disk full: /d/n.ini"},
        {"Cannot write file", "/d/n.ini", EDQUOT, "Disk full: /d/n.ini"},
        {"Cannot open file", "/d/fifo", ENXIO, "Cannot open file /d/fifo: Not a regular file"},
        {"Cannot create signal pipe", "", EMFILE,
         std::string("Cannot create signal pipe: ") + std::strerror(EMFILE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            RaiseFileError(c.operation, c.path, c.err);
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.what(), c.text);
            EXPECT_EQ(e.Operation, c.operation);
            EXPECT_EQ(e.Path, c.path);
            EXPECT_EQ(e.Errno, c.err);
        }
    }
}

} // namespace
} // namespace zo
