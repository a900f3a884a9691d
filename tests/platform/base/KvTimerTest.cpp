#include "KvTestSupport.h"
#include "platform/base/KvTimer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(KvTimer, enablingARunningTimerKeepsItsSchedule)
{
    kv::Timer timer;
    timer.setInterval(200);
    int fired = 0;
    QObject::connect(&timer, &kv::Timer::timeout, &timer, [&] { ++fired; });
    timer.setEnabled(true);
    // Re-enable every 20 ms, as a stream of packets would; it must still fire.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 600 && fired == 0) {
        timer.setEnabled(true);
        kvtest::waitFor([] { return false; }, 20);
    }
    EXPECT_GE(fired, 1);
}

TEST(KvTimer, intervalZeroNeverFires)
{
    kv::Timer timer;
    timer.setInterval(0);
    timer.setEnabled(true);
    int fired = 0;
    QObject::connect(&timer, &kv::Timer::timeout, &timer, [&] { ++fired; });
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isEnabled());
    EXPECT_FALSE(timer.isActive());
}

TEST(KvTimer, oneShotHandlerDisablesAndRestartStartsAnewPeriod)
{
    kv::Timer timer;
    timer.setInterval(30);
    int fired = 0;
    QObject::connect(&timer, &kv::Timer::timeout, &timer, [&] {
        ++fired;
        timer.setEnabled(false);
    });
    timer.setEnabled(true);
    ASSERT_TRUE(kvtest::waitFor([&] { return fired == 1; }, 1000));
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(fired, 1);
    timer.restart();
    EXPECT_TRUE(kvtest::waitFor([&] { return fired == 2; }, 1000));
}
