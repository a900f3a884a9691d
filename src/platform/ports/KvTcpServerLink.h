#pragma once

#include "KvPortLink.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace kv {

// TCP server mode: listens on the port and talks to the one peer that connected
// (an indicator or display that dials in). The link is open while it listens;
// a new connection replaces the previous one, so a peer that reconnects after
// a crash is never locked out by its own dead connection.
class TcpServerLink : public PortLink
{
    Q_OBJECT
public:
    // `port` is a number or a service name.
    explicit TcpServerLink(const QHostAddress &address = QHostAddress::Any, const QString &port = {},
                           QObject *parent = nullptr);
    ~TcpServerLink() override;

    void setPort(const QString &port) { m_port = port; }
    QString port() const { return m_port; }
    quint16 listeningPort() const { return m_server.serverPort(); }
    bool hasPeer() const { return m_peer && m_peer->state() == QAbstractSocket::ConnectedState; }

    bool open() override;
    void close() override;
    // Bytes for the connected peer; 0 when nobody is connected.
    qint64 write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;
    QString description() const override;

private:
    void onNewConnection();
    void dropPeer();

    QHostAddress m_address;
    QString m_port;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
};

} // namespace kv
