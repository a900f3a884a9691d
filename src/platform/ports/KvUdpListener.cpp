#include "KvUdpListener.h"

#include <QPointer>

namespace kv {

UdpListener::UdpListener(const QString &address, const QString &port, QObject *parent)
    : PortLink(parent), m_address(address), m_port(port)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpListener::readPending);
}

UdpListener::~UdpListener()
{
    blockSignals(true);
    close();
}

QString UdpListener::description() const
{
    return m_address + QLatin1Char(':') + m_port;
}

bool UdpListener::open()
{
    if (state() != State::Closed)
        return true;
    clearError();
    bool numeric = false;
    const uint port = m_port.trimmed().toUInt(&numeric);
    if (!numeric || port > 65535) {
        reportError(Error::InvalidSettings,
                    QStringLiteral("UDP port \"%1\" is not a number from 0 to 65535.").arg(m_port));
        return false;
    }
    const QString addressText = m_address.trimmed();
    const QHostAddress address = addressText.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                       : QHostAddress(addressText);
    if (address.isNull()) {
        reportError(Error::InvalidSettings, QStringLiteral("\"%1\" is not an IP address.").arg(m_address));
        return false;
    }
    if (!m_socket.bind(address, quint16(port))) {
        const QString detail = m_socket.errorString();
        m_socket.abort();
        reportError(Error::BindFailed,
                    QStringLiteral("Cannot listen for UDP on %1:%2: %3").arg(address.toString()).arg(port).arg(detail));
        return false;
    }
    setState(State::Open);
    return true;
}

void UdpListener::close()
{
    m_socket.abort();
    setState(State::Closed);
}

void UdpListener::readPending()
{
    // No catch-up of our own: each read turns the socket's notifier on again,
    // and a socket that still holds datagrams wakes the loop on its next turn,
    // after the other work waiting there.
    QPointer<UdpListener> guard(this);
    for (int i = 0; i < MaxDatagramsPerWakeup; ++i) {
        if (!isOpen())
            return;
        if (!m_socket.hasPendingDatagrams()) {
            // Qt marks the socket unread at each notification and switches
            // the notifier off at the next one until a read clears the mark.
            // A notification that finds nothing (the datagrams were read
            // since it was raised) must still read, or reading stops for good.
            if (i == 0)
                readAfterEmptyNotification();
            return;
        }
        const qint64 size = m_socket.pendingDatagramSize();
        QByteArray datagram(qMax<qint64>(size, 0), Qt::Uninitialized);
        const qint64 read = m_socket.readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            continue;
        datagram.truncate(read);
        Q_EMIT dataReceived(datagram);
        if (!guard)
            return;
    }
}

void UdpListener::readAfterEmptyNotification()
{
    // A datagram that came in meanwhile is read whole and delivered, not lost.
    QByteArray datagram(MaxDatagramSize, Qt::Uninitialized);
    const qint64 read = m_socket.readDatagram(datagram.data(), datagram.size());
    if (read < 0)
        return;
    datagram.truncate(read);
    Q_EMIT dataReceived(datagram);
}

} // namespace kv
