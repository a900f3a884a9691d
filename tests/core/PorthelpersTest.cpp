/*
 * Tests how serial devices are numbered, listed, checked for use and translated from older COM
 * names. ScopedSerialDeviceLister replaces the device enumeration with a fixed list while it is in
 * scope, so these results do not depend on the machine's ports. Checks that look at the device
 * itself use a pseudo-terminal whose master end the test holds open. The number derived from a
 * path ties the parts together: it orders the list and is what availability is asked by.
 */
#include "core/Porthelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QStringList devices(std::initializer_list<const char *> paths)
{
    QStringList list;
    for (const char *p : paths)
        list << QString::fromLatin1(p);
    return list;
}

TEST(PortHelpers, deviceNumbersFollowTheDeviceFamilies)
{
    // Each family has its own base to which the index is added: ttyS starts at 1, ttyUSB at 101,
    // ttyACM at 201, ttyAMA at 301 and rfcomm at 401. So ttyUSB3 gives 101 + 3 = 104. An empty
    // path gives 0.
    const struct
    {
        const char *path;
        int number;
    } cases[] = {
        {"/dev/ttyS0", 1},     {"/dev/ttyS14", 15},   {"/dev/ttyUSB0", 101}, {"/dev/ttyUSB3", 104},
        {"/dev/ttyACM1", 202}, {"/dev/ttyAMA0", 301}, {"/dev/rfcomm2", 403}, {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SerialPortNumberFromDevice(QString::fromLatin1(c.path)), c.number) << c.path;
}

TEST(PortHelpers, otherDevicesGetALargeNumberThatStaysTheSame)
{
    const int a = SerialPortNumberFromDevice(QStringLiteral("/dev/pts/7"));
    // Starting at 1000 keeps these numbers clear of the family numbers tested above.
    EXPECT_GE(a, 1000);
    EXPECT_EQ(SerialPortNumberFromDevice(QStringLiteral("/dev/pts/7")), a);
    EXPECT_NE(SerialPortNumberFromDevice(QStringLiteral("/dev/pts/8")), a);
}

TEST(PortHelpers, listHoldsEveryDeviceInRisingNumberOrder)
{
    // The devices come unsorted and with ttyS1 twice; the list must hold it once, ordered by the
    // numbers 2, 15 and 101.
    ScopedSerialDeviceLister lister([] {
        return devices({"/dev/ttyUSB0", "/dev/ttyS14", "/dev/ttyS1", "/dev/ttyS1"});
    });
    // The old entry must disappear, since the list is refilled and not appended to.
    QList<SerialPortItem> list{{QStringLiteral("stale"), 99}};
    EXPECT_EQ(ListSerialPorts(list), 3);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].name, QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(list[0].number, 2);
    EXPECT_EQ(list[1].name, QStringLiteral("/dev/ttyS14"));
    EXPECT_EQ(list[1].number, 15);
    EXPECT_EQ(list[2].name, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(list[2].number, 101);
    EXPECT_EQ(SerialPortListText(), QStringLiteral("/dev/ttyS1,/dev/ttyS14,/dev/ttyUSB0"));
}

TEST(PortHelpers, stableNamesComeAfterTheEnumeratedDevicesInNameOrder)
{
    ScopedSerialDeviceLister lister([] {
        return devices({"/dev/serial/by-id/usb-B-port0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-A-port0",
                        "/dev/ttyS1", "/dev/ttyUSB0"});
    });
    QList<SerialPortItem> list;
    ASSERT_EQ(ListSerialPorts(list), 4);
    EXPECT_EQ(list[0].name, QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(list[1].name, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(list[2].name, QStringLiteral("/dev/serial/by-id/usb-A-port0"));
    EXPECT_EQ(list[3].name, QStringLiteral("/dev/serial/by-id/usb-B-port0"));
    // The two by-id names must stand in name order whichever of their derived numbers is the
    // larger.
    EXPECT_EQ(list[2].number, SerialPortNumberFromDevice(list[2].name));
    EXPECT_GE(list[2].number, 1000);
}

TEST(PortHelpers, availabilityAsksOnlyWhetherTheDeviceExists)
{
    ScopedSerialDeviceLister lister([] { return devices({"/dev/ttyS1", "/dev/ttyUSB0"}); });
    // Number 2 is ttyS1, not ttyS2. Number 1 would be ttyS0, which is not in the list, and 0 and
    // -1 belong to no device.
    EXPECT_TRUE(IsSerialPortAvailable(2));
    EXPECT_TRUE(IsSerialPortAvailable(101));
    EXPECT_FALSE(IsSerialPortAvailable(1));
    EXPECT_FALSE(IsSerialPortAvailable(0));
    EXPECT_FALSE(IsSerialPortAvailable(-1));
}

// A pseudo-terminal, as socat or the simulator make one; the test keeps the master.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The other end can be opened only after grantpt() and unlockpt(). If a step fails, path
        // stays empty, which the tests check first.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            path = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PseudoTerminal()
    {
        // Closing the master ends the terminal, so the object must live as long as its path is
        // used.
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path;

private:
    int m_master = -1;
};

TEST(PortHelpers, aTerminalDeviceServesAsAPortAndAnythingElseSaysWhyNot)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path.isEmpty());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Vendor_Adapter-if00-port0"));
    ASSERT_TRUE(QFile::link(pty.path, link));
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    // The temporary QFile closes at the end of the statement and leaves an empty regular file
    // behind.
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QString danglingLink = dir.filePath(QStringLiteral("gone"));
    // The link is made although its target is missing, so following it must report a device that
    // does not exist.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), danglingLink));

    // /dev/null, /dev/ptmx and /dev/tty are character devices too, so the kind of file alone does
    // not make a port; the terminal check has to reject them.
    const struct
    {
        QString path;
        const char *why; // empty: usable
    } cases[] = {
        {pty.path, ""},
        {link, ""}, // links are followed
        {QStringLiteral("/dev/null"), "is not a terminal device"},
        {QStringLiteral("/dev/ptmx"), "is not a terminal device"},
        {QStringLiteral("/dev/tty"), "is not a terminal device"},
        {plainFile, "is not a character device"},
        {dir.path(), "is not a character device"},
        {dir.filePath(QStringLiteral("nothing")), "does not exist"},
        {danglingLink, "does not exist"},
        {QStringLiteral("ttyUSB0"), "is no device path"},
        {QString(), "No device path given"},
    };
    for (const auto &c : cases) {
        const QString why = SerialDeviceProblem(c.path);
        if (*c.why == 0) {
            EXPECT_TRUE(why.isEmpty()) << c.path.toStdString() << ": " << why.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.path.toStdString() << ": " << why.toStdString();
            // A message must name the path it refuses; the empty path has nothing to name.
            if (!c.path.isEmpty()) {
                EXPECT_TRUE(why.contains(c.path)) << why.toStdString();
            }
        }
    }
}

TEST(PortHelpers, aPortThatIsNotEnumeratedIsAvailableThroughItsPath)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path.isEmpty());
    // The pseudo-terminal is left out of the list, so only its path can make it available, and
    // only together with the number derived from that path.
    ScopedSerialDeviceLister lister([] { return devices({"/dev/ttyUSB0"}); });
    const int number = SerialPortNumberFromDevice(pty.path);
    EXPECT_TRUE(IsSerialPortAvailable(number, pty.path));
    EXPECT_FALSE(IsSerialPortAvailable(number));                                   // the number alone is unknown
    EXPECT_FALSE(IsSerialPortAvailable(number + 1, pty.path));                     // not this path's number
    EXPECT_FALSE(IsSerialPortAvailable(SerialPortNumberFromDevice(QStringLiteral("/dev/null")),
                                       QStringLiteral("/dev/null")));              // no terminal
    // Being listed is enough for this one; the machine running the test need not have the device.
    EXPECT_TRUE(IsSerialPortAvailable(101, QStringLiteral("/dev/ttyUSB0")));      // enumerated
}

TEST(PortHelpers, noPortsGiveAnEmptyListAndText)
{
    ScopedSerialDeviceLister lister([] { return QStringList(); });
    QList<SerialPortItem> list{{QStringLiteral("stale"), 1}};
    EXPECT_EQ(ListSerialPorts(list), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(SerialPortListText(), QString());
}

TEST(PortHelpers, portNumberIsTheIntegerFromTheFirstDigit)
{
    // Everything from the first digit to the end must be one integer. "COM3 (USB)" leaves "3
    // (USB)" and gives 0, as does a number too large for int. This is not the device number:
    // "/dev/ttyS4" gives 4 here but 5 by its family.
    const struct
    {
        const char *name;
        int number;
    } cases[] = {
        {"COM7", 7},
        {"COM12", 12},
        {"7", 7},
        {"", 0},
        {"COM", 0},
        {"COM3 (USB)", 0},
        {"Not connected", 0},
        {"/dev/ttyS4", 4},
        {"COM99999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortNumberFromName(QString::fromLatin1(c.name)), c.number) << c.name;
}

TEST(PortHelpers, comNamesOfOlderDatabasesMapOntoTtyS)
{
    EXPECT_EQ(SerialPortDeviceFromName(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialPortDeviceFromName(QStringLiteral("COM12")), QStringLiteral("/dev/ttyS11"));
    // COM0 stays as it is because the mapping subtracts one and there is no device below ttyS0;
    // names without a clean number are passed through as well.
    for (const char *unchanged : {"/dev/ttyUSB0", "Not connected", "COM0", "COM", "COM3 (USB)"})
        EXPECT_EQ(SerialPortDeviceFromName(QString::fromLatin1(unchanged)), QString::fromLatin1(unchanged));
    // The two shifts cancel out: COM12 becomes /dev/ttyS11, whose device number is 12 again, so
    // stored port numbers keep their meaning.
    for (int n = 1; n <= 31; ++n)
        EXPECT_EQ(SerialPortNumberFromDevice(SerialPortDeviceFromName(QStringLiteral("COM%1").arg(n))), n);
}

} // namespace
