#include "ZoSignals.h"

#include "ZoError.h"

#include <cerrno>
#include <csignal>
#include <QObject>
#include <QSocketNotifier>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zo {

namespace {

int SignalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe, read back in the event loop.
void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (::write(SignalPipe[0], &byte, 1) < 0) {
        // The pipe is full: a request is pending already.
    }
    errno = saved;
}

} // namespace

void OnTerminationRequest(QObject* context, std::function<void()> handler) {
    if (SignalPipe[0] < 0) {
        // Non-blocking both ways: the signal handler must never wait, and the event loop
        // reads until the pipe is empty.
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            throw EInOutError("Cannot create signal pipe", "", errno);
        SignalPipe[0] = ends[0];
        SignalPipe[1] = ends[1];
    }
    auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [handler = std::move(handler)] {
                         char bytes[64];
                         while (::read(SignalPipe[1], bytes, sizeof bytes) > 0) {
                         }
                         handler();
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        if (::sigaction(signal, &action, nullptr) != 0)
            throw EInOutError("Cannot catch signal " + std::to_string(signal), "", errno);
}

} // namespace zo
