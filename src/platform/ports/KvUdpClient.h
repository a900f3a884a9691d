#pragma once

#include "KvPortLink.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace kv {

// Sends each write as one datagram to host:port, bytes as given. Sending is
// best effort: errors are ignored and a datagram that cannot go is dropped.
class UdpClient : public PortLink
{
    Q_OBJECT
public:
    explicit UdpClient(const QString &host = {}, quint16 port = 0, QObject *parent = nullptr);
    ~UdpClient() override;

    // A host name is looked up in the background at open; until the answer
    // arrives, datagrams are dropped.
    void setHost(const QString &host);
    QString host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }

    bool open() override;
    void close() override;
    // The datagram's size, or -1 when it was not sent.
    qint64 write(const QByteArray &data) override;
    QString description() const override;

private:
    void resolve();

    QString m_host;
    quint16 m_port = 0;
    QHostAddress m_target;
    int m_lookupId = -1;
    QUdpSocket m_socket;
};

} // namespace kv
