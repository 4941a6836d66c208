/*
 * Passes saves to one worker thread through a single slot: Save fills Waiting and wakes Run, which
 * empties it, writes, and reports through Done. Lock guards the slot, its number and both flags.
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
    unsigned number;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Waiting = std::move(bytes);
        number = ++WaitingNumber;
    }
    Changed.notify_all();
    return number;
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
        Waiting.reset();
        Writing = true;
        // Unlocked during the write, so Save returns at once; bytes it queues meanwhile are taken
        // in the next round.
        guard.unlock();
        std::string error;
        try {
            Write(bytes);
        } catch (const std::exception& e) {
            error = e.what();
        }
        Done(number, error);
        guard.lock();
        // Cleared after Done has returned, so Wait covers the report too; Wait called from inside
        // Done would never return.
        Writing = false;
        Changed.notify_all();
    }
}

} // namespace zo
