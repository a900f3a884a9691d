#include "PacketMatcher.h"

#include <QElapsedTimer>
#include <QPointer>
#include <utility>

namespace kv {

namespace {

// Case folding of the 8-bit code page: ASCII and Latin-1 letters.
inline char fold(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return static_cast<char>(u - 0x20);
    return c;
}

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

PacketMatcher::PacketMatcher(QObject *parent) : QObject(parent), m_clock(&steadyMs)
{
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &PacketMatcher::checkTimeout);
}

void PacketMatcher::setClock(Clock clock) { m_clock = clock ? std::move(clock) : Clock(&steadyMs); }

qint64 PacketMatcher::now() const { return m_clock(); }

void PacketMatcher::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_buffer.clear();
        m_timeoutTimer.stop();
    }
}

void PacketMatcher::setPacketSize(qsizetype size) { m_packetSize = qMax<qsizetype>(0, size); }

void PacketMatcher::setEndString(const QByteArray &endString)
{
    m_endString = endString;
    m_endFolded.resize(endString.size());
    for (qsizetype i = 0; i < endString.size(); ++i)
        m_endFolded[i] = fold(endString[i]);
}

void PacketMatcher::setTimeoutTicks(int ticks)
{
    m_timeoutTicks = qMax(0, ticks);
    if (m_buffer.isEmpty() || m_timeoutTicks == 0)
        m_timeoutTimer.stop();
    else
        armTimeout();
}

void PacketMatcher::armTimeout()
{
    if (m_timeoutTicks == 0)
        return;
    const qint64 left = m_firstByteAt + qint64(m_timeoutTicks) * TickMs - now();
    m_timeoutTimer.start(int(qBound<qint64>(0, left, qint64(m_timeoutTicks) * TickMs)));
}

bool PacketMatcher::endsWithEndString() const
{
    const qsizetype n = m_endFolded.size();
    if (n == 0 || m_buffer.size() < n)
        return false;
    const char *tail = m_buffer.constData() + m_buffer.size() - n;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (fold(tail[i]) != m_endFolded[i])
            return false;
    }
    return true;
}

void PacketMatcher::checkTimeout()
{
    if (!m_enabled || m_buffer.isEmpty() || m_timeoutTicks == 0)
        return;
    if (now() - m_firstByteAt < qint64(m_timeoutTicks) * TickMs) {
        armTimeout();
        return;
    }
    m_timeoutTimer.stop();
    const QByteArray packet = std::exchange(m_buffer, QByteArray());
    Q_EMIT packetTimedOut(packet);
}

void PacketMatcher::feed(const QByteArray &bytes)
{
    if (!m_enabled || bytes.isEmpty())
        return;
    QPointer<PacketMatcher> alive(this);
    // A packet that was due before these bytes came is handed over first.
    checkTimeout();
    if (!alive || !m_enabled)
        return;
    const qint64 arrival = now();
    for (const char c : bytes) {
        if (m_buffer.isEmpty()) {
            m_firstByteAt = arrival;
            m_buffer.reserve(m_packetSize > 0 ? qMin(m_packetSize, MaxPacketSize) : 64);
            armTimeout();
        }
        m_buffer.append(c);
        bool complete;
        if (m_packetSize > 0)
            complete = m_buffer.size() >= m_packetSize;
        else
            complete = !m_endFolded.isEmpty() && fold(c) == m_endFolded.back() && endsWithEndString();
        // A peer that never sends the end must not exhaust memory.
        if (!complete && m_buffer.size() >= MaxPacketSize) {
            complete = true;
            ++m_capped;
        }
        if (!complete)
            continue;
        m_timeoutTimer.stop();
        const QByteArray packet = std::exchange(m_buffer, QByteArray());
        Q_EMIT packetReceived(packet);
        // A handler may disable or delete the matcher.
        if (!alive || !m_enabled)
            return;
    }
}

} // namespace kv
