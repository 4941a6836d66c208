// TFileSaver: writes on a thread of its own, so that whoever saves never waits for the disk.
// A flush to disk takes a millisecond on a quiet local disk and far longer on a busy or a
// network one; a save that runs at every focus change must not make the windows wait for it.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zo {

// `TData` is what a write is given: the bytes, or whatever the writer makes them of there.
template <class TData> class TFileSaver {
public:
    // How a write ended: what it says it did besides writing (empty when nothing), and the
    // error's text (empty on success).
    struct TOutcome {
        std::string Report;
        std::string Error;
    };
    // Writes the bytes and says how that went; an exception is a failure with its text.
    using TWrite = std::function<TOutcome(const TData& bytes)>;
    // Told, on the saver's thread, how each write that nobody waits for ended, with the save's
    // number (as Save gave it). It runs before the next write starts.
    using TDone = std::function<void(unsigned number, const TOutcome& outcome)>;

    TFileSaver(TWrite write, TDone done);
    TFileSaver(const TFileSaver&) = delete;
    TFileSaver& operator=(const TFileSaver&) = delete;
    // Writes what is still waiting, then stops.
    ~TFileSaver();

    // Queues the bytes; returns the save's number, from 1 on. Only the newest bytes matter:
    // they replace any that are still waiting, so saves asked for faster than the disk takes
    // them are written once (and only the written ones are reported).
    unsigned Save(TData bytes);
    // Queues the bytes and returns once they are written, with how that went (Done is not
    // told). When another thread saves newer bytes meanwhile, it is how their write went.
    TOutcome SaveAndWait(TData bytes);
    // Returns once everything queued has been written (or has failed).
    void Wait();

private:
    unsigned Queue(TData bytes, bool waited);
    void Run();

    TWrite Write;
    TDone Done;
    std::mutex Lock;
    std::condition_variable Changed;
    std::optional<TData> Waiting;
    unsigned WaitingNumber = 0;
    // Someone waits for the bytes waiting: their outcome is theirs, not Done's.
    bool WaitingWaited = false;
    bool Writing = false;
    // The last write that ended, and how.
    unsigned DoneNumber = 0;
    TOutcome DoneOutcome;
    bool Stopping = false;
    // Started with the saver, not at the first save: starting a thread takes longer than the
    // save itself, and the first save is usually made when the user switches programs.
    std::thread Thread; // last: the thread uses every other member
};

template <class TData>
TFileSaver<TData>::TFileSaver(TWrite write, TDone done)
    : Write(std::move(write)), Done(std::move(done)), Thread([this] { Run(); }) {}

template <class TData> TFileSaver<TData>::~TFileSaver() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
}

template <class TData> unsigned TFileSaver<TData>::Save(TData bytes) {
    return Queue(std::move(bytes), false);
}

template <class TData> unsigned TFileSaver<TData>::Queue(TData bytes, bool waited) {
    unsigned number;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Waiting = std::move(bytes);
        WaitingWaited = waited;
        number = ++WaitingNumber;
    }
    Changed.notify_all();
    return number;
}

template <class TData>
typename TFileSaver<TData>::TOutcome TFileSaver<TData>::SaveAndWait(TData bytes) {
    const unsigned number = Queue(std::move(bytes), true);
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait(guard, [this, number] { return DoneNumber >= number; });
    return DoneOutcome;
}

template <class TData> void TFileSaver<TData>::Wait() {
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait(guard, [this] { return !Waiting && !Writing; });
}

template <class TData> void TFileSaver<TData>::Run() {
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        Changed.wait(guard, [this] { return Waiting || Stopping; });
        if (!Waiting) return; // stopping, and nothing is left to write
        const TData bytes = std::move(*Waiting);
        const unsigned number = WaitingNumber;
        const bool waited = WaitingWaited;
        Waiting.reset();
        Writing = true;
        guard.unlock();
        TOutcome outcome;
        try {
            outcome = Write(bytes);
        } catch (const std::exception& e) {
            outcome.Error = e.what();
        }
        if (!waited) Done(number, outcome);
        guard.lock();
        Writing = false;
        DoneNumber = number;
        DoneOutcome = std::move(outcome);
        Changed.notify_all();
    }
}

} // namespace zo
