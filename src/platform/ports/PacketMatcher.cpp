#include "PacketMatcher.h"

#include <QPointer>

#include <cstring>
#include <time.h>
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

// The coarse clock (a few milliseconds fine) is read at every chunk; time-outs
// are counted in ticks of 55 ms, so it is fine enough and costs far less.
qint64 steadyMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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

void PacketMatcher::armTimeoutForNewPacket()
{
    // A running timer is left alone: when it fires early for a packet that
    // has since completed, checkTimeout() sets it for the packet in hand. So
    // a steady stream costs no timer restart per packet.
    if (m_timeoutTicks == 0 || m_timeoutTimer.isActive())
        return;
    m_timeoutTimer.start(m_timeoutTicks * TickMs);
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

bool PacketMatcher::endsWithEndString(const char *begin, const char *last) const
{
    // The end string's bytes before `last` lie in this chunk from `begin` on,
    // and before that in what was collected.
    const qsizetype n = m_endFolded.size();
    const qsizetype inChunk = last - begin + 1;
    if (inChunk + m_buffer.size() < n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype back = n - 1 - i; // bytes before `last`
        const char c = back < inChunk ? *(last - back) : m_buffer.at(m_buffer.size() - (back - inChunk) - 1);
        if (fold(c) != m_endFolded[i])
            return false;
    }
    return true;
}

const char *PacketMatcher::findEnd(const char *from, const char *to, const char *chunk) const
{
    // The end string's last byte, in either case, then the whole of it.
    const char last = m_endFolded.back();
    const auto u = static_cast<unsigned char>(last);
    const bool letter = (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
    for (const char *p = from; p < to; ++p) {
        if (letter) {
            while (p < to && fold(*p) != last)
                ++p;
        } else {
            p = static_cast<const char *>(std::memchr(p, last, size_t(to - p)));
        }
        if (!p || p >= to)
            return nullptr;
        if (endsWithEndString(chunk, p))
            return p;
    }
    return nullptr;
}

void PacketMatcher::checkTimeout()
{
    if (!m_enabled || m_buffer.isEmpty() || m_timeoutTicks == 0)
        return;
    checkTimeoutAt(now());
}

void PacketMatcher::checkTimeoutAt(qint64 time)
{
    if (!m_enabled || m_buffer.isEmpty() || m_timeoutTicks == 0)
        return;
    if (time - m_firstByteAt < qint64(m_timeoutTicks) * TickMs) {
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
    const qint64 arrival = now();
    // A packet that was due before these bytes came is handed over first.
    checkTimeoutAt(arrival);
    if (!alive || !m_enabled)
        return;
    // The chunk is cut where packets end; only a packet's start that reaches
    // beyond the chunk is kept for the next one.
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    while (at < end) {
        if (m_buffer.isEmpty()) {
            m_firstByteAt = arrival;
            armTimeoutForNewPacket();
        }
        // No packet grows beyond the cap: a peer that never sends the end
        // must not exhaust memory.
        const qsizetype room = MaxPacketSize - m_buffer.size();
        const char *limit = end - at > room ? at + room : end;
        const char *last = nullptr; // the packet's last byte in this chunk
        bool capped = false;
        if (m_packetSize > 0) {
            const qsizetype missing = qMin(m_packetSize, MaxPacketSize) - m_buffer.size();
            if (end - at >= missing) {
                last = at + missing - 1;
                capped = m_packetSize > MaxPacketSize;
            }
        } else if (!m_endFolded.isEmpty()) {
            last = findEnd(at, limit, at);
        }
        if (!last && limit < end) {
            last = limit - 1;
            capped = true;
        }
        if (!last) {
            m_buffer.append(at, end - at);
            return;
        }
        if (capped)
            ++m_capped;
        QByteArray packet;
        if (m_buffer.isEmpty()) {
            packet = QByteArray(at, last - at + 1);
        } else {
            m_buffer.append(at, last - at + 1);
            packet = std::exchange(m_buffer, QByteArray());
        }
        at = last + 1;
        Q_EMIT packetReceived(packet);
        // A handler may disable or delete the matcher.
        if (!alive || !m_enabled)
            return;
    }
}

} // namespace kv
