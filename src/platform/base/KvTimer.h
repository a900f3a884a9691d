#pragma once

#include <QBasicTimer>
#include <QObject>

namespace kv {

// A timer with the semantics the program's logic was designed for:
// - enabling a timer that is already enabled keeps its schedule (a stream of
//   packets that keeps "enabling" a poll timer must not postpone it forever);
// - an interval of 0 never fires, enabled or not;
// - changing the interval of an enabled timer starts its period anew;
// - restart() is disable + enable.
// It repeats until disabled; a one-shot handler disables it. A restart while a
// period counts only moves its end, so a timer restarted by every packet of a
// stream costs no system timer call per packet.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void restart();
    // True while a period is counting (enabled and interval > 0).
    bool isActive() const { return m_timer.isActive(); }

Q_SIGNALS:
    void timeout();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void update();
    static qint64 nowMs();

    QBasicTimer m_timer;
    qint64 m_due = 0;     // when the counting period ends (nowMs())
    int m_armedMs = 0;    // the period the system timer runs with
    int m_interval = 1000;
    bool m_enabled = false;
};

} // namespace kv
