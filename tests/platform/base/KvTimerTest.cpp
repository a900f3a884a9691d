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

TEST(KvTimer, restartsWhileCountingPostponeTheEndEachTime)
{
    // A data time-out restarted by every packet: it must not fire while
    // packets come, and must fire one interval after the last of them.
    kv::Timer timer;
    timer.setInterval(150);
    int fired = 0;
    QElapsedTimer sinceRestart;
    qint64 firedAfter = -1;
    QObject::connect(&timer, &kv::Timer::timeout, &timer, [&] {
        if (++fired == 1)
            firedAfter = sinceRestart.elapsed();
    });
    timer.setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400) {
        timer.restart();
        sinceRestart.start();
        kvtest::waitFor([] { return false; }, 10);
    }
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(kvtest::waitFor([&] { return fired >= 1; }, 2000));
    EXPECT_GE(firedAfter, 149);
    // Then it repeats with its interval, as before.
    EXPECT_TRUE(kvtest::waitFor([&] { return fired >= 3; }, 2000));
}
