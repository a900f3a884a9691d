#pragma once

#include "KvStatusServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace kv::detail {

// Shared between a server on the main thread and its worker on the status thread.
struct StatusServerShared
{
    std::mutex mutex;
    std::shared_ptr<const StatusPageSource> source;   // guarded by mutex
    std::atomic<int> connections{0};
    std::atomic<qint64> served{0};
    std::atomic<qint64> dropped{0};
    std::atomic<qint64> evicted{0};
    // Connection objects, those closed but not yet freed included, and the most at once.
    std::atomic<int> objects{0};
    std::atomic<int> mostObjects{0};
    std::atomic<qint64> acceptCalls{0};

    std::shared_ptr<const StatusPageSource> current()
    {
        std::lock_guard lock(mutex);
        return source;
    }
};

class StatusConnection;
// The worker's live connections, oldest first. A connection keeps its own
// place, so that leaving costs the same however many came before it.
using StatusConnectionList = std::list<std::unique_ptr<StatusConnection>>;

// One client on its own socket: read the request (bounded), write the page,
// close gracefully. The socket is driven directly rather than through
// QTcpSocket, which takes the end of the client's input for the end of the
// whole connection and would throw the page away with it.
// A connection has no QObject parent: the worker owns it through its list,
// and a flood of them must not pile up in a parent's list of children.
class StatusConnection : public QObject
{
    Q_OBJECT
public:
    enum class Phase { Reading, Writing, Closing, Done };

    // Takes over `fd`, a connected, non-blocking stream socket.
    StatusConnection(int fd, const QHostAddress &peer, StatusServerShared &shared,
                     const StatusServer::Limits &limits, bool busy);
    ~StatusConnection() override;

    // Where the worker keeps this connection.
    StatusConnectionList::iterator place;

    Phase phase() const { return m_phase; }
    const QHostAddress &peer() const { return m_peer; }
    // Takes in what the client has sent so far; the request may end with it.
    void readNow() { onReadable(); }
    // The server is crowded: deadlines shrink to these, counted from the phase start.
    void tighten(int requestTimeoutMs, int lingerTimeoutMs);
    // Gives the place to a newcomer.
    void evict();

Q_SIGNALS:
    void finished(kv::detail::StatusConnection *connection);

private:
    void onReadable();
    void onWritable();
    void onTimeout();
    // True when the bytes end the request (an empty line).
    bool scan(const char *bytes, qint64 size);
    void respond();
    void writePage();
    void startPhase(Phase phase, int timeoutMs);
    void finish(bool dropped);
    void closeSocket();

    int m_fd;
    QHostAddress m_peer;
    StatusServerShared &m_shared;
    qint64 m_maxRequestBytes;
    int m_requestTimeoutMs;
    int m_lingerTimeoutMs;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_timer{this};
    QElapsedTimer m_phaseClock;
    Phase m_phase = Phase::Reading;
    qint64 m_requestBytes = 0;
    int m_lineLength = 0;
    char m_lastByte = 0;
    bool m_inputEnded = false;
    QByteArray m_page;
    qint64 m_written = 0;
};

class StatusServerWorker;

// Owns the listener and its connections on the status thread.
class StatusServerWorker : public QObject
{
    Q_OBJECT
public:
    StatusServerWorker(std::shared_ptr<StatusServerShared> shared, const StatusServer::Limits &limits);
    ~StatusServerWorker() override;

    // Called before the worker moves to the status thread.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_errorString; }
    // On the status thread: close the listener and drop every connection.
    void shutdown();

private:
    bool openListener();
    void closeListener();
    // Takes in a bounded number of waiting clients, so that a flood on one
    // port leaves the thread free for other ports and for stopping.
    void acceptWaiting();
    void accept(int fd);
    // True when a client waits to be taken.
    bool clientWaiting() const;
    // Descriptors run short: the connections of all pages stay below what
    // they are now; logged the first time.
    void descriptorsShort(const QString &why);
    // True when one of this page's connections made way.
    bool makeRoomForNewcomer();
    // The listening socket itself failed: it is closed and opened again a
    // little later, a bounded number of times before a client is taken.
    void listenerFailed(int error);
    void retryListener();
    void reopen();
    // Evicts connections (of `from` when given) until fewer than `limit` are left.
    void makeRoom(const QHostAddress *from, int limit);
    int taken(const QHostAddress *from) const;
    void onFinished(StatusConnection *connection);
    // Frees the connections that have finished; never called from inside one of them.
    void reap();
    int busyThreshold() const;

    std::shared_ptr<StatusServerShared> m_shared;
    StatusServer::Limits m_limits;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_errorString;
    int m_listener = -1;   // the worker's own listening socket
    QSocketNotifier *m_acceptNotifier = nullptr;   // a child, so it moves with the worker
    QTimer m_resumeTimer{this};
    QTimer m_reopenTimer{this};
    QTimer m_reapTimer{this};
    int m_listenerFailures = 0;   // since the last client taken
    bool m_descriptorsShortLogged = false;
    StatusConnectionList m_connections;
    QHash<QHostAddress, int> m_perAddress;
    std::vector<std::unique_ptr<StatusConnection>> m_finished;
    bool m_busy = false;
    bool m_shutDown = false;
};

} // namespace kv::detail
