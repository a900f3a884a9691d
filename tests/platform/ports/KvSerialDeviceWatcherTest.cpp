#include "platform/ports/KvSerialDeviceWatcher.h"

#include "KvTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using kv::SerialDeviceWatcher;

TEST(SerialDeviceWatcherTest, oneWatcherTellsWhenTheDeviceSetChanges)
{
    SerialDeviceWatcher *watcher = SerialDeviceWatcher::instance();
    ASSERT_EQ(watcher, SerialDeviceWatcher::instance());

    QStringList devices = {QStringLiteral("/dev/ttyS0")};
    watcher->setLister([&devices] { return devices; });
    watcher->setInterval(20);
    QSignalSpy changed(watcher, &SerialDeviceWatcher::devicesChanged);

    // Nothing changes: no news.
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(changed.count(), 0);

    devices.append(QStringLiteral("/dev/ttyUSB0"));
    ASSERT_TRUE(kvtest::waitFor([&] { return changed.count() > 0; }));
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(watcher->devices(), QStringList({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}));

    devices.removeFirst();
    ASSERT_TRUE(kvtest::waitFor([&] { return changed.count() > 1; }));
    EXPECT_EQ(watcher->devices(), QStringList({QStringLiteral("/dev/ttyUSB0")}));

    watcher->setLister({});
    watcher->setInterval(SerialDeviceWatcher::DefaultIntervalMs);
}
