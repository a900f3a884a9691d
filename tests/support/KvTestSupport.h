#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace kvtest {

// A folder of the running test's own, empty but for HOME (its "home"
// subfolder): nothing an earlier test, or an earlier run under --gtest_repeat,
// left is in it. Outside a test, while a test suite is set up or torn down, the suite's
// own; outside both, the process's temporary folder that all of them lie in.
QString sandboxDir();

// The source tree (for fixtures) and the build tree (for tools such as scale-sim).
QString sourceDir();
QString binaryDir();
QString fixturePath(const QString &relative);

// The release of one of the application's one-instance modules: each is made
// on first use and kept until released, with what it read and what a test set.
struct ModuleRelease
{
    const char *name;
    void (*release)();
};

// Those of the libraries this program links, in the program's own order at its
// end (support/KvTestReleases.cpp, which the build adds to every test
// program). They run after every test, so the next starts as a new program.
const std::vector<ModuleRelease> &moduleReleases();

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs the event loop for `ms`, then turns it a few more times, so that what
// fell due meanwhile (a timer, and what it posts in turn) is handled even when
// the thread waited for a core past the end. For letting due work such as a
// frame's paint happen before counting afresh, where a bare fixed wait may
// end just before it.
void runEventsFor(int ms);

// A loopback port that is free now and that nothing else hands out: it lies
// below the system's ephemeral range, so neither a port-0 bind nor an outgoing
// connection takes it before the test binds it; a process never gets the same
// one twice, and it stays reserved for the process's life against every other
// test program (a lock shared between them), so one running beside it never
// binds a port this one counts on being free or closed.
quint16 freeTcpPort();
quint16 freeUdpPort();

// The datagrams the system dropped for want of room in the receive queue of
// this process's UDP socket on local port `port` (IPv4 or IPv6), as the drops
// column of /proc/net/udp and /proc/net/udp6 counts them; none when they cannot
// be read (no such files, or no socket of this process on the port). A loaded
// machine drops some of a dense stream while the reading thread waits for a
// core; a test tells those from datagrams the reader lost with this count.
std::optional<quint64> udpReceiveDrops(quint16 port);

// The datagrams waiting to be read in this process's one UDP socket on local
// port `port`, counted without taking any off (datagrams of at least one byte;
// the reader must not run meanwhile); none when there is no such socket or the
// system cannot walk its queue.
std::optional<int> udpQueuedDatagrams(quint16 port);

// Runs the running test again in a child run of this test program, with `env`
// added to the environment (the child tells itself apart by it) and `args`
// added to the command line. The child's output is passed on once it ends, or
// its standard output kept in `out` when given. The child's exit code. A child
// that does not end within `limitMs` is killed, and one that crashes or is
// killed fails the running test with what it had written; both return -1.
int runThisTestInAChild(const QMap<QString, QString> &env, const QStringList &args = {}, QByteArray *out = nullptr,
                        int limitMs = 60000);

} // namespace kvtest
