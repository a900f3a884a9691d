#include "KvTimer.h"

#include <QTimerEvent>

#include <time.h>

namespace kv {

Timer::Timer(QObject *parent) : QObject(parent) {}

void Timer::setInterval(int ms)
{
    ms = qMax(0, ms);
    if (ms == m_interval)
        return;
    m_interval = ms;
    update();
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

qint64 Timer::nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Timer::restart()
{
    if (m_enabled && m_timer.isActive()) {
        // The running system timer fires early now; timerEvent() waits out the rest.
        m_due = nowMs() + m_interval;
        return;
    }
    setEnabled(false);
    setEnabled(true);
}

void Timer::update()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0) {
        m_due = nowMs() + m_interval;
        m_armedMs = m_interval;
        m_timer.start(m_interval, Qt::PreciseTimer, this);
    }
}

void Timer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    const qint64 now = nowMs();
    if (m_due - now > 1) { // a millisecond early is the clocks rounding apart
        // Restarted since this period began: wait for the end it has now.
        m_armedMs = int(m_due - now);
        m_timer.start(m_armedMs, Qt::PreciseTimer, this);
        return;
    }
    m_due = now + m_interval;
    if (m_armedMs != m_interval) {
        m_armedMs = m_interval;
        m_timer.start(m_interval, Qt::PreciseTimer, this);
    }
    Q_EMIT timeout();
}

} // namespace kv
