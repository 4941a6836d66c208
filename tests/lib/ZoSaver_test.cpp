/*
 * Tests that TFileSaver hands saves to a write function in order, keeps just the newest of those
 * that wait, and reports how a write ended. A TRecorder stands in for the disk and the caller:
 * Write and Done give the saver its two callbacks, and both note what they were called with. A
 * test that needs a write under way sets Gate before it makes the saver, waits on Entered, queues
 * more, then opens the gate.
 */
#include "ZoSaver.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace zo;

namespace {

// Records what the saver writes and how each write ended; a write can be held at a gate.
struct TRecorder {
    // Guards the two lists against the thread that writes. The tests read them without it, but
    // only once Wait, SaveAndWait or the saver's destructor has returned.
    std::mutex Lock;
    std::vector<std::string> Written;
    std::vector<std::string> Results; // "number: error" for each write
    std::promise<void> Entered;
    std::shared_future<void> Gate;

    TFileSaver<std::string>::TWrite Write() {
        return [this](const std::string& bytes) {
            if (Gate.valid()) {
                Entered.set_value();
                Gate.wait();
                // Only the first write is held. A second set_value on Entered would throw, so the
                // gate is dropped once passed.
                Gate = {};
            }
            if (bytes == "fail") throw std::runtime_error("Disk full: notes.ini");
            std::lock_guard<std::mutex> guard(Lock);
            Written.push_back(bytes);
            return TFileSaver<std::string>::TOutcome{bytes == "kept" ? "a copy kept" : "", ""};
        };
    }
    TFileSaver<std::string>::TDone Done() {
        return [this](unsigned number, const TFileSaver<std::string>::TOutcome& outcome) {
            std::lock_guard<std::mutex> guard(Lock);
            Results.push_back(std::to_string(number) + ": " + outcome.Report + outcome.Error);
        };
    }
};

using Strings = std::vector<std::string>;

TEST(FileSaver, WritesInOrderAndWaitReturnsOnceWritten) {
    TRecorder r;
    TFileSaver<std::string> saver(r.Write(), r.Done());
    std::vector<unsigned> numbers;
    for (const char* bytes : {"one", "two", ""}) {
        numbers.push_back(saver.Save(bytes));
        saver.Wait();
    }
    EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(r.Written, (Strings{"one", "two", ""}));
    EXPECT_EQ(r.Results, (Strings{"1: ", "2: ", "3: "}));
}

TEST(FileSaver, SavesAskedForDuringAWriteAreWrittenOnceAsTheNewest) {
    TRecorder r;
    std::promise<void> open;
    r.Gate = open.get_future().share();
    TFileSaver<std::string> saver(r.Write(), r.Done());
    saver.Save("first");
    r.Entered.get_future().wait(); // "first" is being written
    // Had the writer not taken "first" yet, this save could take its place. Number 2 is itself
    // replaced by "third" before it is written, so neither list mentions it.
    saver.Save("second");
    saver.Save("third");
    open.set_value();
    saver.Wait();
    EXPECT_EQ(r.Written, (Strings{"first", "third"}));
    EXPECT_EQ(r.Results, (Strings{"1: ", "3: "}));
}

TEST(FileSaver, AFailureIsReportedAndLaterSavesStillRun) {
    TRecorder r;
    TFileSaver<std::string> saver(r.Write(), r.Done());
    saver.Save("fail");
    saver.Wait();
    saver.Save("after");
    saver.Wait();
    EXPECT_EQ(r.Results, (Strings{"1: Disk full: notes.ini", "2: "}));
    EXPECT_EQ(r.Written, (Strings{"after"}));
}

TEST(FileSaver, WhatIsStillWaitingIsWrittenBeforeTheSaverGoes) {
    TRecorder r;
    std::promise<void> open;
    r.Gate = open.get_future().share();
    {
        TFileSaver<std::string> saver(r.Write(), r.Done());
        saver.Save("first");
        r.Entered.get_future().wait();
        saver.Save("last");
        // The gate opens inside the block: the destructor at its end waits for the held write and
        // would otherwise never return.
        open.set_value();
    }
    EXPECT_EQ(r.Written, (Strings{"first", "last"}));
}

// A save that must be on disk before its caller goes on takes the queue like any other: the
// write under way is finished first. Its outcome is its caller's alone.
TEST(FileSaver, SaveAndWaitReturnsHowItsOwnWriteWent) {
    TRecorder r;
    std::promise<void> open;
    r.Gate = open.get_future().share();
    TFileSaver<std::string> saver(r.Write(), r.Done());
    saver.Save("first");
    r.Entered.get_future().wait();
    // Run on another thread because SaveAndWait cannot return before the gate opens, and this
    // thread is the one that opens it.
    auto kept = std::async(std::launch::async, [&] { return saver.SaveAndWait("kept"); });
    open.set_value();
    const TFileSaver<std::string>::TOutcome outcome = kept.get();
    EXPECT_EQ(outcome.Report, "a copy kept");
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(saver.SaveAndWait("fail").Error, "Disk full: notes.ini");
    EXPECT_EQ(r.Written, (Strings{"first", "kept"}));
    // Done is called for number 1 alone; the other two outcomes went to their callers.
    EXPECT_EQ(r.Results, (Strings{"1: "}));
}

TEST(FileSaver, WaitWithNothingQueuedReturnsAtOnce) {
    TRecorder r;
    TFileSaver<std::string> saver(r.Write(), r.Done());
    saver.Wait();
    EXPECT_TRUE(r.Results.empty());
}

} // namespace
