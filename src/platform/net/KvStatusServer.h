#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace kv {

// A value that makes one page. It is published whole on the main thread and
// only read (rendered) on the status thread, so a page sees every value from
// one moment.
class StatusPageSource
{
public:
    virtual ~StatusPageSource() = default;
    virtual QByteArray render() const = 0;
};

namespace detail {
struct StatusServerShared;
class StatusServerWorker;
} // namespace detail

// A small HTTP server that answers every request with the page of the newest
// published snapshot. Its sockets live on one status thread shared by all
// servers of the process, so the main thread never waits for a client, and the
// status thread never waits for the main thread. Outside input is bounded: a
// request is read for at most requestTimeoutMs and maxRequestBytes before the
// page is written anyway (a client that ends its input early gets it too),
// connections are capped in all and per client address, and a client that
// does not take its page is dropped. A new client always gets a place: at a
// cap, the connection that has waited longest without a complete request makes
// way, and a crowded server shortens every deadline. The pages leave the last
// descriptors of the process to the rest of the program: near the limit a
// newcomer takes the place of its page's oldest connection. A listening
// socket that fails is logged once and opened again a little later.
class StatusServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int requestTimeoutMs = 5000;
        int maxRequestBytes = 8 * 1024;
        int maxConnections = 256;
        int maxConnectionsPerAddress = 64;
        // After the page: how long the client gets to take it and hang up.
        int lingerTimeoutMs = 5000;
        // From half of maxConnections on, the deadlines shrink to these.
        int busyRequestTimeoutMs = 1000;
        int busyLingerTimeoutMs = 1000;
    };

    // Clients a listener takes in per wake-up of the status thread.
    static constexpr int AcceptsPerWakeUp = 64;

    explicit StatusServer(QObject *parent = nullptr);
    ~StatusServer() override;

    // Takes effect at the next start.
    void setLimits(const Limits &limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }

    // Why the last start failed.
    enum class StartError { None, Thread, Listen };

    // Listens on address:port (0 lets the system choose). False, with
    // errorString() and startError(), when the status thread cannot be made
    // or the port cannot be bound; the next start tries both again. On
    // success the status thread is running, its event dispatcher made.
    bool start(const QHostAddress &address, quint16 port);
    // Closes the listener and drops every connection before it returns;
    // never waits for a client.
    void stop();
    bool isActive() const { return m_worker != nullptr; }
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_errorString; }
    StartError startError() const { return m_startError; }

    // Main thread: the page every later request gets.
    void publishSource(std::shared_ptr<const StatusPageSource> source);
    template <class Snapshot, class Render>
    void publish(Snapshot snapshot, Render render)
    {
        publishSource(std::make_shared<const Holder<Snapshot, Render>>(std::move(snapshot), std::move(render)));
    }

    // Counters for tests and benchmarks (any thread).
    int connectionCount() const;
    qint64 pagesServed() const;
    qint64 connectionsDropped() const;
    // Connections that made way for a newcomer.
    qint64 connectionsEvicted() const;
    // Connection objects held, closed ones not yet freed included: now and
    // the most at once since the server was made.
    int connectionObjects() const;
    int mostConnectionObjects() const;
    // Times the listener asked the system for a waiting client.
    qint64 acceptAttempts() const;

private:
    template <class Snapshot, class Render>
    class Holder : public StatusPageSource
    {
    public:
        Holder(Snapshot snapshot, Render renderer) : m_snapshot(std::move(snapshot)), m_render(std::move(renderer)) {}
        QByteArray render() const override { return m_render(m_snapshot); }

    private:
        const Snapshot m_snapshot;
        const Render m_render;
    };

    Limits m_limits;
    std::shared_ptr<detail::StatusServerShared> m_shared;
    detail::StatusServerWorker *m_worker = nullptr;   // lives on the status thread; stop() deletes it
    quint16 m_port = 0;
    QString m_errorString;
    StartError m_startError = StartError::None;
};

} // namespace kv
