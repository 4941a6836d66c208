// TFileSaver: writes on a thread of its own, so that whoever saves never waits for the disk.
// A flush to disk takes a millisecond on a quiet local disk and far longer on a busy or a
// network one; a save that runs at every focus change must not make the windows wait for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zo {

class TFileSaver {
public:
    // Writes the bytes; a failure is an exception.
    using TWrite = std::function<void(const std::string& bytes)>;
    // Told, on the saver's thread, how each write ended: the save's number (as Save gave it),
    // and the error's text (empty on success).
    using TDone = std::function<void(unsigned number, const std::string& error)>;

    TFileSaver(TWrite write, TDone done);
    TFileSaver(const TFileSaver&) = delete;
    TFileSaver& operator=(const TFileSaver&) = delete;
    // Writes what is still waiting, then stops.
    ~TFileSaver();

    // Queues the bytes; returns the save's number, from 1 on. Only the newest bytes matter:
    // they replace any that are still waiting, so saves asked for faster than the disk takes
    // them are written once (and only the written ones are reported).
    unsigned Save(std::string bytes);
    // Returns once everything queued has been written (or has failed).
    void Wait();

private:
    void Run();

    TWrite Write;
    TDone Done;
    std::mutex Lock;
    std::condition_variable Changed;
    std::optional<std::string> Waiting;
    unsigned WaitingNumber = 0;
    bool Writing = false;
    bool Stopping = false;
    // Started with the saver, not at the first save: starting a thread takes longer than the
    // save itself, and the first save is usually made when the user switches programs.
    std::thread Thread; // last: the thread uses every other member
};

} // namespace zo
