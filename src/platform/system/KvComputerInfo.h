#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace kv {

// Memory figures in bytes; load in per cent of the physical memory in use.
struct MemoryStatus
{
    quint64 totalPhysical = 0;
    quint64 freePhysical = 0;
    int memoryLoad = 0;
};

// Parses /proc/meminfo text (MemTotal and MemAvailable, else MemFree).
MemoryStatus parseMemInfo(const QByteArray &meminfo);
// The first "model name" (else "Processor", "cpu model" or "uarch") of /proc/cpuinfo text.
QString parseCpuName(const QByteArray &cpuinfo);
// "64-bit" for a 64-bit kernel machine name (uname -m), else "32-bit".
QString bitnessOfMachine(const QString &machine);

// Facts about this computer. Every reader asks the system anew; none keeps
// state, so the computer name and the IP address may be read from any thread.
// What Linux has no source for (registered owner and company, workgroup)
// reads as empty text.
class ComputerInfo : public QObject
{
    Q_OBJECT
public:
    explicit ComputerInfo(QObject *parent = nullptr);

    // Identification
    static QString computerName();
    static QString userName();
    static QString domainName();
    static QString workgroup() { return QString(); }
    static QString registeredOwner() { return QString(); }
    static QString registeredCompany() { return QString(); }
    // The first IPv4 address of an interface that is up and not loopback,
    // else 127.0.0.1.
    static QString ipAddress();

    // Processor, memory, operating system
    static QString cpuName();
    static MemoryStatus memoryStatus();
    static QString osName();
    static QString osVersion();
    static QString kernelMachine();
    // The number of touch points of the touch screen with the most; 0 without one.
    static int maxTouchPoints();
};

} // namespace kv
