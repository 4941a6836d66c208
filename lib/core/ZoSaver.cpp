/*
 * Writes byte strings on a background thread, with at most one write running and one waiting. Save
 * and SaveAndWait hand their bytes to Queue, which numbers the request and wakes Run; Run calls
 * Write and publishes the outcome. Lock guards the shared fields but is released during Write and
 * Done.
 */
#include "ZoSaver.h"

#include <exception>

namespace zo {

TFileSaver::TFileSaver(TWrite write, TDone done)
    : Write(std::move(write)), Done(std::move(done)), Thread([this] { Run(); }) {}

TFileSaver::~TFileSaver() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
}

unsigned TFileSaver::Save(std::string bytes) {
    return Queue(std::move(bytes), false);
}

unsigned TFileSaver::Queue(std::string bytes, bool waited) {
    unsigned number;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Replaces bytes not yet taken: if saves 4 and 5 arrive while 3 is being written, 4 is
        // never written and gets no Done call.
        Waiting = std::move(bytes);
        WaitingWaited = waited;
        number = ++WaitingNumber;
    }
    Changed.notify_all();
    return number;
}

TFileSaver::TOutcome TFileSaver::SaveAndWait(std::string bytes) {
    const unsigned number = Queue(std::move(bytes), true);
    std::unique_lock<std::mutex> guard(Lock);
    // A newer request may have replaced this one, so a higher number also ends the wait.
    Changed.wait(guard, [this, number] { return DoneNumber >= number; });
    return DoneOutcome;
}

void TFileSaver::Wait() {
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait(guard, [this] { return !Waiting && !Writing; });
}

void TFileSaver::Run() {
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        Changed.wait(guard, [this] { return Waiting || Stopping; });
        if (!Waiting) return; // stopping, and nothing is left to write
        const std::string bytes = std::move(*Waiting);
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
        // Writing is still set here, so Wait also covers this callback; calling Wait from inside
        // it would block forever.
        if (!waited) Done(number, outcome);
        guard.lock();
        Writing = false;
        DoneNumber = number;
        DoneOutcome = std::move(outcome);
        Changed.notify_all();
    }
}

} // namespace zo
