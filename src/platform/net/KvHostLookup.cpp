/*
 * Resolves a host name within a deadline by running the blocking resolver on a detached thread and
 * waiting on a condition variable. The result travels through a shared LookupState, and a
 * process-wide counter limits how many such threads exist at once.
 */
#include "KvHostLookup.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace kv {

namespace {

// Lookups given up on that are still running; each holds a thread.
std::atomic<int> g_lookupsRunning{0};
constexpr int kMaxLookupsRunning = 4;

// Held by both the caller and the thread, so whichever finishes last frees it; the mutex guards
// done and addresses.
struct LookupState
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QList<QHostAddress> addresses;
};

} // namespace

HostResolver systemHostResolver()
{
    return [](const QString &host) {
        QList<QHostAddress> addresses;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo would list an address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0)
            return addresses;
        for (const addrinfo *a = list; a; a = a->ai_next) {
            const QHostAddress address(a->ai_addr);
            if (!address.isNull() && !addresses.contains(address))
                addresses.append(address);
        }
        ::freeaddrinfo(list);
        return addresses;
    };
}

QList<QHostAddress> lookupHostBefore(const QString &host, QDeadlineTimer deadline, const HostResolver &resolver)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    if (host.isEmpty() || !resolver || deadline.hasExpired())
        return {};
    // Claims a slot before testing, so two callers cannot both get the last one; with 4 running,
    // the fifth gives its claim back.
    if (g_lookupsRunning.fetch_add(1) >= kMaxLookupsRunning) {
        --g_lookupsRunning;
        return {};
    }
    auto state = std::make_shared<LookupState>();
    try {
        std::thread([state, resolver, host] {
            QList<QHostAddress> found = resolver(host);
            {
                // Setting done under the lock keeps the wake-up from falling between the waiter's
                // test and its sleep.
                const std::lock_guard lock(state->mutex);
                state->addresses = std::move(found);
                state->done = true;
            }
            state->finished.notify_all();
            --g_lookupsRunning;
        }).detach();
    } catch (const std::system_error &) {
        // No thread started, so nothing else would free the slot.
        --g_lookupsRunning;
        return {};
    }
    std::unique_lock lock(state->mutex);
    const auto done = [&state] { return state->done; };
    if (deadline.isForever())
        state->finished.wait(lock, done);
    else if (!state->finished.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), done))
        return {};
    return state->addresses;
}

} // namespace kv
