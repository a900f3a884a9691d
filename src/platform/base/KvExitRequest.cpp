/*
 * Keeps the time of the first exit request in one lock-free atomic, which a signal handler can
 * write while other code reads it.
 */
#include "KvExitRequest.h"

#include <atomic>
#include <ctime>

namespace kv {

namespace {

std::atomic<qint64> g_askedAtMs{-1};
static_assert(std::atomic<qint64>::is_always_lock_free, "read and written from a signal handler");

} // namespace

void noteExitRequested() noexcept
{
    // clock_gettime is async-signal-safe; the first request counts.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    qint64 expected = -1;
    // Stores only while the value is still -1; 12 s and 345000000 ns become 12345.
    g_askedAtMs.compare_exchange_strong(expected, qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

qint64 exitRequestedAtMs() noexcept { return g_askedAtMs.load(); }

void clearExitRequest() noexcept { g_askedAtMs.store(-1); }

} // namespace kv
