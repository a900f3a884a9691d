#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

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
