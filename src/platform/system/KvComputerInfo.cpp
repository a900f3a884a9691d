/*
 * Gathers facts about the host from /proc, the user database, Qt and the network interfaces.
 * Reading and parsing are kept apart: the parsers take plain text, and the static readers feed
 * them the /proc contents. A source that cannot be read ends in an empty string, a zero figure or
 * a fallback rather than an error. Only the IP address is held between calls, under a mutex.
 */
#include "KvComputerInfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QInputDevice>
#include <QNetworkInterface>
#include <QPointingDevice>
#include <QSysInfo>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>

namespace kv {
namespace {

QByteArray readProcFile(const char *path)
{
    // /proc files report size 0; read until the end.
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Returns the first number after "key:" at the start of a line. The colon is part of the match, so
// a longer name with the same beginning is not taken. For "MemTotal:  16384 kB" the simplified
// rest splits into "16384" and "kB", and 16384 is returned. *found tells a real 0 from a missing
// or unreadable entry.
quint64 meminfoKiB(const QByteArray &meminfo, const QByteArray &key, bool *found)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (ok) {
            *found = true;
            return value;
        }
    }
    *found = false;
    return 0;
}

} // namespace

MemoryStatus parseMemInfo(const QByteArray &meminfo)
{
    MemoryStatus s;
    bool hasTotal = false, hasAvailable = false;
    const quint64 total = meminfoKiB(meminfo, "MemTotal", &hasTotal);
    quint64 available = meminfoKiB(meminfo, "MemAvailable", &hasAvailable);
    if (!hasAvailable)
        available = meminfoKiB(meminfo, "MemFree", &hasAvailable);
    // Without a total all figures stay 0; this also keeps the division below from dividing by
    // zero.
    if (!hasTotal || total == 0)
        return s;
    // The figures are unsigned, so an available value above the total would wrap in the
    // subtraction below.
    available = qMin(available, total);
    s.totalPhysical = total * 1024;
    s.freePhysical = available * 1024;
    // Adding half the total rounds to the nearest per cent: total 1000 and available 333 give
    // (66700 + 500) / 1000 = 67.
    s.memoryLoad = int(((total - available) * 100 + total / 2) / total);
    return s;
}

QString parseCpuName(const QByteArray &cpuinfo)
{
    // Keys are the outer loop, so a "model name" anywhere in the text wins over a "Processor" line
    // above it. An empty value does not end the search.
    for (const char *key : {"model name", "Processor", "cpu model", "uarch"}) {
        for (const QByteArray &line : cpuinfo.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed() != key)
                continue;
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (!value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    return QString();
}

QString bitnessOfMachine(const QString &machine)
{
    static const char *const k64[] = {"x86_64",      "amd64", "aarch64", "arm64",  "ppc64",
                                      "ppc64le",     "s390x", "riscv64", "mips64", "sparc64",
                                      "loongarch64", "ia64",  "alpha"};
    for (const char *m : k64) {
        if (machine == QLatin1String(m))
            return QStringLiteral("64-bit");
    }
    // Names not in the table, an empty one included, count as 32-bit; a new 64-bit machine name
    // has to be added above.
    return QStringLiteral("32-bit");
}

ComputerInfo::ComputerInfo(QObject *parent) : QObject(parent)
{
}

QString ComputerInfo::computerName()
{
    return QSysInfo::machineHostName();
}

QString ComputerInfo::userName()
{
    struct passwd pwd;
    struct passwd *result = nullptr;
    char buffer[4096];
    // The strings of the entry lie in the local buffer, so the name is copied into a QString
    // before returning. A failed lookup or a user without an entry falls through to the
    // environment.
    if (getpwuid_r(geteuid(), &pwd, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

QString ComputerInfo::domainName()
{
    return QHostInfo::localDomainName();
}

namespace {

QString lookUpIpAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

QString ComputerInfo::ipAddress()
{
    // Every scale asks at start; one walk of the interfaces a moment serves them all.
    static std::mutex mutex;
    static QString address;
    static QElapsedTimer age;
    std::lock_guard lock(mutex);
    // The lock is held during the lookup, so threads asking together wait for one walk and share
    // its result. An address change can go unnoticed for about two seconds.
    if (!age.isValid() || age.elapsed() > 2000) {
        address = lookUpIpAddress();
        age.start();
    }
    return address;
}

QString ComputerInfo::cpuName()
{
    return parseCpuName(readProcFile("/proc/cpuinfo")).trimmed();
}

MemoryStatus ComputerInfo::memoryStatus()
{
    return parseMemInfo(readProcFile("/proc/meminfo"));
}

QString ComputerInfo::osName()
{
    return QSysInfo::prettyProductName();
}

QString ComputerInfo::osVersion()
{
    return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString ComputerInfo::kernelMachine()
{
    struct utsname u;
    if (uname(&u) != 0)
        return QString();
    return QString::fromLatin1(u.machine);
}

int ComputerInfo::maxTouchPoints()
{
    int most = 0;
    const auto devices = QInputDevice::devices();
    for (const QInputDevice *device : devices) {
        if (device->type() != QInputDevice::DeviceType::TouchScreen)
            continue;
        if (const auto *pointing = qobject_cast<const QPointingDevice *>(device))
            most = qMax(most, pointing->maximumPoints());
    }
    return most;
}

} // namespace kv
