#pragma once

#include <QtGlobal>

namespace kv {

// When the program was asked to end (a signal), on the monotonic clock in
// milliseconds. Safe to call from a signal handler: work already running,
// such as a wait for another program's lock, sees it at once and cuts its
// wait short, before the event loop can even deliver the request.
void noteExitRequested() noexcept;
// -1 while nobody asked.
qint64 exitRequestedAtMs() noexcept;
// For tests that ask more than once in a process.
void clearExitRequest() noexcept;

} // namespace kv
