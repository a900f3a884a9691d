#include "KvStatusServerWorker.h"

#include <sys/socket.h>

namespace kv::detail {

StatusConnection::StatusConnection(QTcpSocket *socket, StatusServerShared &shared,
                                   const StatusServer::Limits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_shared(shared), m_limits(limits)
{
    m_socket->setParent(this);
    m_shared.connections.fetch_add(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StatusConnection::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &StatusConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &StatusConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::readChannelFinished, this, &StatusConnection::onPeerGone);
    connect(m_socket, &QTcpSocket::disconnected, this, &StatusConnection::onPeerGone);
    m_timer.start(m_limits.requestTimeoutMs);
    // Bytes may have arrived before the connection was taken from the queue.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &StatusConnection::onReadyRead, Qt::QueuedConnection);
}

StatusConnection::~StatusConnection()
{
    m_socket->disconnect(this);
    m_socket->abort();
    m_shared.connections.fetch_sub(1);
}

bool StatusConnection::scan(const QByteArray &bytes)
{
    // Lines end with LF; a CR before it belongs to the line end. The request
    // ends at the first empty line.
    for (const char c : bytes) {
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

void StatusConnection::onReadyRead()
{
    if (m_phase != Phase::Reading) {
        // Whatever the client still sends is of no interest; keep the buffers empty.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    const qint64 room = m_limits.maxRequestBytes - m_requestBytes;
    const QByteArray bytes = m_socket->read(qMax<qint64>(room, 0));
    m_requestBytes += bytes.size();
    if (scan(bytes) || m_requestBytes >= m_limits.maxRequestBytes)
        respond();
}

void StatusConnection::respond()
{
    m_phase = Phase::Writing;
    m_socket->skip(m_socket->bytesAvailable());
    const auto source = m_shared.current();
    const QByteArray page = source ? source->render() : QByteArray();
    m_timer.start(m_limits.lingerTimeoutMs);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish(false);
        return;
    }
    if (page.isEmpty() || m_socket->write(page) < 0) {
        finish(false);
        return;
    }
    m_shared.served.fetch_add(1);
}

void StatusConnection::onBytesWritten()
{
    if (m_phase != Phase::Writing || m_socket->bytesToWrite() > 0)
        return;
    // All of the page is with the system. End our side and let the client
    // hang up, so unread request bytes never turn the close into a reset that
    // could destroy the page on its way.
    m_phase = Phase::Closing;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void StatusConnection::onPeerGone()
{
    switch (m_phase) {
    case Phase::Reading:
        // The request ended early; the page is written anyway.
        respond();
        break;
    case Phase::Writing:
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            finish(false);
        break;
    case Phase::Closing:
        finish(false);
        break;
    case Phase::Done:
        break;
    }
}

void StatusConnection::onTimeout()
{
    switch (m_phase) {
    case Phase::Reading:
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

void StatusConnection::finish(bool dropped)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timer.stop();
    if (dropped)
        m_shared.dropped.fetch_add(1);
    Q_EMIT finished(this);
}

StatusServerWorker::StatusServerWorker(std::shared_ptr<StatusServerShared> shared,
                                       const StatusServer::Limits &limits)
    : m_shared(std::move(shared)), m_limits(limits)
{
    m_server.setMaxPendingConnections(qMax(1, m_limits.maxConnections));
    connect(&m_server, &QTcpServer::newConnection, this, &StatusServerWorker::acceptPending);
}

StatusServerWorker::~StatusServerWorker()
{
    shutdown();
}

bool StatusServerWorker::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void StatusServerWorker::shutdown()
{
    m_shutDown = true;
    m_server.close();
    // Connections are children: abort them now rather than when the worker goes.
    const auto connections = findChildren<StatusConnection *>(Qt::FindDirectChildrenOnly);
    for (StatusConnection *connection : connections)
        delete connection;
    m_active = 0;
}

void StatusServerWorker::acceptPending()
{
    while (!m_shutDown && m_active < m_limits.maxConnections && m_server.hasPendingConnections()) {
        QTcpSocket *socket = m_server.nextPendingConnection();
        if (!socket)
            break;
        ++m_active;
        auto *connection = new StatusConnection(socket, *m_shared, m_limits, this);
        connect(connection, &StatusConnection::finished, this, &StatusServerWorker::onFinished);
    }
    // At the cap, further clients wait in the queue until a connection ends.
    if (m_active >= m_limits.maxConnections)
        m_server.pauseAccepting();
}

void StatusServerWorker::onFinished(StatusConnection *connection)
{
    --m_active;
    connection->deleteLater();
    if (m_shutDown)
        return;
    m_server.resumeAccepting();
    acceptPending();
}

} // namespace kv::detail
