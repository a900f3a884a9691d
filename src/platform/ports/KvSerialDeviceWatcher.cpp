/*
 * Keeps a cached, sorted list of serial device paths and signals when it changes. With libudev and
 * a running daemon, a socket notifier calls drain(), and an add or remove leads to deviceEvent(),
 * which lists again and compares with the cache. Without events, refresh() lists again on each
 * call. m_listed tells whether the cache holds a listing; setLister() clears it, so the next query
 * uses the new lister.
 */
#include "KvSerialDeviceWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#ifdef KV_HAVE_LIBUDEV
#include <libudev.h>
#include <unistd.h>
#endif

namespace kv {

#ifdef KV_HAVE_LIBUDEV
// A udev monitor on the tty subsystem, read when its socket has news.
struct SerialDeviceWatcher::Udev
{
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Udev()
    {
        // The notifier watches the monitor's descriptor, so it goes before the monitor that owns
        // that descriptor.
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    // True when a device came or went; drains what the socket holds.
    bool drain()
    {
        bool changed = false;
        while (udev_device *device = udev_monitor_receive_device(monitor)) {
            const char *action = udev_device_get_action(device);
            // Other actions, such as "change", are read off the socket but cause no new listing.
            // Several adds in one wake-up cause just one.
            if (action && (qstrcmp(action, "add") == 0 || qstrcmp(action, "remove") == 0))
                changed = true;
            udev_device_unref(device);
        }
        return changed;
    }
};
#else
struct SerialDeviceWatcher::Udev
{
};
#endif

SerialDeviceWatcher *SerialDeviceWatcher::instance()
{
    // The application object deletes the watcher; the QPointer then turns null, and a later call
    // makes a new one instead of returning a dangling pointer.
    static QPointer<SerialDeviceWatcher> watcher;
    if (!watcher)
        watcher = new SerialDeviceWatcher(QCoreApplication::instance());
    return watcher;
}

SerialDeviceWatcher::SerialDeviceWatcher(QObject *parent) : QObject(parent)
{
    startDeviceEvents();
}

// Defined here because unique_ptr needs the complete Udev type to delete it.
SerialDeviceWatcher::~SerialDeviceWatcher() = default;

void SerialDeviceWatcher::startDeviceEvents()
{
#ifdef KV_HAVE_LIBUDEV
    // Without a running udev daemon a monitor would hear nothing: the daemon
    // is what sends the events (after the device links exist).
    if (::access("/run/udev/control", F_OK) != 0)
        return;
    // Held locally until all steps succeed: an early return frees what was built and leaves m_udev
    // null, so refresh() falls back to listing again.
    auto watch = std::make_unique<Udev>();
    watch->context = udev_new();
    if (!watch->context)
        return;
    watch->monitor = udev_monitor_new_from_netlink(watch->context, "udev");
    // The filter is set before receiving is enabled, so events of other subsystems are not queued
    // in between.
    if (!watch->monitor || udev_monitor_filter_add_match_subsystem_devtype(watch->monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(watch->monitor) < 0)
        return;
    const int fd = udev_monitor_get_fd(watch->monitor);
    if (fd < 0)
        return;
    watch->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The raw pointer is enough: the Udev owns the notifier, so the lambda is not called after the
    // Udev is gone.
    Udev *raw = watch.get();
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this, raw] {
        if (raw->drain())
            deviceEvent();
    });
    m_udev = std::move(watch);
#endif
}

bool SerialDeviceWatcher::watchesDeviceEvents() const { return m_udev != nullptr; }

void SerialDeviceWatcher::setLister(Lister lister)
{
    m_lister = std::move(lister);
    m_listed = false;
}

QStringList SerialDeviceWatcher::systemDevices()
{
    QStringList devices;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        devices.append(info.systemLocation());
    // The stable names of USB adapters; a link whose device is gone is left out.
    const QFileInfoList links =
        QDir(QStringLiteral("/dev/serial/by-id")).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links)
        if (link.isSymLink() && link.exists())
            devices.append(link.absoluteFilePath());
    return devices;
}

QStringList SerialDeviceWatcher::listDevices() const
{
    QStringList devices = m_lister ? m_lister() : systemDevices();
    // Sorting makes the comparison in deviceEvent() depend on which devices exist, not on the
    // order they were found in.
    devices.sort();
    return devices;
}

QStringList SerialDeviceWatcher::devices()
{
    if (!m_listed) {
        m_devices = listDevices();
        m_listed = true;
    }
    return m_devices;
}

QStringList SerialDeviceWatcher::refresh()
{
    if (!watchesDeviceEvents() || !m_listed) {
        m_devices = listDevices();
        m_listed = true;
    }
    return m_devices;
}

void SerialDeviceWatcher::deviceEvent()
{
    QStringList now = listDevices();
    // An event before the first listing counts as a change, as there is nothing to compare with. A
    // device that left and returned between two listings gives equal lists and no signal.
    const bool changed = !m_listed || now != m_devices;
    // The cache is updated before the signal, so a slot that calls devices() gets the new list.
    m_devices = std::move(now);
    m_listed = true;
    if (changed)
        Q_EMIT devicesChanged();
}

} // namespace kv
