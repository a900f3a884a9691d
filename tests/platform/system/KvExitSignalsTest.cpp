#include "KvTestSupport.h"
#include "platform/system/KvExitSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace {

const char kChildVariable[] = "KV_EXIT_SIGNALS_CHILD";

// In the child: reports the first end signal on the main thread, then takes
// long to leave, as a program writing its files on a slow disk would.
void runChild()
{
    kv::ExitSignals watcher;
    ASSERT_TRUE(watcher.isWatching());
    QEventLoop loop;
    QObject::connect(&watcher, &kv::ExitSignals::exitRequested, &loop, [&loop](int signalNumber) {
        std::printf("leaving %d\n", signalNumber);
        std::fflush(stdout);
        QThread::sleep(30);
        loop.quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    loop.exec();
}

class ExitSignalsTest : public ::testing::TestWithParam<int>
{};

// The first signal reaches the event loop as exitRequested; a second one while
// leaving ends the process at once, as the signal does without a handler.
TEST_P(ExitSignalsTest, theFirstSignalAsksTheSecondEnds)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        runChild();
        return;
    }
    const int signalNumber = GetParam();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
    // The second signal ends the child before it can remove its temporary
    // folder: that folder goes inside this process's, which is removed.
    env.insert(QStringLiteral("TMPDIR"), kvtest::sandboxDir());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()),
                          QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()))});
    QByteArray out;
    const auto waitForLine = [&](const QByteArray &line) {
        return kvtest::waitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains(line) || child.state() == QProcess::NotRunning;
            },
            20000)
               && out.contains(line);
    };
    ASSERT_TRUE(waitForLine("ready\n")) << out.constData();
    ::kill(pid_t(child.processId()), signalNumber);
    ASSERT_TRUE(waitForLine(QByteArrayLiteral("leaving ") + QByteArray::number(signalNumber) + '\n')) << out.constData();
    ::kill(pid_t(child.processId()), signalNumber);
    const bool ended = child.waitForFinished(10000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "the second signal did not end the process";
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
