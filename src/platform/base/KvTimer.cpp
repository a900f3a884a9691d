#include "KvTimer.h"

#include <QTimerEvent>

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

void Timer::restart()
{
    setEnabled(false);
    setEnabled(true);
}

void Timer::update()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval, Qt::PreciseTimer, this);
}

void Timer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    Q_EMIT timeout();
}

} // namespace kv
