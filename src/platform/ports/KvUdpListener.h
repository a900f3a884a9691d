#pragma once

#include "KvPortLink.h"

namespace kv {

// Receives datagrams on address:port; every datagram is one packet, never split
// or joined. Reading is bounded per wake-up so a flood cannot starve the main
// thread; the rest is read on the next turn of the event loop. What the
// system's receive queue cannot hold is dropped by the system; reading goes on.
//
// All listeners of a thread share one epoll set watched by one notifier, so a
// datagram wakes the event loop for its own socket only, however many scales
// listen. While datagrams come densely the set is read on a 1 ms clock instead,
// so a turn of the loop reads many at once.
class UdpListener : public PortLink
{
    Q_OBJECT
public:
    static constexpr int MaxDatagramsPerWakeup = 64;
    static constexpr qint64 MaxDatagramSize = 65536;

    // `port` must be a number (0 lets the system choose).
    explicit UdpListener(const QString &address = QStringLiteral("0.0.0.0"), const QString &port = {},
                         QObject *parent = nullptr);
    ~UdpListener() override;

    void setAddress(const QString &address) { m_address = address; }
    QString address() const { return m_address; }
    void setPort(const QString &port) { m_port = port; }
    QString port() const { return m_port; }
    quint16 boundPort() const { return m_boundPort; }

    // Called on this thread once the datagrams of a wake-up are all delivered,
    // for a receiver that works them off together.
    static void setAfterReading(void (*handler)()) { s_afterReading = handler; }
    // True while the datagrams of a wake-up are being delivered on this
    // thread; the handler set above is called when that ends.
    static bool isReading() { return s_reading; }

    bool open() override;
    void close() override;
    // A listener sends nothing.
    qint64 write(const QByteArray &) override { return -1; }
    QString description() const override;

private:
    friend class UdpReadySet;
    // Called by the thread's epoll set when the socket has datagrams.
    void readPending();

    QString m_address;
    QString m_port;
    int m_fd = -1;
    quint64 m_key = 0; // this listener in the thread's epoll set
    quint16 m_boundPort = 0;
    static thread_local void (*s_afterReading)();
    static thread_local bool s_reading;
};

} // namespace kv
