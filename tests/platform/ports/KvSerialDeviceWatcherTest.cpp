/*
 * These tests drive the shared serial device watcher with a made-up device list and count how
 * often it looks. The fixture swaps in its own lister, the tests change the list behind it, and
 * deviceEvent() stands in for the system's notice. Together they pin down that the list is cached,
 * and that a change is signalled when an event finds a different list.
 */
#include "platform/ports/KvSerialDeviceWatcher.h"

#include "KvTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using kv::SerialDeviceWatcher;

namespace {

class SerialDeviceWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        watcher = SerialDeviceWatcher::instance();
        // The watcher outlives each test, so a list cached by an earlier one must not survive this
        // call, or looks would stay 0.
        watcher->setLister([this] {
            ++looks;
            return devices;
        });
    }
    // The lister captures this fixture, so it has to go before the fixture does.
    void TearDown() override { watcher->setLister({}); }

    SerialDeviceWatcher *watcher = nullptr;
    QStringList devices = {QStringLiteral("/dev/ttyS0")};
    int looks = 0;
};

} // namespace

TEST_F(SerialDeviceWatcherTest, theListIsTakenOnceAndNotPolled)
{
    ASSERT_EQ(watcher, SerialDeviceWatcher::instance());
    EXPECT_EQ(looks, 0); // not before it is wanted
    EXPECT_EQ(watcher->devices(), QStringList{QStringLiteral("/dev/ttyS0")});
    EXPECT_EQ(watcher->devices(), QStringList{QStringLiteral("/dev/ttyS0")});
    EXPECT_EQ(looks, 1);

    // Without a device event nobody looks again, whatever time passes.
    QSignalSpy changed(watcher, &SerialDeviceWatcher::devicesChanged);
    devices.append(QStringLiteral("/dev/ttyUSB0"));
    // The condition never holds, so this simply lets 300 ms pass.
    kvtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SerialDeviceWatcherTest, aDeviceEventTellsOnlyWhenTheSetChanged)
{
    // Takes the first list, against which later events are compared.
    watcher->devices();
    QSignalSpy changed(watcher, &SerialDeviceWatcher::devicesChanged);

    watcher->deviceEvent(); // e.g. a device that is no port came
    EXPECT_EQ(changed.count(), 0);

    devices.append(QStringLiteral("/dev/ttyUSB0"));
    watcher->deviceEvent();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(watcher->devices(), QStringList({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}));

    devices.removeFirst();
    watcher->deviceEvent();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(watcher->devices(), QStringList{QStringLiteral("/dev/ttyUSB0")});
}

TEST_F(SerialDeviceWatcherTest, aFreshListIsTakenWhenAskedForOnlyWithoutDeviceEvents)
{
    watcher->devices();
    devices.append(QStringLiteral("/dev/ttyUSB0"));
    const QStringList fresh = watcher->refresh();
    if (watcher->watchesDeviceEvents()) {
        // Events keep the list current: asking costs nothing.
        EXPECT_EQ(looks, 1);
    } else {
        // One look for devices() above and one for refresh().
        EXPECT_EQ(looks, 2);
        EXPECT_EQ(fresh, QStringList({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}));
    }
}
