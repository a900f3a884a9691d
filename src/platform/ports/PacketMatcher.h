#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

namespace kv {

// Cuts a byte stream into packets. With packet size 0 a packet runs up to and
// including the end string (compared without regard to case); with a size N
// every N bytes are a packet. A packet whose end has not come a time-out after
// its first byte is handed over as collected; an idle stream never times out.
// No packet grows beyond MaxPacketSize: it is handed over complete at that size.
class PacketMatcher : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; tests inject their own.
    using Clock = std::function<qint64()>;

    static constexpr int TickMs = 55;
    static constexpr int DefaultTimeoutTicks = 18;
    static constexpr qsizetype MaxPacketSize = 4096;

    explicit PacketMatcher(QObject *parent = nullptr);

    void setClock(Clock clock);

    bool isEnabled() const { return m_enabled; }
    // Disabling drops what was collected; enabling an enabled matcher keeps it.
    void setEnabled(bool enabled);

    qsizetype packetSize() const { return m_packetSize; }
    void setPacketSize(qsizetype size);
    QByteArray endString() const { return m_endString; }
    void setEndString(const QByteArray &endString);
    // 0 turns the time-out off.
    int timeoutTicks() const { return m_timeoutTicks; }
    void setTimeoutTicks(int ticks);

    // Bytes in arrival order; ignored while disabled.
    void feed(const QByteArray &bytes);
    // Hands over the collected bytes when the time-out has passed; the owner's
    // timer calls it, and feed() calls it before taking new bytes.
    void checkTimeout();

    const QByteArray &collected() const { return m_buffer; }
    // Packets handed over at the size cap, for the owner's diagnostics.
    qint64 cappedPackets() const { return m_capped; }

Q_SIGNALS:
    void packetReceived(const QByteArray &packet);
    void packetTimedOut(const QByteArray &collected);

private:
    qint64 now() const;
    bool endsWithEndString() const;
    // Whether the end string ends at `last`, a byte of the chunk that starts at `begin`.
    bool endsWithEndString(const char *begin, const char *last) const;
    // The first byte in [from, to) at which the end string ends, or null.
    const char *findEnd(const char *from, const char *to, const char *chunk) const;
    void armTimeout();
    void checkTimeoutAt(qint64 time);
    void armTimeoutForNewPacket();

    Clock m_clock;
    QTimer m_timeoutTimer;
    QByteArray m_buffer;
    QByteArray m_endFolded;
    QByteArray m_endString;
    qsizetype m_packetSize = 0;
    int m_timeoutTicks = DefaultTimeoutTicks;
    qint64 m_firstByteAt = 0;
    qint64 m_capped = 0;
    bool m_enabled = false;
};

} // namespace kv
