#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace kv {

// Turns a host name into its addresses; may block for as long as the name
// servers take.
using HostResolver = std::function<QList<QHostAddress>(const QString &host)>;

// The system's resolver (getaddrinfo), safe on any thread.
HostResolver systemHostResolver();

// The addresses of `host` known before `deadline`, or none. An address
// literal needs no lookup. Otherwise the resolver runs on a thread of its own
// while the caller waits, running no event loop; a lookup that overruns is
// abandoned and its thread ends by itself whenever the resolver returns, so
// nothing ever waits for it, not even the end of the program. While a few
// abandoned lookups are still running no further one is started.
QList<QHostAddress> lookupHostBefore(const QString &host, QDeadlineTimer deadline, const HostResolver &resolver);

} // namespace kv
