#pragma once

#include "KvPortLink.h"

#include <QTcpSocket>
#include <QTimer>

namespace kv {

// A TCP connection to an indicator or display at address:port. Connecting runs
// in the background: open() returns at once and opened() or errorOccurred()
// follows, the latter at the latest after connectTimeout().
class TcpClientLink : public PortLink
{
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 5000;

    // `port` is a number or a service name such as "telnet".
    explicit TcpClientLink(const QString &host = {}, const QString &port = {}, QObject *parent = nullptr);
    ~TcpClientLink() override;

    // Take effect at the next open.
    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(const QString &port) { m_port = port; }
    QString port() const { return m_port; }
    void setConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }
    int connectTimeout() const { return m_connectTimer.interval(); }

    bool open() override;
    void close() override;
    qint64 write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;
    QString description() const override;

private:
    void onConnected();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onReadyRead();
    void failOpening(Error error, const QString &detail);

    QString m_host;
    QString m_port;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
};

} // namespace kv
