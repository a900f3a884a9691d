#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace kv {

// One per process: the machine's serial devices, and news when they come or go
// (a USB adapter plugged in or pulled).
//
// The list is taken once, at first use (listing costs tens of milliseconds).
// Where a udev daemon runs, its device events keep the list current and
// nothing else looks. Where none runs (a container, a minimal system), there
// are no events and no polling: the list is taken again only when somebody
// asks for a fresh one (refresh()), e.g. when a port list is shown.
class SerialDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;

    // Created on first use, owned by the application object.
    static SerialDeviceWatcher *instance();
    ~SerialDeviceWatcher() override;

    // The device paths as last seen, sorted; taken now when never taken.
    QStringList devices();
    // A current list: the same as devices() while device events keep it
    // current, otherwise taken again now.
    QStringList refresh();
    // True while the system's device events are watched.
    bool watchesDeviceEvents() const;

    // Replaces how devices are listed (tests); an empty lister restores the system's.
    void setLister(Lister lister);
    const Lister &lister() const { return m_lister; }

    // The system's device list: what Qt enumerates, then the stable names of
    // /dev/serial/by-id that lead to a device.
    static QStringList systemDevices();

public Q_SLOTS:
    // A device came or went: look again and tell when the set differs.
    void deviceEvent();

Q_SIGNALS:
    void devicesChanged();

private:
    explicit SerialDeviceWatcher(QObject *parent);
    QStringList listDevices() const;
    void startDeviceEvents();

    struct Udev;
    std::unique_ptr<Udev> m_udev;
    QStringList m_devices;
    bool m_listed = false;
    Lister m_lister;
};

} // namespace kv
