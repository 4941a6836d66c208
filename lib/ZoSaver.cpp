/*
 * Writes byte strings on a thread of its own, one at a time. A string saved while another still
 * waits replaces it, so intermediate versions may never be written. Stopping the saver still
 * writes what is waiting before the thread is joined.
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

void TFileSaver::Save(std::string bytes) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Waiting = std::move(bytes);
    }
    Changed.notify_all();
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
        Waiting.reset();
        Writing = true;
        // Unlocked while writing, so that Save can leave newer bytes meanwhile; Writing stays true
        // until Done has returned, which keeps Wait blocked through both calls.
        guard.unlock();
        std::string error;
        try {
            Write(bytes);
        } catch (const std::exception& e) {
            error = e.what();
        }
        Done(bytes, error);
        guard.lock();
        Writing = false;
        Changed.notify_all();
    }
}

} // namespace zo
