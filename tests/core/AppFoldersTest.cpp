/*
 * Checks which folders the path functions of the core return and create, by pointing environment
 * variables such as XDG_DATA_HOME at places below the test sandbox and comparing the results. The
 * variables belong to the whole process, so a guard object holds each change for one test and
 * undoes it at the end of the scope. The failing cases block a folder by its permissions, by an
 * empty home or by a file in its place, and then check which fallback comes back.
 */
#include "core/AppFolders.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Points XDG_DATA_HOME somewhere else for one test and restores it.
class ScopedEnv
{
public:
    // The members are initialised before the body runs, so the old value and the fact that it was
    // set are read before qputenv replaces them.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Unset and empty are different states. Writing back m_old for a variable that was unset
        // would leave it set to an empty string.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the string literals passed
    // here do.
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(AppFolders, firstStartCreatesMakerAndProductFolderBelowDataHome)
{
    const QString base = kvtest::sandboxDir() + QStringLiteral("/first-start");
    QDir().mkpath(base);
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(base));
    const QString folder = GetAppDocumentsFolder();
    EXPECT_EQ(folder, base + QStringLiteral("/Vorlanta/Kilvora 1.2"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(folder.endsWith(QLatin1Char('/')));
}

TEST(AppFolders, unwritableDataHomeGivesTheBareFolder)
{
    const QString base = kvtest::sandboxDir() + QStringLiteral("/readonly");
    QDir().mkpath(base);
    // The owner may still enter and list the folder but cannot create anything in it.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(base));
    if (QDir().mkdir(base + QStringLiteral("/probe")))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(GetAppDocumentsFolder(), base);
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AppFolders, missingHomeNeverFallsBackToTheRoot)
{
    ScopedEnv data("XDG_DATA_HOME", QByteArray());
    ScopedEnv home("HOME", QByteArray());
    ScopedEnv dirs("XDG_DATA_DIRS", QByteArray("/nonexistent-kv-share"));
    // The fallback is the temporary folder: this test's own, so the folders
    // made below it go with the sandbox.
    const QString temp = kvtest::sandboxDir() + QStringLiteral("/no-home-temp");
    QDir().mkpath(temp);
    ScopedEnv tmp("TMPDIR", QFile::encodeName(temp));
    ASSERT_EQ(QDir::tempPath(), temp);
    // "/Vorlanta" has nine characters, so left(9) equals it just when the maker folder was put
    // directly below the root.
    EXPECT_NE(GetAppDocumentsFolder().left(9), QStringLiteral("/Vorlanta"));
    EXPECT_FALSE(QDir(GetAppDataFolder()).isRoot());
    EXPECT_FALSE(GetAppDataFolder().isEmpty());
    // The desktop's documents folder would be "/Documents": the personal folders
    // take the same fallback as the others instead.
    EXPECT_EQ(GetPersonalFolder(), QDir::tempPath());
    EXPECT_EQ(GetPersonalAppFolder(), QDir::tempPath() + QStringLiteral("/Vorlanta/Kilvora 1.2"));
}

TEST(AppFolders, dataFolderIsTheStagedShareFolderWithTheScripts)
{
    const QString data = GetAppDataFolder();
    EXPECT_TRUE(data.endsWith(QStringLiteral("/kilvora12"))) << qPrintable(data);
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/SQLite/app-settings.sqlite/Schema")).isDir());
}

TEST(AppFolders, dataFolderTakesTheFirstExistingEntryOfDataDirs)
{
    const QString a = kvtest::sandboxDir() + QStringLiteral("/dirs-a");
    const QString b = kvtest::sandboxDir() + QStringLiteral("/dirs-b");
    QDir().mkpath(b + QStringLiteral("/kilvora12"));
    // The first entry exists but holds no "kilvora12", so the search has to pass over it and take
    // the second.
    QDir().mkpath(a);
    ScopedEnv dirs("XDG_DATA_DIRS", QFile::encodeName(a + QLatin1Char(':') + b));
    EXPECT_EQ(GetAppDataFolder(), b + QStringLiteral("/kilvora12"));
}

TEST(AppFolders, layoutFolderIsCreatedAndKept)
{
    const QString layout = GetLayoutFolder();
    EXPECT_EQ(layout, GetAppDocumentsFolder() + QStringLiteral("/Layout"));
    EXPECT_TRUE(QFileInfo(layout).isDir());
    EXPECT_EQ(GetLayoutFolder(), layout);
}

TEST(AppFolders, layoutFolderThatCannotBeCreatedGivesAWritableFolder)
{
    const QString base = kvtest::sandboxDir() + QStringLiteral("/layout-blocked");
    QDir().mkpath(base + QStringLiteral("/Vorlanta"));
    // A file where the product folder should be: nothing can be created below it.
    QFile blocker(base + QStringLiteral("/Vorlanta/Kilvora 1.2"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(base));
    // A failure at the product level gives the bare data home, not the "Vorlanta" folder that does
    // exist halfway down.
    EXPECT_EQ(GetAppDocumentsFolder(), base);
    // The bare folder exists, so "Layout" is created right below it.
    EXPECT_EQ(GetLayoutFolder(), base + QStringLiteral("/Layout"));
    QFile::remove(base + QStringLiteral("/Layout"));
    // "Layout" is a folder at this point, which QFile::remove does not delete; this call frees the
    // name for the blocking file.
    QDir(base + QStringLiteral("/Layout")).removeRecursively();
    QFile layoutBlocker(base + QStringLiteral("/Layout"));
    ASSERT_TRUE(layoutBlocker.open(QIODevice::WriteOnly));
    layoutBlocker.close();
    // Not the shipped data folder, which is read-only: the documents folder itself.
    EXPECT_EQ(GetLayoutFolder(), base);
    EXPECT_NE(GetLayoutFolder(), GetAppDataFolder());
}

TEST(AppFolders, personalFoldersLieBelowTheUsersDocuments)
{
    const QString personal = GetPersonalFolder();
    EXPECT_FALSE(personal.isEmpty());
    EXPECT_EQ(GetPersonalAppFolder(), personal + QStringLiteral("/Vorlanta/Kilvora 1.2"));
    EXPECT_TRUE(QFileInfo(GetPersonalAppFolder()).isDir());
}
