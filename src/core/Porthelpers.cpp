#include "Porthelpers.h"

#include "platform/base/KvCursorGuard.h"

#include <QHash>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

QStringList systemSerialDevices()
{
    QStringList paths;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        paths << info.systemLocation();
    return paths;
}

SerialDeviceLister &currentLister()
{
    static SerialDeviceLister lister = systemSerialDevices;
    return lister;
}

QStringList devicePaths()
{
    const SerialDeviceLister &lister = currentLister();
    return lister ? lister() : QStringList();
}

} // namespace

ScopedSerialDeviceLister::ScopedSerialDeviceLister(SerialDeviceLister lister)
    : m_previous(std::move(currentLister()))
{
    currentLister() = std::move(lister);
}

ScopedSerialDeviceLister::~ScopedSerialDeviceLister()
{
    currentLister() = std::move(m_previous);
}

int SerialPortNumberFromDevice(const QString &devicePath)
{
    if (devicePath.isEmpty())
        return 0;
    static const struct
    {
        const char *prefix;
        int base;
    } families[] = {
        {"/dev/ttyS", 1},     {"/dev/ttyUSB", 101}, {"/dev/ttyACM", 201},
        {"/dev/ttyAMA", 301}, {"/dev/rfcomm", 401},
    };
    for (const auto &family : families) {
        const QString prefix = QString::fromLatin1(family.prefix);
        if (!devicePath.startsWith(prefix))
            continue;
        bool ok = false;
        const int index = devicePath.mid(prefix.size()).toInt(&ok, 10);
        if (ok && index >= 0 && index < 100)
            return family.base + index;
    }
    // A fixed seed keeps the number the same in every run.
    return 1000 + int(qHash(devicePath, 0) % 1000000u);
}

QString SerialPortDeviceFromName(const QString &portName)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = com.match(portName);
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return portName;
}

int ListSerialPorts(QList<SerialPortItem> &list)
{
    kv::CursorGuard hourglass;
    list.clear();
    for (const QString &path : devicePaths()) {
        if (!path.isEmpty())
            list.append({path, SerialPortNumberFromDevice(path)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SerialPortItem &a, const SerialPortItem &b) { return a.number < b.number; });
    // The same device reported twice is listed once.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const SerialPortItem &a, const SerialPortItem &b) { return a.name == b.name; }),
               list.end());
    return int(list.size());
}

bool IsSerialPortAvailable(int portNumber)
{
    if (portNumber <= 0)
        return false;
    const QStringList paths = devicePaths();
    return std::any_of(paths.cbegin(), paths.cend(), [portNumber](const QString &p) {
        return SerialPortNumberFromDevice(p) == portNumber;
    });
}

int PortNumberFromName(const QString &name)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            start = i;
            break;
        }
    }
    const QString kept = start < 0 ? name : name.mid(start);
    bool ok = false;
    const int value = kept.toInt(&ok, 10);
    return ok ? value : 0;
}

QString SerialPortListText()
{
    QList<SerialPortItem> list;
    ListSerialPorts(list);
    QStringList names;
    for (const SerialPortItem &item : list)
        names << item.name;
    return names.join(QLatin1Char(','));
}
