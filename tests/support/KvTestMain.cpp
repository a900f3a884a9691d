#include "KvTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_sandbox;

QString makeDir(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// Points HOME and the XDG data, config and cache folders into `home`.
void useHome(const QString &home)
{
    const auto set = [](const char *var, const QString &path) { qputenv(var, QFile::encodeName(makeDir(path))); };
    set("HOME", home);
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
}

// Every test gets an empty home of its own, also when a program runs all its
// tests in one process: no test finds the files an earlier one left.
class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        useHome(QStringLiteral("%1/tests/%2/home").arg(g_sandbox->path()).arg(++m_count));
    }

    int m_count = 0;
};

} // namespace

QString kvtest::sandboxDir() { return g_sandbox ? g_sandbox->path() : QString(); }

// Every test program runs headless, with HOME and the XDG folders inside a
// private temporary folder, so no test reads or writes the developer's files.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    g_sandbox = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX"));
    const QString root = g_sandbox->path();
    useHome(root + QStringLiteral("/home"));
    const QString runtime = makeDir(root + QStringLiteral("/runtime"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The shipped table scripts and lists, as laid out in the build tree.
    const QByteArray share = qgetenv("KV_TEST_SHARE_DIR");
    qputenv("XDG_DATA_DIRS", share.isEmpty() ? QByteArray(KV_STAGE_SHARE_DIR) : share);
    // No session bus: notifications fall back to the in-program alert window.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    auto app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    const int rc = RUN_ALL_TESTS();
    // What the application owns (the services module writes "system.ini" as
    // it goes) leaves before the sandbox does, not into a recreated one.
    app.reset();
    g_sandbox.reset();
    return rc;
}
