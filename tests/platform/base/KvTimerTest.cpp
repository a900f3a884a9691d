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
    // The bound is only for a timer that never does.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && fired == 0) {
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
    // packets come, and must fire one interval after the last of them. A
    // thread kept from its core for an interval between two restarts sees it
    // fire then, rightly; so each firing is measured from the restart before it.
    kv::Timer timer;
    timer.setInterval(150);
    QElapsedTimer sinceRestart;
    QList<qint64> firedAfter;
    QObject::connect(&timer, &kv::Timer::timeout, &timer, [&] { firedAfter << sinceRestart.elapsed(); });
    timer.setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400) {
        sinceRestart.start(); // before the restart, so no firing is measured short
        timer.restart();
        kvtest::waitFor([] { return false; }, 10);
    }
    const qsizetype whileRestarted = firedAfter.size();
    ASSERT_TRUE(kvtest::waitFor([&] { return firedAfter.size() > whileRestarted; }, 5000));
    // Then it repeats with its interval, as before.
    EXPECT_TRUE(kvtest::waitFor([&] { return firedAfter.size() >= whileRestarted + 3; }, 5000));
    for (const qint64 ms : firedAfter)
        EXPECT_GE(ms, 149) << "fired before an interval had passed since the last restart";
}
