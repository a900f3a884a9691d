/*
 * Tests the service object that bundles alerts, desktop notifications, lookup lists, the internet
 * probe, mail and the system.ini file. Most tests make a local object and steer it by replacing
 * its notifier, host resolver or mail hooks, so that nothing leaves the machine. Tests of the
 * single shared instance go through GetDMSystem and free it again, because its state would
 * otherwise reach later tests. Whatever concerns the end of a process, or needs a network of its
 * own, runs in a child process whose exit code is the result.
 */
#include "core/DMSystem.h"
#include "core/Appsettings.h"
#include "core/DMAppSettings.h"
#include "core/KvDMSendMail.h"
#include "core/KvFormSendEmail.h"
#include "core/KvLookAndFeel.h"
#include "core/TImageLists.h"

#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/system/KvDarkMode.h"
#include "platform/system/KvDesktopNotifier.h"
#include "platform/system/KvLocale.h"
#include "platform/widgets/KvAlertWindow.h"

#include "KvTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct SentNotification
{
    QString appName, title, body;
};

// Records each notification instead of showing it. The list belongs to the test and has to outlive
// the service object that owns the notifier, so the tests declare it first.
class FakeNotifier : public kv::DesktopNotifier
{
public:
    FakeNotifier(bool available, QList<SentNotification> *sent)
        : m_available(available)
        , m_sent(sent)
    {
    }
    bool available() const override { return m_available; }
    bool notify(const QString &appName, const QString &title, const QString &body) override
    {
        m_sent->append({appName, title, body});
        return true;
    }

private:
    bool m_available;
    QList<SentNotification> *m_sent;
};

// The ini file is removed before each test because its mere existence decides whether the
// first-start look is applied. The palette is put back because it belongs to the whole
// application.
class DMSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_palette = QApplication::palette();
        QFile::remove(iniPath());
    }
    void TearDown() override { QApplication::setPalette(m_palette); }

    static QString iniPath()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Vorlanta/Kilvora 1.2/system.ini");
    }
    static void writeIni(const QByteArray &bytes)
    {
        // The folder may not exist yet, as no service object has to have run before this.
        QDir().mkpath(QFileInfo(iniPath()).path());
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QPalette m_palette;
};

TEST_F(DMSystemTest, componentsAndLookupListsAreThereByName)
{
    TDMSystem system;
    EXPECT_EQ(system.objectName(), QStringLiteral("DMSystem"));
    EXPECT_EQ(system.SystemIniPath(), iniPath());
    EXPECT_EQ(system.findChild<kv::ComputerInfo *>(QStringLiteral("JvComputerInfoEx1")), system.JvComputerInfoEx1);
    EXPECT_EQ(system.findChild<kv::AlertWindowManager *>(QStringLiteral("dxAlertWindowManager1")),
              system.dxAlertWindowManager1);
    EXPECT_EQ(system.dxAlertWindowManager1->options().displayTimeMs, 2000);
    EXPECT_EQ(system.dxAlertWindowManager1->options().windowSize, QSize(300, 150));
    EXPECT_EQ(system.BrowseDialogCaption(), QStringLiteral("Select Folder"));

    const auto rows = [](kvdb::MemTable *t) {
        QStringList out;
        for (t->First(); !t->Eof(); t->Next())
            out << QStringLiteral("%1=%2").arg(t->FieldByName(QStringLiteral("ID")).AsInteger())
                       .arg(t->FieldByName(QStringLiteral("Description")).AsString());
        // Going back to the first record matters: the check of the Description field at the end of
        // the test reads whatever record is current.
        t->First();
        return out;
    };
    EXPECT_EQ(system.FDMemTableMeasurementSystem->RecNo(), 1);
    EXPECT_EQ(rows(system.FDMemTableMeasurementSystem), (QStringList{"0=Metric", "1=Imperial (US)"}));
    EXPECT_EQ(rows(system.FDMemTableEmailVia), (QStringList{"0=To", "1=Cc", "2=Bcc"}));
    EXPECT_EQ(system.DataSourceEmailVia->DataSet(), system.FDMemTableEmailVia);
    EXPECT_EQ(system.FDMemTableMeasurementSystemDescription->AsString(), QStringLiteral("Metric"));
}

TEST_F(DMSystemTest, firstStartInDarkModeTakesTheFlatSkin)
{
    // The override has to stand before the service object is made, since the look is chosen during
    // construction.
    kv::ScopedDarkModeOverride dark(true);
    TDMSystem system;
    const kv::LookAndFeelState &look = system.LookAndFeel()->state();
    EXPECT_FALSE(look.nativeStyle);
    EXPECT_EQ(look.skinName, QStringLiteral("TheBezier"));
    EXPECT_EQ(look.skinPaletteName, QStringLiteral("Art House"));
    // The skin is named but not switched on: the look is flat, with the names kept in the state.
    EXPECT_FALSE(look.useSkins);
    EXPECT_FALSE(system.LookAndFeel()->ViewStyleStandard->isChecked());
    // And it looks dark.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_LT(kv::qtLookFor(look).palette.color(QPalette::Base).lightness(), 128);
}

TEST_F(DMSystemTest, firstStartInLightModeKeepsTheNativeLook)
{
    kv::ScopedDarkModeOverride light(false);
    TDMSystem system;
    const kv::LookAndFeelState &look = system.LookAndFeel()->state();
    EXPECT_TRUE(look.nativeStyle);
    EXPECT_EQ(look.skinName, kv::LookAndFeelState().skinName);
    EXPECT_TRUE(system.LookAndFeel()->ViewStyleStandard->isChecked());
}

TEST_F(DMSystemTest, anExistingSystemIniSkipsTheFirstStartLook)
{
    // The file says nothing about the look, yet its presence is enough to keep the native style
    // even in dark mode.
    writeIni("[InternetProbe]\nHost=probe.example.org\n");
    kv::ScopedDarkModeOverride dark(true);
    TDMSystem system;
    EXPECT_TRUE(system.LookAndFeel()->state().nativeStyle);
    EXPECT_EQ(system.InternetProbeHost(), QStringLiteral("probe.example.org"));
}

TEST_F(DMSystemTest, aCorruptSystemIniNeverStopsTheStartAndIsWrittenAnew)
{
    // The length is passed because the data begins with a zero byte, at which a constructor
    // without a length would stop.
    writeIni(QByteArray("\x00\xff\xfe[[[broken\n=\n[InternetProbe]\nHost=\n\x01\x02", 31));
    {
        TDMSystem system;
        EXPECT_FALSE(system.InternetProbeHost().isEmpty());
        system.setInternetProbeHost(QStringLiteral("probe.example.org"));
    }
    // The service object has gone at the end of the block above and has written the file, which
    // must now parse without an error.
    QSettings reread(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(reread.status(), QSettings::NoError);
    EXPECT_EQ(reread.value(QStringLiteral("InternetProbe/Host")).toString(), QStringLiteral("probe.example.org"));
}

TEST_F(DMSystemTest, subdivisionFileFollowsTheSystemLocale)
{
    const struct
    {
        int id;
        const char *file;
        int lines;
    } cases[] = {{1033, "states.txt", 51},
                 {3084, "provinces.txt", 13},
                 {4105, "provinces.txt", 13},
                 {2057, "country_subdivisions.txt", 72},
                 {1031, "country_subdivisions.txt", 72}};
    for (const auto &c : cases) {
        EXPECT_EQ(TDMSystem::SubdivisionFileName(c.id), QString::fromLatin1(c.file)) << c.id;
        // The locale is replaced before the service object is made, which fills its list on
        // construction. The result of localeFromId is dereferenced, so each id in the table has to
        // be a known one.
        kv::ScopedDefaultLocale locale(*kv::localeFromId(c.id));
        TDMSystem system;
        EXPECT_EQ(system.SubdivisionNames().size(), c.lines) << c.id;
        EXPECT_EQ(system.cxEditRepositorySystemComboBoxProvince.items, system.SubdivisionNames()) << c.id;
        EXPECT_EQ(system.cxEditRepositorySystemComboBoxProvince.dropDownRows, 16);
    }
    // The country decides and not the language: a French locale for Canada still gets the
    // provinces file, with the names as they stand there.
    kv::ScopedDefaultLocale canada(QLocale(QLocale::French, QLocale::Canada));
    TDMSystem system;
    EXPECT_EQ(system.SubdivisionNames().first(), QStringLiteral("Alberta"));
    EXPECT_EQ(system.SubdivisionNames().last(), QStringLiteral("Yukon"));
}

TEST_F(DMSystemTest, listFilesHonourTheByteOrderMarkAndLineEnds)
{
    QTemporaryDir dir;
    const QString utf8 = dir.filePath(QStringLiteral("utf8.txt"));
    {
        QFile f(utf8);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split after \xA9 because the letters b, e and c are hexadecimal digits
        // and would be read as part of the escape. The closing line end must not produce an empty
        // third entry.
        f.write("\xEF\xBB\xBFQu\xC3\xA9" "bec\r\nOntario\r\n");
    }
    EXPECT_EQ(TDMSystem::ReadListFile(utf8), (QStringList{QStringLiteral("Québec"), QStringLiteral("Ontario")}));
    const QString utf16 = dir.filePath(QStringLiteral("utf16.txt"));
    {
        QFile f(utf16);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The mark FF FE announces little-endian UTF-16, so each character takes two bytes: 2 for
        // the mark and 6 for A, the line feed and B make 8. The size is given because of the zero
        // bytes, and B counts although no line end follows it.
        f.write(QByteArray("\xFF\xFE" "A\0\n\0B\0", 8));
    }
    EXPECT_EQ(TDMSystem::ReadListFile(utf16), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(TDMSystem::ReadListFile(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
}

TEST_F(DMSystemTest, aSecondAlertJoinsTheOpenWindow)
{
    TMenuImages images;
    TDMSystem system;
    system.ShowAlert(QStringLiteral("Info"), QStringLiteral("first"), MainMenuImage::Information, false);
    system.ShowAlert(QStringLiteral("Error"), QStringLiteral("second"), MainMenuImage::Error, false);
    const QList<kv::AlertWindow *> windows = system.dxAlertWindowManager1->windows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->messageCount(), 2);
    // The index starts at 0, so the window has moved on to the newer message.
    EXPECT_EQ(windows.first()->currentIndex(), 1);
    EXPECT_EQ(windows.first()->message(1).imageIndex, MainMenuImage::Error);
    EXPECT_EQ(system.dxAlertWindowManager1->options().images, images.cxImageListMainMenu);
}

// The services module outlives the image lists when they are freed and made
// anew; an alert shown past the services module then draws from the new lists.
TEST_F(DMSystemTest, anAlertAfterTheImageListsAreMadeAnewShowsItsImage)
{
    // The service object is made before the lists and lives through both replacements, so it
    // cannot rely on the lists it met first.
    TDMSystem system;
    auto images = std::make_unique<TMenuImages>();
    system.ShowAlert(QStringLiteral("Info"), QStringLiteral("first"), MainMenuImage::Information, false);
    ASSERT_EQ(system.dxAlertWindowManager1->windowCount(), 1);
    QPointer<kv::AlertWindow> first = system.dxAlertWindowManager1->windows().first();

    const auto imageOf = [](kv::AlertWindow *w) {
        return w->findChild<QLabel *>(QStringLiteral("image"))->pixmap();
    };
    images = std::make_unique<TMenuImages>(); // made before the old lists go
    system.dxAlertWindowManager1->show(QStringLiteral("Info"), QStringLiteral("second"), MainMenuImage::Information);
    // The second alert joins the open window, so an existing window has to draw from the new lists
    // too.
    ASSERT_EQ(system.dxAlertWindowManager1->windows().first(), first.data());
    EXPECT_FALSE(imageOf(first).isNull());

    // With the first window closed, the third alert needs a new one, which covers the other way to
    // an image.
    first->close();
    images = std::make_unique<TMenuImages>();
    system.dxAlertWindowManager1->show(QStringLiteral("Info"), QStringLiteral("third"), MainMenuImage::Information);
    ASSERT_EQ(system.dxAlertWindowManager1->windowCount(), 1);
    EXPECT_FALSE(imageOf(system.dxAlertWindowManager1->windows().first()).isNull());
}

TEST_F(DMSystemTest, showAlertRunsNoPendingEvents)
{
    TDMSystem system;
    bool ran = false;
    QObject context;
    // A queued call runs only when events are processed. It must still be pending after ShowAlert,
    // and the wait below proves that it was really in the queue.
    QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
    system.ShowAlert(QString(), QStringLiteral("Detecting serial ports"), MainMenuImage::Information, false);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(kvtest::waitFor([&ran] { return ran; }, 5000));
}

TEST_F(DMSystemTest, notificationsCarryProductTitleAndOneLineBody)
{
    QList<SentNotification> sent;
    TDMSystem system;
    system.setDesktopNotifier(std::make_unique<FakeNotifier>(true, &sent));
    system.ShowAlert(QStringLiteral("ignored"), QStringLiteral("line one\nline two"), 163, true);
    // Only the line feed is replaced by a space, so the carriage return of "a\r\nb" stays and
    // gives "a\r b".
    system.ShowAlert(QString(), QStringLiteral("a\r\nb"), 163, true);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].title, QStringLiteral("Kilvora 1.2"));
    EXPECT_EQ(sent[0].body, QStringLiteral("line one line two"));
    EXPECT_EQ(sent[1].body, QStringLiteral("a\r b"));
    EXPECT_EQ(system.dxAlertWindowManager1->windowCount(), 0);
}

TEST_F(DMSystemTest, withoutASessionBusANotificationShowsInTheAlertWindow)
{
    QList<SentNotification> sent;
    TDMSystem system;
    system.setDesktopNotifier(std::make_unique<FakeNotifier>(false, &sent));
    system.ShowAlert(QString(), QStringLiteral("Mail handed over"), 163, true);
    // An unavailable notifier must not be called at all; the text goes to the alert window under
    // the product name, as no caption was given.
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_EQ(system.dxAlertWindowManager1->windowCount(), 1);
    EXPECT_EQ(system.dxAlertWindowManager1->windows().first()->message(0).caption, QStringLiteral("Kilvora 1.2"));
}

TEST_F(DMSystemTest, internetProbeAnswersTrueForAListenerAndFalseForAClosedPort)
{
    TDMSystem system;
    EXPECT_EQ(system.InternetProbePort(), 80);
    QTcpServer listener;
    // No port is named, so the system picks a free one, which is then handed to the probe.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    system.setInternetProbeHost(QStringLiteral("127.0.0.1"));
    system.setInternetProbePort(listener.serverPort());
    EXPECT_TRUE(system.IsInternetConnected());

    // The number is taken before closing, since a server that no longer listens reports port 0.
    const quint16 closedPort = listener.serverPort();
    listener.close();
    EXPECT_FALSE(system.IsInternetConnected());
    EXPECT_EQ(system.InternetProbePort(), closedPort); // keeps its settings

    system.setInternetProbeHost(QString());
    EXPECT_FALSE(system.IsInternetConnected());
}

// The name lookup counts against the probe's 2 s too: a name server that never
// answers gives "not connected" in time, and the lookup is left behind.
TEST_F(DMSystemTest, internetProbeGivesUpOnANameServerThatNeverAnswers)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // The resolver holds its own share of the gate, because the abandoned lookup may still be
    // waiting on it after the probe has returned and even after the test has ended.
    auto gate = std::make_shared<Gate>();
    TDMSystem system;
    system.setInternetProbeHost(QStringLiteral("probe.example"));
    system.setHostResolver([gate](const QString &) {
        std::unique_lock lock(gate->mutex);
        // The wait tests the flag again on each wake-up, so a spurious one does not let the lookup
        // answer early.
        gate->opened.wait(lock, [&gate] { return gate->open; });
        return QList<QHostAddress>{QHostAddress::LocalHost};
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(system.IsInternetConnected());
    // The limit is 2 s; the other 500 ms leave room for a slow machine.
    EXPECT_LT(clock.elapsed(), 2500);
    {
        // Lets the abandoned lookup finish. The flag is set under the mutex so that the waiting
        // thread cannot miss it between its test and its wait.
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();

    // A name that resolves in time is probed at its address.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    system.setInternetProbePort(listener.serverPort());
    system.setHostResolver([](const QString &host) {
        return host == QLatin1String("probe.example") ? QList<QHostAddress>{QHostAddress::LocalHost}
                                                      : QList<QHostAddress>{};
    });
    EXPECT_TRUE(system.IsInternetConnected());
    // For this name the resolver returns an empty list, which has to count as not connected
    // although the listener is still there.
    system.setInternetProbeHost(QStringLiteral("unknown.example"));
    EXPECT_FALSE(system.IsInternetConnected());
}

// The system's own lookup against a name server that takes every query and
// never answers, as a hanging network's would: a private network namespace
// whose resolv.conf names a silent socket on its loopback (port 53 is free
// there, nothing else can use it). The lookup alone would take 10 s.
TEST(DMSystemResolverTest, theSystemsLookupOfASilentNameServerIsGivenUpInTime)
{
    // The test plays two parts. The parent starts the same program again inside the private
    // namespace, and the variable tells that child to run the probe.
    if (qEnvironmentVariableIsSet("KV_SILENT_DNS_CHILD")) {
        // The socket is bound but never read, so queries arrive without an error and without an
        // answer; a closed port could be refused at once.
        QUdpSocket silent;
        ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 53));
        TDMSystem system;
        system.setInternetProbeHost(QStringLiteral("probe.kilvora.test"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(system.IsInternetConnected());
        EXPECT_LT(clock.elapsed(), 2500);
        return;
    }
    // A trial run with the command "true" finds out whether this user may create such namespaces
    // at all.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-mn"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no private network namespace here";
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    {
        QFile f(resolv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two attempts of 5 s each make the 10 s that the lookup would take by itself, well above
        // the 2500 ms allowed.
        f.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_SILENT_DNS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // For the shell, $0 is the prepared resolv.conf and $@ is this program with its filter. The
    // loopback of a new network namespace starts switched off and has to be brought up. Exit code
    // 77 marks a failed setup, and exec hands the test program's own exit code through.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-mn"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up && mount --bind \"$0\" /etc/resolv.conf || exit 77; exec \"$@\""),
                 resolv, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=DMSystemResolverTest.theSystemsLookupOfASilentNameServerIsGivenUpInTime")});
    ASSERT_TRUE(child.waitForFinished(60000));
    if (child.exitCode() == 77)
        GTEST_SKIP() << "the private network or resolv.conf could not be set up";
    EXPECT_EQ(child.exitCode(), 0);
}

// A test program's sandbox goes last: nothing the application owns writes
// into it afterwards (the services module's "system.ini" did).
TEST(DMSystemSandboxTest, aTestProgramLeavesNothingInTheTemporaryFolder)
{
    if (qEnvironmentVariableIsSet("KV_SANDBOX_CHILD")) {
        // The child: the services module lives on until the application goes.
        GetDMSystem();
        return;
    }
    QTemporaryDir tmp;
    // The child's temporary folder is an empty one of its own, so whatever is found there
    // afterwards, hidden entries included, was left by the child.
    EXPECT_EQ(kvtest::runThisTestInAChild({{QStringLiteral("TMPDIR"), tmp.path()},
                                           {QStringLiteral("KV_SANDBOX_CHILD"), QStringLiteral("1")}}),
              0);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Run whole, a test program makes the one instances of the services module
// and the settings stores once; each test still starts without what an
// earlier one changed in them, in every round of --gtest_repeat too.
TEST(DMSystemSandboxTest, eachTestStartsWithTheModulesAsANewProgramHasThem)
{
    const QString left = QStringLiteral("left by an earlier test");
    // The child runs this body twice because of --gtest_repeat=2. The first round leaves its marks
    // at the end, and the checks at the start of the second round fail if an instance lived on.
    if (qEnvironmentVariableIsSet("KV_MODULES_CHILD")) {
        TDMSystem *system = GetDMSystem();
        EXPECT_FALSE(system->InternetSendMail1->isEnabled());
        EXPECT_NE(system->IdSMTPSettings().host, left);
        EXPECT_NE(GetAppSettings()->DefaultCompany, left);
        // A dynamic property that was never set is invalid, so this tells a new data module from
        // the one marked in the round before.
        EXPECT_FALSE(GetDMAppSettings()->property("leftByAnEarlierTest").isValid());
        // Changed and not saved: only the instances hold it.
        system->InternetSendMail1->setEnabled(true);
        system->IdSMTPSettings().host = left;
        GetAppSettings()->DefaultCompany = left;
        GetDMAppSettings()->setProperty("leftByAnEarlierTest", left);
        return;
    }
    EXPECT_EQ(kvtest::runThisTestInAChild({{QStringLiteral("KV_MODULES_CHILD"), QStringLiteral("1")}},
                                          {QStringLiteral("--gtest_repeat=2")}),
              0);
}

// A program that links the core releases its modules after each test, in the
// order the program releases them at its end.
TEST(DMSystemSandboxTest, theCoreModulesAreReleasedAfterEachTestInTheProgramsOrder)
{
    std::vector<std::string> names;
    for (const kvtest::ModuleRelease &module : kvtest::moduleReleases())
        names.emplace_back(module.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FreeDMSystem", "ReleaseAppSettings", "ReleaseDMAppSettings"}));
}

TEST_F(DMSystemTest, machineFacts)
{
    TDMSystem system;
    EXPECT_EQ(system.GetOSBitnessText(),
              kv::bitnessOfMachine(kv::ComputerInfo::kernelMachine()) + QStringLiteral(" Operating System"));
    EXPECT_GE(system.GetMaxTouchPoints(), 0);
    EXPECT_EQ(StrTrue, QStringLiteral("True"));
    EXPECT_EQ(StrFalse, QStringLiteral("False"));
}

TEST_F(DMSystemTest, theGetterMakesOneInstanceOwnedByTheApplication)
{
    TDMSystem *first = GetDMSystem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetDMSystem(), first);
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
    EXPECT_EQ(QCoreApplication::instance()->findChild<TDMSystem *>(QStringLiteral("DMSystem")), first);
    // The instance is deleted directly and not through FreeDMSystem. The getter has to notice this
    // and make a new one instead of handing out the old pointer.
    delete first;
    TDMSystem *second = GetDMSystem();
    EXPECT_NE(second, nullptr);
    delete second;
}

// Alert windows still open when the program ends: the service object closes
// them while the window system is there; without that step the application's
// end deletes them, and either way the program exits normally.
TEST(DMSystemExitTest, openAlertWindowsAtTheEndOfTheApplication)
{
    // In mode "free" the helper frees the service object before the application; in mode
    // "teardown" it destroys the application with the service object still in place.
    for (const char *mode : {"free", "teardown"}) {
        SCOPED_TRACE(mode);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(KV_DMSYSTEM_EXIT_HELPER), {QString::fromLatin1(mode)});
        ASSERT_TRUE(helper.waitForStarted(10000));
        // A helper that hangs is killed and waited for, so that no process is left behind by the
        // failure.
        if (!helper.waitForFinished(60000)) {
            helper.kill();
            helper.waitForFinished(5000);
            FAIL() << "the helper did not end";
        }
        // A crash shows in the exit status. The helper's own codes 2 to 5 say which of its checks
        // failed.
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 0);
    }
}

TEST_F(DMSystemTest, freeingTheInstanceWritesTheIniAndClosesItsAlertWindows)
{
    TDMSystem *system = GetDMSystem();
    // The window has to be still open when the module is freed, so the usual 2000 ms do not apply
    // here.
    system->dxAlertWindowManager1->options().displayTimeMs = 0;
    system->ShowAlert(QStringLiteral("Info"), QStringLiteral("open"), 0, false);
    ASSERT_EQ(system->dxAlertWindowManager1->windowCount(), 1);
    QPointer<kv::AlertWindow> window = system->dxAlertWindowManager1->windows().first();
    QPointer<TDMSystem> guard = system;
    // Removed just before the free, so that the file found afterwards can only have been written
    // by it.
    QFile::remove(iniPath());
    FreeDMSystem();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(QFile::exists(iniPath()));
    // A second call finds no instance and has to do nothing; the getter can still make a new one
    // afterwards.
    FreeDMSystem();
    TDMSystem *next = GetDMSystem();
    EXPECT_NE(next, nullptr);
    FreeDMSystem();
}

// One mail per call: the desktop's client when its switch is on, else the
// compose dialog, with the SMTP send only when the dialog returns OK. The
// module and the dialog are gone afterwards.
TEST_F(DMSystemTest, sendEmailToTakesTheClientOrTheDialog)
{
    // One way of sending and the number of times each step is expected. With the desktop's client
    // the dialog result plays no part, as no dialog is opened.
    struct Case
    {
        bool defaultClient;
        int dialogResult;
        int clientSends, dialogs, smtpSends;
    };
    const Case cases[] = {
        {true, QDialog::Accepted, 1, 0, 0},
        {false, QDialog::Accepted, 0, 1, 1},
        {false, QDialog::Rejected, 0, 1, 0},
    };
    // The mail module reads its switches from the one instance.
    TDMSystem &system = *GetDMSystem();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultClient ? "client" : c.dialogResult == QDialog::Accepted ? "dialog OK" : "dialog Cancel");
        system.InternetSendMail1->setEnabled(c.defaultClient);
        int clientSends = 0, dialogs = 0, smtpSends = 0;
        QPointer<TDMSendMail> module;
        QPointer<TFormSendEmail> dialog;
        QStringList to, toInDialog;
        // Runs once the mail module is ready and before anything is sent, which is the moment to
        // take out its send handlers and put counters in their place.
        system.mailPrepared = [&](TDMSendMail *mail) {
            module = mail;
            to = mail->ToList.Strings();
            // Count the sends instead of making them.
            QObject::disconnect(mail->ActionSMTPSend, &QAction::triggered, mail, nullptr);
            QObject::disconnect(mail->ActionSendUsingDefaultClient, &QAction::triggered, mail, nullptr);
            // A disabled action ignores trigger(), so without this the count could stay 0 for a
            // reason that has nothing to do with the case.
            mail->ActionSMTPSend->setEnabled(true);
            QObject::connect(mail->ActionSMTPSend, &QAction::triggered, mail, [&smtpSends] { ++smtpSends; });
            QObject::connect(mail->ActionSendUsingDefaultClient, &QAction::triggered, mail,
                             [&clientSends] { ++clientSends; });
        };
        // Takes the place of the modal loop. FormShow is called by hand because the form is not
        // shown, and the recipients are read while the form still exists.
        system.execSendEmailForm = [&](TFormSendEmail *form) {
            ++dialogs;
            dialog = form;
            form->FormShow();
            toInDialog = form->cxMemoTo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return c.dialogResult;
        };
        system.SendEmailTo(QStringLiteral("b@example.com,a@example.com"));
        // The addresses were passed as b, a and come back as a, b, so the list is sorted as well
        // as split at the comma.
        EXPECT_EQ(to, QStringList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
        EXPECT_EQ(clientSends, c.clientSends);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(smtpSends, c.smtpSends);
        if (c.dialogs) {
            EXPECT_FALSE(toInDialog.isEmpty());
        }
        // The pointers clear themselves when their objects are deleted. In the client case no
        // dialog was made, so that one was null from the start.
        EXPECT_TRUE(module.isNull());
        EXPECT_TRUE(dialog.isNull());
    }
    // The hooks refer to locals of the loop and are still set on the shared instance, so it is
    // freed before anything can call them again.
    FreeDMSystem();
}

} // namespace
