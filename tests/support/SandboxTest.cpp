#include "KvTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QPalette>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

TEST(Sandbox, homeAndXdgFoldersLiveInsideThePrivateTemporaryFolder)
{
    const QString own = kvtest::sandboxDir();
    ASSERT_FALSE(own.isEmpty());
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const QString value = qEnvironmentVariable(var);
        EXPECT_TRUE(value.startsWith(own + QLatin1Char('/'))) << var << " = " << value.toStdString();
        EXPECT_TRUE(QDir(value).exists()) << var;
    }
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(own));
    // The runtime folder is the process's, in the temporary folder that holds the tests' own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_TRUE(QDir(runtime).exists());
    EXPECT_TRUE(own.startsWith(QFileInfo(runtime).path() + QStringLiteral("/tests/"))) << runtime.toStdString();
}

// Run whole, the tests of a program share one process: each still starts in
// an empty home and a folder of its own, in every round of --gtest_repeat too.
TEST(Sandbox, aTestLeavesAFileInItsHomeAndItsFolder)
{
    for (const QString &folder : {QDir::homePath(), kvtest::sandboxDir()}) {
        QFile left(QDir(folder).filePath(QStringLiteral("left-behind.txt")));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        EXPECT_TRUE(left.exists());
    }
}

TEST(Sandbox, theNextTestStartsInAnEmptyHomeAndFolder)
{
    const QString own = kvtest::sandboxDir();
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"home"});
    EXPECT_EQ(QDir::homePath(), QDir(own).filePath(QStringLiteral("home")));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("left-behind.txt"))));
    EXPECT_TRUE(qEnvironmentVariable("XDG_DATA_HOME").startsWith(QDir::homePath()));
}

// The application's style, palette and font are the process's: a test that
// changes them changes them for itself alone, in every round of --gtest_repeat.
TEST(Sandbox, eachTestStartsWithTheApplicationsLookAsTheProgramStarted)
{
    const QColor left(1, 2, 3);
    if (qEnvironmentVariableIsSet("KV_LOOK_CHILD")) {
        EXPECT_NE(QApplication::style()->name(), QStringLiteral("windows"));
        EXPECT_NE(QApplication::palette().color(QPalette::Window), left);
        EXPECT_NE(QApplication::font().pointSize(), 31);
        QApplication::setStyle(QStringLiteral("Windows"));
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, left);
        QApplication::setPalette(palette);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 31));
        return;
    }
    EXPECT_EQ(kvtest::runThisTestInAChild({{QStringLiteral("KV_LOOK_CHILD"), QStringLiteral("1")}},
                                          {QStringLiteral("--gtest_repeat=2")}),
              0);
}

// A run of this program as a child, told where to start: it takes three
// ports and prints them.
constexpr char kPortsChild[] = "KV_PORTS_CHILD";

// Each port stays this process's while it runs: a test program beside it, even
// one that looks at the very same ports first, is handed others.
TEST(SandboxPorts, anotherTestProgramNeverGetsAPortThisOneHolds)
{
    if (qEnvironmentVariableIsSet(kPortsChild)) {
        QStringList taken;
        for (int i = 0; i < 3; ++i)
            taken << QString::number(kvtest::freeTcpPort());
        std::printf("ports: %s\n", qPrintable(taken.join(u' ')));
        std::fflush(stdout);
        return;
    }
    const QList<quint16> mine = {kvtest::freeTcpPort(), kvtest::freeUdpPort(), kvtest::freeTcpPort()};
    for (quint16 port : mine)
        ASSERT_NE(port, 0);
    QByteArray printedPorts;
    ASSERT_EQ(kvtest::runThisTestInAChild({{QString::fromLatin1(kPortsChild), QStringLiteral("1")},
                                           {QStringLiteral("KVTEST_FIRST_PORT"), QString::number(mine.first())}},
                                          {}, &printedPorts),
              0);
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("^ports: (\\d+) (\\d+) (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(printedPorts));
    ASSERT_TRUE(printed.hasMatch());
    for (int i = 1; i <= 3; ++i) {
        const quint16 theirs = printed.captured(i).toUShort();
        EXPECT_NE(theirs, 0);
        EXPECT_FALSE(mine.contains(theirs)) << theirs;
    }
}

// A child run that hangs or crashes fails the test that ran it, saying which
// and showing what the child wrote before it ended.
TEST(SandboxChild, aChildThatHangsOrCrashesIsToldWithWhatItWrote)
{
    if (const QByteArray end = qgetenv("KV_END_CHILD"); !end.isEmpty()) {
        std::printf("the child was here\n");
        std::fflush(stdout);
        if (end == "hang")
            for (;;)
                ::pause();
        ::raise(SIGKILL);
    }
    const struct
    {
        const char *end;
        const char *told;
    } cases[] = {
        {"hang", "SandboxChild.aChildThatHangsOrCrashesIsToldWithWhatItWrote did not end within 5 s and was killed"},
        {"crash", "SandboxChild.aChildThatHangsOrCrashesIsToldWithWhatItWrote crashed"},
    };
    // A killed child cannot clear its own temporary folder: this one goes with the test.
    QTemporaryDir tmp;
    for (const auto &c : cases) {
        // What the child wrote passed on, or kept for the caller.
        for (const bool keep : {false, true}) {
            QByteArray kept;
            ::testing::TestPartResultArray failures;
            int code = 0;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                code = kvtest::runThisTestInAChild(
                    {{QStringLiteral("KV_END_CHILD"), QString::fromLatin1(c.end)}, {QStringLiteral("TMPDIR"), tmp.path()}},
                    {}, keep ? &kept : nullptr, 5000);
            }
            EXPECT_EQ(code, -1) << c.end;
            ASSERT_EQ(failures.size(), 1) << c.end;
            const std::string message = failures.GetTestPartResult(0).message();
            EXPECT_THAT(message, ::testing::HasSubstr(c.told));
            EXPECT_THAT(message, ::testing::HasSubstr("the child was here"));
            if (keep) {
                EXPECT_TRUE(kept.contains("the child was here")) << c.end;
            }
        }
    }
}
