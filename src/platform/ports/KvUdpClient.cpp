/*
 * Sends datagrams to one host and port as a PortLink. An IP address becomes the target at once; a
 * name starts a lookup that sets it later, and m_lookupId is -1 while none runs.
 */
#include "KvUdpClient.h"

#include <QHostInfo>

namespace kv {

UdpClient::UdpClient(const QString &host, quint16 port, QObject *parent)
    : PortLink(parent), m_host(host), m_port(port)
{
}

UdpClient::~UdpClient()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    blockSignals(true);
    close();
}

QString UdpClient::description() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

void UdpClient::setHost(const QString &host)
{
    m_host = host;
    if (isOpen())
        resolve();
}

void UdpClient::resolve()
{
    // A running lookup is stopped first, or its late answer could replace the new host's target.
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    // A host name gives a null address here, which also clears the old target, so nothing goes to
    // the previous host during the lookup.
    m_target = QHostAddress(m_host.trimmed());
    if (!m_target.isNull() || m_host.trimmed().isEmpty())
        return;
    m_lookupId = QHostInfo::lookupHost(m_host.trimmed(), this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        // A failed lookup leaves the target null; the next try comes with setHost() or a new
        // open().
        if (!info.addresses().isEmpty())
            m_target = info.addresses().constFirst();
    });
}

bool UdpClient::open()
{
    if (state() != State::Closed)
        return true;
    clearError();
    resolve();
    setState(State::Open);
    return true;
}

void UdpClient::close()
{
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_socket.abort();
    setState(State::Closed);
}

qint64 UdpClient::write(const QByteArray &data)
{
    if (!isOpen() || m_target.isNull())
        return -1;
    return m_socket.writeDatagram(data, m_target, m_port);
}

} // namespace kv
