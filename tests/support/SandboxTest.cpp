#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdio>

TEST(Sandbox, homeAndXdgFoldersLiveInsideThePrivateTemporaryFolder)
{
    const QString root = kvtest::sandboxDir();
    ASSERT_FALSE(root.isEmpty());
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString value = qEnvironmentVariable(var);
        EXPECT_TRUE(value.startsWith(root)) << var << " = " << value.toStdString();
        EXPECT_TRUE(QDir(value).exists()) << var;
    }
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(root));
}

// Run whole, the tests of a program share one process: each still starts in
// an empty home of its own.
TEST(Sandbox, aTestLeavesAFileInItsHome)
{
    QFile left(QDir::home().filePath(QStringLiteral("left-behind.txt")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    EXPECT_TRUE(left.exists());
}

TEST(Sandbox, theNextTestStartsInAnEmptyHome)
{
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("left-behind.txt"))));
    EXPECT_TRUE(qEnvironmentVariable("XDG_DATA_HOME").startsWith(QDir::homePath()));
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
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPortsChild), QStringLiteral("1"));
    env.insert(QStringLiteral("KVTEST_FIRST_PORT"), QString::number(mine.first()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SandboxPorts.anotherTestProgramNeverGetsAPortThisOneHolds")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0);
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("^ports: (\\d+) (\\d+) (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(child.readAllStandardOutput()));
    ASSERT_TRUE(printed.hasMatch());
    for (int i = 1; i <= 3; ++i) {
        const quint16 theirs = printed.captured(i).toUShort();
        EXPECT_NE(theirs, 0);
        EXPECT_FALSE(mine.contains(theirs)) << theirs;
    }
}
