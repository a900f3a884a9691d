#include "KvTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

std::unique_ptr<QTemporaryDir> g_sandbox;
QString g_current; // the running test's folder, else its suite's, else the sandbox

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

// Released after every test, in the program's own order at its end, so the
// next one starts as a fresh program would: no switch a test saved into a
// module is seen by another.
void releaseApplicationModules()
{
    for (const kvtest::ModuleRelease &module : kvtest::moduleReleases()) {
        try {
            module.release();
        } catch (const std::exception &e) {
            ADD_FAILURE() << module.name << " after the test: " << e.what();
        } catch (...) {
            ADD_FAILURE() << module.name << " after the test failed";
        }
    }
}

// What the application shows everything with, as the program started: a test
// that changes it (the services module's look and feel does) changes it for
// itself alone.
struct ApplicationLook
{
    QString style;
    QPalette palette;
    QFont font;

    static ApplicationLook now()
    {
        return {QApplication::style()->name(), QApplication::palette(), QApplication::font()};
    }
    void restore() const
    {
        if (QApplication::style()->name() != style)
            QApplication::setStyle(style);
        if (QApplication::palette() != palette)
            QApplication::setPalette(palette);
        if (QApplication::font() != font)
            QApplication::setFont(font);
    }
};
std::optional<ApplicationLook> g_look;

// Every test gets a folder and an empty home of its own, also when a program
// runs all its tests in one process, and again on each --gtest_repeat: no test
// finds the files an earlier one left. A suite's set-up and tear-down get one
// of the suite's own.
class FreshFoldersPerTest : public ::testing::EmptyTestEventListener
{
    void OnTestSuiteStart(const ::testing::TestSuite &) override
    {
        m_suite = QStringLiteral("%1/suites/%2").arg(g_sandbox->path()).arg(++m_suites);
        enter(m_suite);
    }
    void OnTestStart(const ::testing::TestInfo &) override
    {
        enter(QStringLiteral("%1/tests/%2").arg(g_sandbox->path()).arg(++m_tests));
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        releaseApplicationModules();
        g_look->restore();
        enter(m_suite);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { enter(g_sandbox->path()); }

    static void enter(const QString &folder)
    {
        g_current = makeDir(folder);
        useHome(folder + QStringLiteral("/home"));
    }

    int m_suites = 0;
    int m_tests = 0;
    QString m_suite;
};

} // namespace

QString kvtest::sandboxDir() { return g_sandbox ? g_current : QString(); }

// Every test program runs headless, with HOME and the XDG folders inside a
// private temporary folder, so no test reads or writes the developer's files.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    g_sandbox = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX"));
    const QString root = g_sandbox->path();
    g_current = root;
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
    g_look = ApplicationLook::now();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFoldersPerTest);
    const int rc = RUN_ALL_TESTS();
    // What the application owns (the services module writes "system.ini" as
    // it goes) leaves before the sandbox does, not into a recreated one.
    app.reset();
    g_sandbox.reset();
    return rc;
}
