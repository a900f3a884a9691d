#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Serial ports of the machine. On Linux a port is a device path; each device
// gets a number that stays the same for the same path, so the port-name list
// can carry it beside the name:
//   /dev/ttyS<k>   -> k + 1   (so "COMn" of an older database is /dev/ttyS<n-1>)
//   /dev/ttyUSB<k> -> 101 + k, /dev/ttyACM<k> -> 201 + k, /dev/ttyAMA<k> -> 301 + k,
//   /dev/rfcomm<k> -> 401 + k, anything else -> a number >= 1000 taken from the path.
// Anything else is how virtual ports (pseudo-terminals from socat or the
// simulator) and the stable names in /dev/serial/by-id are used: any path that
// leads to a terminal device serves as a port.

struct SerialPortItem
{
    QString name; // the device path, as the port-name list shows and stores it
    int number = 0;
};

// Clears `list` and fills it with every serial device found: the enumerated
// devices in rising number order, then the links of /dev/serial/by-id by name.
// Shows the hourglass cursor meanwhile. Returns the count.
int ListSerialPorts(QList<SerialPortItem> &list);

// True when a device with that number exists, whether or not another program
// holds it open; false for a number without a device. A device that is not
// enumerated (a pseudo-terminal, a by-id link) is found through `devicePath`,
// the path the number was made from: it counts when it is a terminal device.
bool IsSerialPortAvailable(int portNumber, const QString &devicePath = QString());

// Why `devicePath` cannot serve as a serial port (it does not exist, is no
// character device, is no terminal device); empty when it can. Links are
// followed; the device is not opened.
QString SerialDeviceProblem(const QString &devicePath);

// The integer from the first decimal digit of `name` to its end, 0 when that
// text is no integer: "COM12" -> 12, "COM3 (USB)" -> 0, "Not connected" -> 0.
int PortNumberFromName(const QString &name);

// The names of ListSerialPorts joined by commas; empty without ports.
QString SerialPortListText();

// The stable number of a device path (see above); 0 for an empty path.
int SerialPortNumberFromDevice(const QString &devicePath);

// The device to open for a stored port name: "COMn" -> /dev/ttyS<n-1>,
// anything else unchanged.
QString SerialPortDeviceFromName(const QString &portName);

// Where the device paths come from (the device watcher's system list by
// default). Tests install a fixed list for the lifetime of the guard.
using SerialDeviceLister = std::function<QStringList()>;
class ScopedSerialDeviceLister
{
public:
    explicit ScopedSerialDeviceLister(SerialDeviceLister lister);
    ~ScopedSerialDeviceLister();
    ScopedSerialDeviceLister(const ScopedSerialDeviceLister &) = delete;
    ScopedSerialDeviceLister &operator=(const ScopedSerialDeviceLister &) = delete;

private:
    SerialDeviceLister m_previous;
};
