/*
 * Turns serial device paths into a sorted port list, gives each path a number, and judges whether
 * a path can serve as a port. The paths come from the one shared device watcher, whose lister can
 * be swapped for a while by a scoped guard. Numbers are computed from the path text alone, so
 * listing and availability checks agree without storing a table. Judging goes from cheap to
 * intrusive: path text, file status, device number, sysfs, and only then opening the node.
 */
#include "Porthelpers.h"

#include "platform/base/KvCursorGuard.h"
#include "platform/ports/KvSerialDeviceWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString kStableNames = QStringLiteral("/dev/serial/by-id/");

bool isStableName(const QString &path) { return path.startsWith(kStableNames); }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A device node the kernel's tty layer serves, known without opening it:
// opening a real port would raise its modem lines (and reset some boards).
enum class TtyKind { Port, NoHardware, NotTty, Unknown };

TtyKind ttyKindFromSysfs(unsigned majorNumber, unsigned minorNumber)
{
    const QString node = QStringLiteral("/sys/dev/char/%1:%2").arg(majorNumber).arg(minorNumber);
    const QFileInfo subsystem(node + QStringLiteral("/subsystem"));
    // Without a subsystem link the node is no tty, provided sysfs is there at all; if it is not,
    // Unknown sends the caller on to ask the device itself.
    if (!subsystem.exists())
        return QFileInfo::exists(QStringLiteral("/sys/dev/char")) ? TtyKind::NotTty : TtyKind::Unknown;
    if (QFileInfo(subsystem.symLinkTarget()).fileName() != QLatin1String("tty"))
        return TtyKind::NotTty;
    // A UART slot without a chip behind it (most /dev/ttyS<n>) has type 0.
    QFile type(node + QStringLiteral("/type"));
    // A type file that cannot be opened is no obstacle: the device then counts as a port.
    if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
        return TtyKind::NoHardware;
    return TtyKind::Port;
}

} // namespace

// The initialiser saves the current lister before the body replaces it. Guards that overlap must
// end in reverse order of creation, or the last to end would leave an already finished guard's
// lister installed.
ScopedSerialDeviceLister::ScopedSerialDeviceLister(SerialDeviceLister lister)
    : m_previous(kv::SerialDeviceWatcher::instance()->lister())
{
    kv::SerialDeviceWatcher::instance()->setLister(std::move(lister));
}

ScopedSerialDeviceLister::~ScopedSerialDeviceLister()
{
    kv::SerialDeviceWatcher::instance()->setLister(std::move(m_previous));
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
        // The limit of 100 keeps the families apart: /dev/ttyS99 gives 100 and /dev/ttyUSB0 gives
        // 101. A higher index, or a suffix that is no number, falls through to the hashed range.
        if (ok && index >= 0 && index < 100)
            return family.base + index;
    }
    // A fixed seed keeps the number the same in every run.
    return 1000 + int(qHash(devicePath, 0) % 1000000u);
}

QString SerialPortDeviceFromName(const QString &portName)
{
    // Neither COM0 nor a number with leading zeros matches, so such names come back unchanged;
    // COM3 becomes /dev/ttyS2.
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
    // By-id links have hashed numbers in no useful order, so they are kept apart, sorted by name
    // and appended last.
    QList<SerialPortItem> stable;
    for (const QString &path : kv::SerialDeviceWatcher::instance()->refresh()) {
        if (path.isEmpty())
            continue;
        (isStableName(path) ? stable : list).append({path, SerialPortNumberFromDevice(path)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SerialPortItem &a, const SerialPortItem &b) { return a.number < b.number; });
    std::stable_sort(stable.begin(), stable.end(),
                     [](const SerialPortItem &a, const SerialPortItem &b) { return a.name < b.name; });
    list.append(stable);
    // The same device reported twice is listed once.
    QSet<QString> seen;
    // The set lives outside the predicate and is captured by reference because remove_if may copy
    // the predicate. The first entry of a name stays.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&seen](const SerialPortItem &item) {
                                  if (seen.contains(item.name))
                                      return true;
                                  seen.insert(item.name);
                                  return false;
                              }),
               list.end());
    return int(list.size());
}

QString SerialDeviceProblem(const QString &devicePath)
{
    if (devicePath.isEmpty())
        return QStringLiteral("No device path given.");
    if (!devicePath.startsWith(QLatin1Char('/')))
        return QStringLiteral("%1 is no device path; a device path starts with /, as /dev/ttyUSB0 does.")
            .arg(devicePath);
    const QByteArray native = QFile::encodeName(devicePath);
    struct stat st{};
    if (::stat(native.constData(), &st) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return QStringLiteral("%1 does not exist.").arg(devicePath);
        return QStringLiteral("%1 cannot be examined: %2").arg(devicePath, systemText(error));
    }
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 is not a character device, so it is no serial port.").arg(devicePath);

    const unsigned majorNumber = major(st.st_rdev);
    const unsigned minorNumber = minor(st.st_rdev);
    const QString notTty = QStringLiteral("%1 is not a terminal device, so it is no serial port.").arg(devicePath);
    // /dev/tty, /dev/console and /dev/ptmx are ttys but lead to no port of their own.
    if (majorNumber == 5)
        return notTty;
    // UNIX98 pseudo-terminals (socat, the simulator); sysfs does not list them.
    if (majorNumber >= 136 && majorNumber <= 143)
        return QString();
    // Major 5 has to be ruled out before this, because sysfs lists those nodes under tty too and
    // they would pass as ports.
    switch (ttyKindFromSysfs(majorNumber, minorNumber)) {
    case TtyKind::Port:
        return QString();
    case TtyKind::NoHardware:
        return QStringLiteral("%1 has no serial port hardware behind it.").arg(devicePath);
    case TtyKind::NotTty:
        return notTty;
    case TtyKind::Unknown:
        break;
    }
    // No sysfs to ask: the device itself answers.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // O_NOCTTY keeps the open from making the device the controlling terminal, and O_NONBLOCK
    // keeps it from waiting for a carrier.
    if (fd < 0) {
        const int error = errno;
        return error == EBUSY ? QString() // held exclusively by a program: a port
                              : QStringLiteral("%1 cannot be opened: %2").arg(devicePath, systemText(error));
    }
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty ? QString() : notTty;
}

bool IsSerialPortAvailable(int portNumber, const QString &devicePath)
{
    // Device numbers start at 1; 0 is what an empty path gives, so it cannot name a device.
    if (portNumber <= 0)
        return false;
    // The path says it at once, also for a device plugged in since the list was taken.
    if (!devicePath.isEmpty() && SerialPortNumberFromDevice(devicePath) == portNumber
        && SerialDeviceProblem(devicePath).isEmpty())
        return true;
    // Reached also when the given path failed, so the number alone can still match a listed
    // device.
    const QStringList paths = kv::SerialDeviceWatcher::instance()->devices();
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
    // Without a digit the whole name is tried, fails to convert and gives 0. This is the plain
    // number in the name, not the port number of a path: /dev/ttyUSB3 gives 3 here but 104 from
    // SerialPortNumberFromDevice.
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
