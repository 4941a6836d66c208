#include "ZoSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <QObject>
#include <QSocketNotifier>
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
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
        ::fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);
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
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

} // namespace zo
