#pragma once

#include "KvStatusServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace kv::detail {

// Shared between a server on the main thread and its worker on the status thread.
struct StatusServerShared
{
    std::mutex mutex;
    std::shared_ptr<const StatusPageSource> source;   // guarded by mutex
    std::atomic<int> connections{0};
    std::atomic<qint64> served{0};
    std::atomic<qint64> dropped{0};

    std::shared_ptr<const StatusPageSource> current()
    {
        std::lock_guard lock(mutex);
        return source;
    }
};

// One client: read the request (bounded), write the page, close gracefully.
class StatusConnection : public QObject
{
    Q_OBJECT
public:
    StatusConnection(QTcpSocket *socket, StatusServerShared &shared, const StatusServer::Limits &limits,
                     QObject *parent);
    ~StatusConnection() override;

Q_SIGNALS:
    void finished(kv::detail::StatusConnection *connection);

private:
    enum class Phase { Reading, Writing, Closing, Done };

    void onReadyRead();
    void onBytesWritten();
    void onTimeout();
    void onPeerGone();
    // True when the bytes end the request (an empty line).
    bool scan(const QByteArray &bytes);
    void respond();
    void finish(bool dropped);

    QTcpSocket *m_socket;
    StatusServerShared &m_shared;
    StatusServer::Limits m_limits;
    QTimer m_timer{this};
    Phase m_phase = Phase::Reading;
    qint64 m_requestBytes = 0;
    int m_lineLength = 0;
    char m_lastByte = 0;
};

// Owns the listener and its connections on the status thread.
class StatusServerWorker : public QObject
{
    Q_OBJECT
public:
    StatusServerWorker(std::shared_ptr<StatusServerShared> shared, const StatusServer::Limits &limits);
    ~StatusServerWorker() override;

    // Called before the worker moves to the status thread.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    // On the status thread: close the listener and drop every connection.
    void shutdown();

private:
    void acceptPending();
    void onFinished(StatusConnection *connection);

    std::shared_ptr<StatusServerShared> m_shared;
    StatusServer::Limits m_limits;
    QTcpServer m_server{this};   // a child, so it moves with the worker
    int m_active = 0;
    bool m_shutDown = false;
};

} // namespace kv::detail
