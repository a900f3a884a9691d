#include "KvTestSupport.h"

#include <QDir>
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
