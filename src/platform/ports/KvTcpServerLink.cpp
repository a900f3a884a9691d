/*
 * Listens on a TCP port as a PortLink and exchanges bytes with one peer at a time. The state
 * follows the listening socket, not the peer: the link is Open from a successful listen to
 * close(), with or without a connection. onNewConnection() drops the previous peer, adopts the new
 * socket and passes its bytes on as dataReceived().
 */
#include "KvTcpServerLink.h"

#include "KvPortSettings.h"

namespace kv {

TcpServerLink::TcpServerLink(const QHostAddress &address, const QString &port, QObject *parent)
    : PortLink(parent), m_address(address), m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpServerLink::onNewConnection);
}

TcpServerLink::~TcpServerLink()
{
    blockSignals(true);
    close();
}

QString TcpServerLink::description() const
{
    return QStringLiteral("server port ") + m_port;
}

bool TcpServerLink::open()
{
    if (state() != State::Closed)
        return true;
    clearError();
    QString portError;
    const auto port = resolveTcpPort(m_port, &portError);
    // Port 0 is accepted: the system then picks a free port, which listeningPort() tells.
    if (!port) {
        reportError(Error::InvalidSettings, QStringLiteral("%1: %2").arg(description(), portError));
        return false;
    }
    if (!m_server.listen(m_address, *port)) {
        reportError(Error::BindFailed,
                    QStringLiteral("Cannot listen on port %1: %2").arg(*port).arg(m_server.errorString()));
        return false;
    }
    setState(State::Open);
    return true;
}

void TcpServerLink::close()
{
    dropPeer();
    m_server.close();
    setState(State::Closed);
}

void TcpServerLink::dropPeer()
{
    if (!m_peer)
        return;
    QTcpSocket *peer = m_peer;
    // The pointer is cleared and the signals are cut before abort(), so the disconnect it causes
    // cannot lead back here. deleteLater() is needed because this can run inside a signal of the
    // same socket.
    m_peer = nullptr;
    peer->disconnect(this);
    peer->abort();
    peer->deleteLater();
}

qint64 TcpServerLink::write(const QByteArray &data)
{
    if (!isOpen()) {
        setError(Error::NotOpen, QStringLiteral("%1: the port is not open.").arg(description()));
        return -1;
    }
    // Without a peer the data is dropped, not kept for the next one. That gives 0, while -1 stands
    // for a link that is not open.
    if (!hasPeer() || !admitOutput(data.size()))
        return 0;
    return m_peer->write(data);
}

qint64 TcpServerLink::bytesToWrite() const
{
    return m_peer ? m_peer->bytesToWrite() : 0;
}

void TcpServerLink::onNewConnection()
{
    // If three connections are waiting, the first two are dropped in turn and the last one stays.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        dropPeer();
        m_peer = socket;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray data = socket->readAll();
            if (!data.isEmpty())
                Q_EMIT dataReceived(data);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Only the current peer may be dropped here, not one that has since replaced this
            // socket.
            if (m_peer == socket)
                dropPeer();
        });
    }
}

} // namespace kv
