/*
 * Runs an outgoing TCP connection as a PortLink. open() checks port and host, goes to Opening and
 * starts a timer beside the connect; a connection, a socket error or the timeout then ends that
 * phase. The handlers look at the state first, so an event that arrives too late is ignored. Once
 * Open, both a peer's close and a socket error lead to Closed, but only the error is reported as
 * one.
 */
#include "KvTcpClientLink.h"

#include "KvPortSettings.h"

namespace kv {

TcpClientLink::TcpClientLink(const QString &host, const QString &port, QObject *parent)
    : PortLink(parent), m_host(host), m_port(port)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(DefaultConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &TcpClientLink::onConnectTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, &TcpClientLink::onConnected);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpClientLink::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpClientLink::onSocketError);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpClientLink::onReadyRead);
}

TcpClientLink::~TcpClientLink()
{
    // Signals are blocked first, so closing tells nobody about a link that is being destroyed.
    blockSignals(true);
    close();
}

QString TcpClientLink::description() const
{
    return m_host + QLatin1Char(':') + m_port;
}

bool TcpClientLink::open()
{
    // A call while still Opening also returns true and lets the running attempt go on.
    if (state() != State::Closed)
        return true;
    clearError();
    QString portError;
    const auto port = resolveTcpPort(m_port, &portError);
    // resolveTcpPort() accepts 0, which a listener can use but a client cannot dial. The message
    // therefore has two forms: one for a resolved 0, one with the reason the text did not resolve.
    if (!port || *port == 0) {
        reportError(Error::InvalidSettings,
                    port ? QStringLiteral("%1: port 0 cannot be connected to.").arg(description())
                         : QStringLiteral("%1: %2").arg(description(), portError));
        return false;
    }
    if (m_host.trimmed().isEmpty()) {
        reportError(Error::HostNotFound, QStringLiteral("%1: no address given.").arg(description()));
        return false;
    }
    // State and timer are set before the connect starts, so a signal raised during that call
    // already finds the link in Opening.
    setState(State::Opening);
    m_connectTimer.start();
    // Host names are looked up on Qt's resolver thread; nothing here blocks.
    m_socket.connectToHost(m_host.trimmed(), *port);
    return true;
}

void TcpClientLink::close()
{
    m_connectTimer.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        // With nothing left to write, this disconnects at once. With bytes still pending, the
        // socket would linger in its closing state to send them, so abort() drops them and the
        // link is really closed on return.
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.abort();
    }
    setState(State::Closed);
}

qint64 TcpClientLink::write(const QByteArray &data)
{
    if (!isOpen()) {
        setError(Error::NotOpen, QStringLiteral("%1: the connection is not open.").arg(description()));
        return -1;
    }
    if (!admitOutput(data.size()))
        return 0;
    return m_socket.write(data);
}

qint64 TcpClientLink::bytesToWrite() const
{
    return m_socket.bytesToWrite();
}

void TcpClientLink::onConnected()
{
    m_connectTimer.stop();
    // Guards against a connection that completes after the attempt was given up.
    if (state() == State::Opening)
        setState(State::Open);
}

void TcpClientLink::onDisconnected()
{
    m_connectTimer.stop();
    // While Opening, the state is left alone: failOpening() sets it and reports the reason.
    if (state() == State::Open)
        setState(State::Closed);
}

void TcpClientLink::failOpening(Error error, const QString &detail)
{
    m_connectTimer.stop();
    m_socket.abort();
    // Closed comes before the report, so a handler can call open() again from within it. The
    // socket is already aborted then and ready for a new attempt.
    setState(State::Closed);
    reportError(error, QStringLiteral("%1: %2").arg(description(), detail));
}

void TcpClientLink::onSocketError(QAbstractSocket::SocketError error)
{
    if (state() == State::Opening) {
        // The system's own connect timeout gets the same error as the link's timer, so callers see
        // one kind whichever fires first.
        const Error mapped = error == QAbstractSocket::ConnectionRefusedError ? Error::ConnectionRefused
                             : error == QAbstractSocket::HostNotFoundError    ? Error::HostNotFound
                             : error == QAbstractSocket::SocketTimeoutError   ? Error::ConnectTimeout
                                                                              : Error::UnknownError;
        failOpening(mapped, m_socket.errorString());
        return;
    }
    // The peer closing is an ordinary close, reported by disconnected().
    if (state() != State::Open || error == QAbstractSocket::RemoteHostClosedError)
        return;
    // The text is taken while it still describes this error, before abort() resets the socket.
    const QString detail = m_socket.errorString();
    m_socket.abort();
    setState(State::Closed);
    reportError(Error::ResourceError, QStringLiteral("%1: %2").arg(description(), detail));
}

void TcpClientLink::onConnectTimeout()
{
    if (state() == State::Opening)
        failOpening(Error::ConnectTimeout, QStringLiteral("connection timed out."));
}

void TcpClientLink::onReadyRead()
{
    const QByteArray data = m_socket.readAll();
    if (!data.isEmpty())
        Q_EMIT dataReceived(data);
}

} // namespace kv
