// Turns the signals by which a session or a user asks a program to end (SIGTERM, SIGHUP,
// SIGINT) into an ordinary call in the event loop, where the program can save and close.
#pragma once

#include <functional>

class QObject;

namespace zo {

// `handler` runs in the event loop once per signal received, for as long as `context` lives.
// Raises EInOutError when a signal cannot be caught; one not caught ends the program unsaved.
void OnTerminationRequest(QObject* context, std::function<void()> handler);

} // namespace zo
