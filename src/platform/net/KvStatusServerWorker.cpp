#include "KvStatusServerWorker.h"

#include <QLoggingCategory>
#include <QTcpServer>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::detail {

Q_LOGGING_CATEGORY(lcStatusServer, "kv.statusserver")

namespace {

// Reads per wake-up, so one client that keeps sending cannot hold the thread.
constexpr int ReadsPerWakeUp = 16;
// Clients the system keeps waiting while the status thread is busy. The
// default (50) overflows when a crowd connects at once, and every client
// that finds it full waits a second or more before it tries again. The
// system cuts this down to the most it allows (net.core.somaxconn).
constexpr int ListenBacklog = std::numeric_limits<int>::max();
// After the system refused a socket and no connection could make way, accepting resumes after this.
constexpr int AcceptRetryMs = 100;
// A listening socket that failed is opened again after this, so many times at most.
constexpr int ReopenDelayMs = 1000;
constexpr int ReopenTries = 10;
// Descriptors the status pages leave to the rest of the program (its files,
// its threads' wake-up pipes), at most a quarter of the limit.
constexpr int DescriptorReserve = 64;

// The lowest descriptor of the reserve. The system gives out the lowest free
// descriptor, so a client that gets one of these found all below it taken.
int reserveStart()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY
        || files.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    const int limit = int(files.rlim_cur);
    return limit - qMin(DescriptorReserve, limit / 4);
}

// The connections of every status page in the process, and how many of them
// the descriptors allow: learnt when a client got one from the reserve (or
// none at all), forgotten once the crowd has thinned out.
std::atomic<int> g_connections{0};
int g_ceiling = std::numeric_limits<int>::max();   // status thread only

} // namespace

StatusConnection::StatusConnection(int fd, const QHostAddress &peer, StatusServerShared &shared,
                                   const StatusServer::Limits &limits, bool busy)
    : m_fd(fd), m_peer(peer), m_shared(shared),
      m_maxRequestBytes(qMax(1, limits.maxRequestBytes)),
      m_requestTimeoutMs(busy ? qMin(limits.requestTimeoutMs, limits.busyRequestTimeoutMs)
                              : limits.requestTimeoutMs),
      m_lingerTimeoutMs(busy ? qMin(limits.lingerTimeoutMs, limits.busyLingerTimeoutMs)
                             : limits.lingerTimeoutMs),
      m_readNotifier(fd, QSocketNotifier::Read, this), m_writeNotifier(fd, QSocketNotifier::Write, this)
{
    m_shared.connections.fetch_add(1);
    g_connections.fetch_add(1);
    const int objects = m_shared.objects.fetch_add(1) + 1;
    for (int most = m_shared.mostObjects.load(); objects > most;)
        if (m_shared.mostObjects.compare_exchange_weak(most, objects))
            break;
    m_writeNotifier.setEnabled(false);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StatusConnection::onTimeout);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &StatusConnection::onReadable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &StatusConnection::onWritable);
    startPhase(Phase::Reading, m_requestTimeoutMs);
}

StatusConnection::~StatusConnection()
{
    closeSocket();
    m_shared.objects.fetch_sub(1);
}

void StatusConnection::closeSocket()
{
    if (m_fd < 0)
        return;
    // The notifiers must not watch a descriptor that is closed (and may be reused).
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_shared.connections.fetch_sub(1);
    g_connections.fetch_sub(1);
}

void StatusConnection::startPhase(Phase phase, int timeoutMs)
{
    m_phase = phase;
    m_phaseClock.start();
    m_timer.start(qMax(0, timeoutMs));
}

void StatusConnection::tighten(int requestTimeoutMs, int lingerTimeoutMs)
{
    m_requestTimeoutMs = qMin(m_requestTimeoutMs, requestTimeoutMs);
    m_lingerTimeoutMs = qMin(m_lingerTimeoutMs, lingerTimeoutMs);
    if (m_phase == Phase::Done)
        return;
    const int limit = m_phase == Phase::Reading ? m_requestTimeoutMs : m_lingerTimeoutMs;
    const qint64 left = limit - m_phaseClock.elapsed();
    if (left < m_timer.remainingTime())
        m_timer.start(int(qMax<qint64>(0, left)));
}

bool StatusConnection::scan(const char *bytes, qint64 size)
{
    // Lines end with LF; a CR before it belongs to the line end. The request
    // ends at the first empty line.
    for (qint64 i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (m_lineLength == 0 || (m_lineLength == 1 && m_lastByte == '\r'))
                return true;
            m_lineLength = 0;
        } else {
            ++m_lineLength;
        }
        m_lastByte = c;
    }
    return false;
}

void StatusConnection::onReadable()
{
    char buffer[4096];
    for (int turn = 0; turn < ReadsPerWakeUp && m_phase != Phase::Done && !m_inputEnded; ++turn) {
        qint64 want = qint64(sizeof buffer);
        if (m_phase == Phase::Reading)
            want = qMin(want, m_maxRequestBytes - m_requestBytes);
        const ssize_t n = ::recv(m_fd, buffer, size_t(want), 0);
        if (n > 0) {
            // After the request, whatever the client still sends is of no interest.
            if (m_phase != Phase::Reading)
                continue;
            m_requestBytes += n;
            if (scan(buffer, n) || m_requestBytes >= m_maxRequestBytes)
                respond();
            continue;
        }
        if (n == 0) {
            // The client has said all it will; it may still be waiting for the page.
            m_inputEnded = true;
            m_readNotifier.setEnabled(false);
            if (m_phase == Phase::Reading)
                respond();
            else if (m_phase == Phase::Closing)
                finish(false);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // A reset: nothing reaches the client any more.
        finish(m_phase != Phase::Closing);
        return;
    }
}

void StatusConnection::respond()
{
    startPhase(Phase::Writing, m_lingerTimeoutMs);
    const auto source = m_shared.current();
    m_page = source ? source->render() : QByteArray();
    m_written = 0;
    if (m_page.isEmpty()) {
        finish(false);
        return;
    }
    writePage();
}

void StatusConnection::writePage()
{
    while (m_written < m_page.size()) {
        const ssize_t n =
            ::send(m_fd, m_page.constData() + m_written, size_t(m_page.size() - m_written), MSG_NOSIGNAL);
        if (n > 0) {
            m_written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier.setEnabled(true);
            return;
        }
        finish(true);
        return;
    }
    m_writeNotifier.setEnabled(false);
    m_page = QByteArray();
    m_shared.served.fetch_add(1);
    // All of the page is with the system, which sends it before our end of
    // the stream. A client that has ended its own side has nothing more to
    // say, so the socket closes now; otherwise the client hangs up first, so
    // that bytes it still sends never turn our close into a reset that could
    // destroy the page on its way.
    ::shutdown(m_fd, SHUT_WR);
    m_phase = Phase::Closing;
    if (m_inputEnded)
        finish(false);
}

void StatusConnection::onWritable()
{
    if (m_phase == Phase::Writing)
        writePage();
    else
        m_writeNotifier.setEnabled(false);
}

void StatusConnection::onTimeout()
{
    switch (m_phase) {
    case Phase::Reading:
        // The request never ended: the page is written anyway.
        respond();
        break;
    case Phase::Writing:
    case Phase::Closing:
        // The client neither takes its page nor hangs up.
        finish(true);
        break;
    case Phase::Done:
        break;
    }
}

void StatusConnection::evict()
{
    m_shared.evicted.fetch_add(1);
    finish(false);
}

void StatusConnection::finish(bool dropped)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timer.stop();
    m_page = QByteArray();
    closeSocket();
    if (dropped)
        m_shared.dropped.fetch_add(1);
    Q_EMIT finished(this);
}

StatusServerWorker::StatusServerWorker(std::shared_ptr<StatusServerShared> shared,
                                       const StatusServer::Limits &limits)
    : m_shared(std::move(shared)), m_limits(limits)
{
    m_limits.maxConnections = qMax(1, m_limits.maxConnections);
    m_limits.maxConnectionsPerAddress = qMax(1, m_limits.maxConnectionsPerAddress);
    m_resumeTimer.setSingleShot(true);
    m_resumeTimer.setInterval(AcceptRetryMs);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] {
        if (!m_shutDown && m_acceptNotifier)
            m_acceptNotifier->setEnabled(true);
    });
    m_reopenTimer.setSingleShot(true);
    m_reopenTimer.setInterval(ReopenDelayMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &StatusServerWorker::reopen);
    m_reapTimer.setSingleShot(true);
    m_reapTimer.setInterval(0);
    connect(&m_reapTimer, &QTimer::timeout, this, &StatusServerWorker::reap);
}

StatusServerWorker::~StatusServerWorker()
{
    shutdown();
}

bool StatusServerWorker::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    m_port = port;
    return openListener();
}

bool StatusServerWorker::openListener()
{
    // QTcpServer binds and listens (and words what fails there); the worker
    // keeps its own copy of the socket and is its only user from then on.
    QTcpServer server;
    server.setListenBacklogSize(ListenBacklog);
    if (!server.listen(m_address, m_port)) {
        m_errorString = server.errorString();
        return false;
    }
    const int fd = ::fcntl(int(server.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        m_errorString = qt_error_string(errno);
        return false;
    }
    m_port = server.serverPort();
    server.close();
    m_listener = fd;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &StatusServerWorker::acceptWaiting);
    return true;
}

void StatusServerWorker::closeListener()
{
    // The notifier must not watch a descriptor that is closed (and may be reused).
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void StatusServerWorker::shutdown()
{
    m_shutDown = true;
    m_resumeTimer.stop();
    m_reopenTimer.stop();
    m_reapTimer.stop();
    closeListener();
    // Leaving connections report to onFinished; they are freed here instead.
    StatusConnectionList connections = std::move(m_connections);
    m_connections.clear();
    for (const auto &connection : connections)
        connection->disconnect(this);
    connections.clear();
    m_finished.clear();
    m_perAddress.clear();
    m_busy = false;
}

int StatusServerWorker::busyThreshold() const
{
    return qMax(1, m_limits.maxConnections / 2);
}

void StatusServerWorker::acceptWaiting()
{
    reap();
    const int reserve = reserveStart();
    for (int turn = 0; turn < StatusServer::AcceptsPerWakeUp && !m_shutDown && m_listener >= 0; ++turn) {
        m_shared->acceptCalls.fetch_add(1);
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            m_listenerFailures = 0;
            if (fd >= reserve)
                descriptorsShort(QStringLiteral("only the reserve left"));
            else if (g_connections.load() <= g_ceiling / 2)
                g_ceiling = std::numeric_limits<int>::max();
            if (g_connections.load() >= g_ceiling && !makeRoomForNewcomer()) {
                // The rest of the program's descriptors are not ours to serve with.
                ::close(fd);
                m_shared->dropped.fetch_add(1);
                m_acceptNotifier->setEnabled(false);
                m_resumeTimer.start();
                return;
            }
            accept(fd);
            continue;
        }
        switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        // The client went, or its connection failed before it was taken: the next one.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case ENOPROTOOPT:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: {
            const int error = errno;
            // Out of descriptors the system refuses before it looks for a
            // client: a connection makes way only for one that is waiting.
            if (!clientWaiting())
                return;
            descriptorsShort(qt_error_string(error));
            if (makeRoomForNewcomer())
                continue;
            // Nothing of ours to give back: pause rather than spin on a client that stays waiting.
            m_acceptNotifier->setEnabled(false);
            m_resumeTimer.start();
            return;
        }
        default:
            listenerFailed(errno);
            return;
        }
    }
}

bool StatusServerWorker::clientWaiting() const
{
    pollfd listener{m_listener, POLLIN, 0};
    return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN);
}

void StatusServerWorker::descriptorsShort(const QString &why)
{
    g_ceiling = qMin(g_ceiling, g_connections.load());
    if (!m_descriptorsShortLogged) {
        m_descriptorsShortLogged = true;
        qCWarning(lcStatusServer, "Status page on port %u: no descriptor to spare for a new client (%s); "
                                  "the oldest connections make way",
                  unsigned(m_port), qPrintable(why));
    }
}

bool StatusServerWorker::makeRoomForNewcomer()
{
    // As at the cap: the connection that has waited longest makes way, and
    // its descriptor is the newcomer's.
    const auto before = m_connections.size();
    makeRoom(nullptr, int(before));
    return m_connections.size() < before;
}

void StatusServerWorker::listenerFailed(int error)
{
    closeListener();
    m_errorString = qt_error_string(error);
    if (m_listenerFailures == 0)
        qCWarning(lcStatusServer, "Status page on port %u: the listener failed (%s); it is opened again",
                  unsigned(m_port), qPrintable(qt_error_string(error)));
    retryListener();
}

void StatusServerWorker::retryListener()
{
    if (++m_listenerFailures <= ReopenTries) {
        m_reopenTimer.start();
        return;
    }
    qCWarning(lcStatusServer, "Status page on port %u: given up, no clients are taken any more%s%s",
              unsigned(m_port), m_errorString.isEmpty() ? "" : ": ", qPrintable(m_errorString));
}

void StatusServerWorker::reopen()
{
    if (m_shutDown)
        return;
    if (openListener())
        qCInfo(lcStatusServer, "Status page on port %u: listening again", unsigned(m_port));
    else
        retryListener();
}

void StatusServerWorker::accept(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QHostAddress peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        peer.setAddress(reinterpret_cast<const sockaddr *>(&address));

    // A newcomer always gets a place: one client address cannot take more
    // than its share, and a crowd that never finishes its requests makes way.
    makeRoom(&peer, m_limits.maxConnectionsPerAddress);
    makeRoom(nullptr, m_limits.maxConnections);

    const bool busy = int(m_connections.size()) + 1 >= busyThreshold();
    if (busy && !m_busy)
        for (const auto &connection : m_connections)
            connection->tighten(m_limits.busyRequestTimeoutMs, m_limits.busyLingerTimeoutMs);
    m_busy = busy;

    auto *connection = new StatusConnection(fd, peer, *m_shared, m_limits, busy);
    m_connections.emplace_back(connection);
    connection->place = std::prev(m_connections.end());
    ++m_perAddress[peer];
    connect(connection, &StatusConnection::finished, this, &StatusServerWorker::onFinished);
}

int StatusServerWorker::taken(const QHostAddress *from) const
{
    return from ? m_perAddress.value(*from) : int(m_connections.size());
}

void StatusServerWorker::makeRoom(const QHostAddress *from, int limit)
{
    const auto candidate = [from](const StatusConnection &c) { return !from || c.peer() == *from; };
    // First those without a complete request, oldest first. What a client has
    // sent meanwhile is read before it is judged, so a request that waits in
    // the system is not taken for an idle client.
    for (auto it = m_connections.begin(); taken(from) >= limit && it != m_connections.end();) {
        StatusConnection &connection = **it;
        // A connection that finishes leaves the list, and its place with it.
        ++it;
        if (candidate(connection) && connection.phase() == StatusConnection::Phase::Reading) {
            connection.readNow();
            if (connection.phase() == StatusConnection::Phase::Reading)
                connection.evict();
        }
    }
    // Then, when every one has its page, the oldest of them.
    while (taken(from) >= limit) {
        const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                     [&](const auto &c) { return candidate(*c); });
        if (it == m_connections.end())
            break;
        (*it)->evict();
    }
}

void StatusServerWorker::onFinished(StatusConnection *connection)
{
    // Called from inside the connection: it is freed once that call has returned.
    const auto count = m_perAddress.find(connection->peer());
    if (count != m_perAddress.end() && --*count <= 0)
        m_perAddress.erase(count);
    m_finished.push_back(std::move(*connection->place));
    m_connections.erase(connection->place);
    if (!m_reapTimer.isActive())
        m_reapTimer.start();
    if (int(m_connections.size()) < busyThreshold())
        m_busy = false;
}

void StatusServerWorker::reap()
{
    m_finished.clear();
}

} // namespace kv::detail
