#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace kv {

// One per process: tells when serial devices come or go (a USB adapter plugged
// in or pulled). It looks at the device list on a slow timer, and only while
// someone listens to devicesChanged().
class SerialDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 2000;
    using Lister = std::function<QStringList()>;

    // Created on first use, owned by the application object.
    static SerialDeviceWatcher *instance();

    // The device paths seen at the last look, sorted.
    QStringList devices() const { return m_devices; }
    void setInterval(int ms) { m_timer.setInterval(ms); }
    // Replaces how devices are listed (tests); an empty lister restores the system's.
    void setLister(Lister lister);

Q_SIGNALS:
    void devicesChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    explicit SerialDeviceWatcher(QObject *parent);
    void look();
    QStringList listDevices() const;
    void scheduleTimerUpdate();
    void updateTimer();

    QTimer m_timer;
    QStringList m_devices;
    Lister m_lister;
};

} // namespace kv
