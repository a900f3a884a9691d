#include "KvSerialDeviceWatcher.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSerialPortInfo>

namespace kv {

SerialDeviceWatcher *SerialDeviceWatcher::instance()
{
    static QPointer<SerialDeviceWatcher> watcher;
    if (!watcher)
        watcher = new SerialDeviceWatcher(QCoreApplication::instance());
    return watcher;
}

SerialDeviceWatcher::SerialDeviceWatcher(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(DefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SerialDeviceWatcher::look);
    m_devices = listDevices();
}

void SerialDeviceWatcher::setLister(Lister lister)
{
    m_lister = std::move(lister);
    m_devices = listDevices();
}

QStringList SerialDeviceWatcher::listDevices() const
{
    QStringList devices;
    if (m_lister) {
        devices = m_lister();
    } else {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            devices.append(info.systemLocation());
    }
    devices.sort();
    return devices;
}

void SerialDeviceWatcher::look()
{
    QStringList now = listDevices();
    if (now == m_devices)
        return;
    m_devices = std::move(now);
    Q_EMIT devicesChanged();
}

void SerialDeviceWatcher::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SerialDeviceWatcher::devicesChanged))
        scheduleTimerUpdate();
}

void SerialDeviceWatcher::disconnectNotify(const QMetaMethod &signal)
{
    // Qt may pass an invalid method when everything is disconnected at once.
    if (!signal.isValid() || signal == QMetaMethod::fromSignal(&SerialDeviceWatcher::devicesChanged))
        scheduleTimerUpdate();
}

void SerialDeviceWatcher::scheduleTimerUpdate()
{
    // Qt may call the notifications with its connection lock held (a receiver
    // being destroyed), so the connection state is looked at later.
    QMetaObject::invokeMethod(this, &SerialDeviceWatcher::updateTimer, Qt::QueuedConnection);
}

void SerialDeviceWatcher::updateTimer()
{
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&SerialDeviceWatcher::devicesChanged));
    if (listened && !m_timer.isActive()) {
        m_devices = listDevices();
        m_timer.start();
    } else if (!listened) {
        m_timer.stop();
    }
}

} // namespace kv
