#include "core/Porthelpers.h"

#include <gtest/gtest.h>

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
    EXPECT_GE(a, 1000);
    EXPECT_EQ(SerialPortNumberFromDevice(QStringLiteral("/dev/pts/7")), a);
    EXPECT_NE(SerialPortNumberFromDevice(QStringLiteral("/dev/pts/8")), a);
}

TEST(PortHelpers, listHoldsEveryDeviceInRisingNumberOrder)
{
    ScopedSerialDeviceLister lister([] {
        return devices({"/dev/ttyUSB0", "/dev/ttyS14", "/dev/ttyS1", "/dev/ttyS1"});
    });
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

TEST(PortHelpers, availabilityAsksOnlyWhetherTheDeviceExists)
{
    ScopedSerialDeviceLister lister([] { return devices({"/dev/ttyS1", "/dev/ttyUSB0"}); });
    EXPECT_TRUE(IsSerialPortAvailable(2));
    EXPECT_TRUE(IsSerialPortAvailable(101));
    EXPECT_FALSE(IsSerialPortAvailable(1));
    EXPECT_FALSE(IsSerialPortAvailable(0));
    EXPECT_FALSE(IsSerialPortAvailable(-1));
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
    for (const char *unchanged : {"/dev/ttyUSB0", "Not connected", "COM0", "COM", "COM3 (USB)"})
        EXPECT_EQ(SerialPortDeviceFromName(QString::fromLatin1(unchanged)), QString::fromLatin1(unchanged));
    for (int n = 1; n <= 31; ++n)
        EXPECT_EQ(SerialPortNumberFromDevice(SerialPortDeviceFromName(QStringLiteral("COM%1").arg(n))), n);
}

} // namespace
