#include "KvTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_sandbox;
}

QString kvtest::sandboxDir() { return g_sandbox ? g_sandbox->path() : QString(); }

// Every test program runs headless, with HOME and the XDG folders inside a
// private temporary folder, so no test reads or writes the developer's files.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    g_sandbox = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX"));
    const QString root = g_sandbox->path();
    const auto setDir = [&root](const char *var, const QString &sub) {
        const QString path = root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(var, QFile::encodeName(path));
        return path;
    };
    setDir("HOME", QStringLiteral("home"));
    setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    const QString runtime = setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The shipped table scripts and lists, as laid out in the build tree.
    const QByteArray share = qgetenv("KV_TEST_SHARE_DIR");
    qputenv("XDG_DATA_DIRS", share.isEmpty() ? QByteArray(KV_STAGE_SHARE_DIR) : share);
    // No session bus: notifications fall back to the in-program alert window.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    auto app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // What the application owns (the services module writes "system.ini" as
    // it goes) leaves before the sandbox does, not into a recreated one.
    app.reset();
    g_sandbox.reset();
    return rc;
}
