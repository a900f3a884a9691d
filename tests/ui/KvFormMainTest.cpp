/*
 * Drives the main window as a user would, through tabs, menus, keys, tray and closing, and checks
 * what becomes of its frames, ports and stored placement. The fixture builds the window at the
 * first call of form(); destroying it and calling form() again stands for the next start of the
 * program. The scale settings store, the system module with its actions, the leaving flag and the
 * placement file outlive a window, so tests put them back or prepare them before the window
 * exists. Questions are answered by scoped prompt handlers, so no box waits for a person. Table
 * tests check the font and window size rules by numbers.
 */
#include "KvTestSupport.h"
#include "ProgramHelperSteps.h"
#include "core/AppFolders.h"
#include "core/DMSystem.h"
#include "core/TImageLists.h"
#include "platform/base/KvPrompt.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/net/KvStatusServer.h"
#include "platform/widgets/KvActionButton.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameDisplay.h"
#include "ui/KvFrameDisplayTcxGaugeControl.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsScaleAP.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvDBGrid.h"
#include "ui/KvWinMain.h"
#include "ui/KvWindowMessages.h"
#include <QTreeWidget>

#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "scale/DMScale.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One row for the font rule: the installed families, the screen's dpi and width, and the choice
// expected from them.
struct FontCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    QStringList families;
    int dpi;
    int width;
    bool change;
    // 0 stands for "leave the size as it is", which can go together with a change of family, as in
    // the row dpi120KeepsSize.
    int pointSize;
};

class DefaultFontRuleTest : public ::testing::TestWithParam<FontCase>
{};

TEST_P(DefaultFontRuleTest, choosesFamilyAndSizeByScreen)
{
    const FontCase &c = GetParam();
    const DefaultFontChoice choice = DefaultFontRule(c.families, c.dpi, c.width);
    EXPECT_EQ(choice.change, c.change);
    // The family counts just where a change is expected; a row without one makes no statement
    // about what the field holds.
    if (c.change) {
        EXPECT_EQ(choice.family, QStringLiteral("Segoe UI"));
    }
    EXPECT_EQ(choice.pointSize, c.pointSize);
}

// Segoe UI stands second on purpose: a rule that looked at the first family alone would fail the
// rows that use this list.
const QStringList kWithSegoe{QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI")};
const QStringList kWithoutSegoe{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};

// The first two rows pin the border of the width rule at 96 dpi: 1920 pixels give 10 points, 1919
// give 9. At 120 dpi the family changes but the size stays, even on a screen 2560 wide. Without
// Segoe UI, or without a single font, nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Screens, DefaultFontRuleTest,
    ::testing::Values(FontCase{"wide96", kWithSegoe, 96, 1920, true, 10},
                      FontCase{"narrow96", kWithSegoe, 96, 1919, true, 9},
                      FontCase{"small96", kWithSegoe, 96, 1024, true, 9},
                      FontCase{"dpi120KeepsSize", kWithSegoe, 120, 2560, true, 0},
                      FontCase{"noSegoeNoChange", kWithoutSegoe, 96, 1920, false, 0},
                      FontCase{"noFontsNoChange", QStringList(), 96, 1920, false, 0}),
    [](const ::testing::TestParamInfo<FontCase> &p) { return std::string(p.param.name); });

TEST(KeepOnVisibleScreen, boundsOnAScreenStayAsTheyAre)
{
    // The screens stand side by side, so the second covers x 1920 to 3199. A window at x 2000 and
    // 800 wide ends at 2799, wholly on it, and must not be pulled to the first.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(KeepOnVisibleScreen(QRect(100, 100, 800, 600), screens), QRect(100, 100, 800, 600));
    EXPECT_EQ(KeepOnVisibleScreen(QRect(2000, 50, 800, 600), screens), QRect(2000, 50, 800, 600));
}

TEST(KeepOnVisibleScreen, boundsOfAGoneScreenComeBackOntoTheFirst)
{
    // The bounds start at 3000, 2000, beyond the one screen left, so there is no overlap to go by.
    // The size 800 x 600 fits and must survive; where on the screen the window lands is left open.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    const QRect r = KeepOnVisibleScreen(QRect(3000, 2000, 800, 600), screens);
    EXPECT_EQ(r.size(), QSize(800, 600));
    EXPECT_TRUE(screens.first().contains(r));
}

TEST(KeepOnVisibleScreen, oversizedPartlyOffBoundsShrinkOntoTheScreenTheyOverlapMost)
{
    // The bounds span x 2500 to 4499 and y -300 to 599, so they touch just the second screen. The
    // width of 2000 is cut to that screen's 1280, while the height of 900 fits into 1024 and
    // stays. To be contained, the result must then start at x 1920.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect r = KeepOnVisibleScreen(QRect(2500, -300, 2000, 900), screens);
    EXPECT_TRUE(screens.at(1).contains(r));
    EXPECT_EQ(r.size(), QSize(1280, 900));
}

// The main window as the program builds it, with the tray switchable.
class TestFormMain : public TFormMainOld
{
public:
    // Off by default, so that minimising leaves the window alone. The tests that need a tray set
    // it before they show the window.
    bool tray = false;

protected:
    bool HasSystemTray() const override { return tray; }
};

// Holds one window at a time and the images its menus use. Tests reach the window through form()
// rather than the member, since the member is null until that first call and again after a reset.
class FormMainTest : public ::testing::Test
{
protected:
    // Images are made here just when the global holds none, so a set that already exists is used
    // as it is. With the placement file gone, the window takes its default bounds unless the test
    // writes a file before calling form().
    void SetUp() override
    {
        if (!MenuImages)
            m_images = std::make_unique<TMenuImages>();
        QFile::remove(uiFile());
    }
    void TearDown() override
    {
        // The window goes before the store, because its frames and engines work with the scale
        // settings. Its end also writes the placement file, which the next SetUp removes.
        m_form.reset();
        ReleaseScaleSettings();
        // A window closed for good has begun leaving; the next test starts anew.
        kv::setLeaving(false);
        // Takes away a deadline that may have been set while a window was leaving; otherwise the
        // database waits of a later test could end too soon.
        kvdb::setWaitDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    }

    // The file is written when the window is destroyed, so a test that wants to read it resets
    // m_form first.
    static QString uiFile() { return GetAppDocumentsFolder() + QStringLiteral("/FormMainOld_ui.ini"); }

    // The store's current scale listens on UDP `port`: a configured port, so
    // the scale asks for no Getting Started.
    static void listenOnUdp(quint16 port)
    {
        // The values go into the scale that is current, so a test that works with a scale of its
        // own calls SelectScale before this. Layer 2 is UDP; the scale page tests further down use
        // 1 for TCP. The port field takes text.
        TDMScaleSettings *store = GetScaleSettings();
        store->QueryScalePort->Edit();
        store->QueryScalePort->FieldByName(QStringLiteral("device_layer")).SetValue(2);
        store->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).SetValue(QString::number(port));
        store->QueryScalePort->Post();
    }

    // Builds the window on demand, so that a test can first prepare the files, the store and the
    // actions the window reads. After m_form.reset() the same call gives a new window, which is
    // how the tests play a second start.
    TestFormMain &form()
    {
        if (!m_form)
            m_form = std::make_unique<TestFormMain>();
        return *m_form;
    }

    // Closes the window answering the exit question with `answer`; true when it closed.
    bool closeAnswering(kv::PromptButton answer, QString *asked = nullptr)
    {
        // The handler is in force until this method returns, so a later close in the same test
        // needs an answer of its own. If more than one question comes, `asked` keeps the text of
        // the last. close() returns false when the window refuses the close event.
        kv::ScopedPromptHandler handler([answer, asked](const kv::PromptRequest &r) {
            if (asked)
                *asked = r.text;
            return answer;
        });
        return form().close();
    }

    // Declared before m_form and so destroyed after it: the images outlast a window that is still
    // there when the fixture goes.
    std::unique_ptr<TMenuImages> m_images;
    std::unique_ptr<TestFormMain> m_form;
};

TEST_F(FormMainTest, firstShowBuildsTheDisplayFrameInThePanel)
{
    // Construction alone builds no frame: the index stays -1 and the frame null until the first
    // show, which opens the Display tab.
    EXPECT_EQ(form().TabIndex(), -1);
    EXPECT_EQ(form().CurrentFrame(), nullptr);
    form().show();
    ASSERT_NE(form().DisplayFrame(), nullptr);
    EXPECT_EQ(form().TabIndex(), 0);
    EXPECT_EQ(form().DisplayFrame()->parentWidget(), form().Panel1);
    EXPECT_EQ(form().cxTabControl1->shape(), QTabBar::RoundedSouth);
    EXPECT_EQ(form().cxTabControl1->tabText(0), QStringLiteral("Display"));
    EXPECT_EQ(form().cxTabControl1->tabText(1), QStringLiteral("Settings"));
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Kilvora"));
}

TEST_F(FormMainTest, tabSwitchesReplaceTheFrameAndDeleteTheOldOne)
{
    form().show();
    QPointer<QWidget> display = form().CurrentFrame();
    ASSERT_TRUE(display);

    // The old frame must be gone by the time this call returns. The null check follows with no
    // turn of the event loop in between, so a deletion put off to the loop would fail it.
    form().cxTabControl1->setCurrentIndex(1);
    EXPECT_TRUE(display.isNull());
    QPointer<QWidget> settings = form().CurrentFrame();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->objectName(), QStringLiteral("FrameSettings"));
    auto *typed = qobject_cast<TFrameSettings *>(settings.data());
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->dxNavBar1ItemSeaMAXDevices->isHidden());
    EXPECT_TRUE(typed->dxNavBar1GroupWeigh->isHidden());
    EXPECT_FALSE(typed->dxNavBar1ItemScale->isHidden());
    EXPECT_EQ(form().DisplayFrame(), nullptr);

    form().cxTabControl1->setCurrentIndex(0);
    EXPECT_TRUE(settings.isNull());
    ASSERT_NE(form().DisplayFrame(), nullptr);
    // One direct child means that the switches there and back left no old frame behind in the
    // panel.
    EXPECT_EQ(form().Panel1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(FormMainTest, choosingSettingsClosesThePortsOfTheDisplaysEngines)
{
    // Removed while no store is open, so that the store made below starts without scales from an
    // earlier test.
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    const quint16 port = kvtest::freeUdpPort();
    TDMScaleSettings *store = GetScaleSettings();
    store->SelectScale(QStringLiteral("Yard"));
    listenOnUdp(port);

    form().show();
    ASSERT_NE(form().DisplayFrame(), nullptr);
    ASSERT_EQ(form().DisplayFrame()->Engines().size(), 1);
    EXPECT_TRUE(form().DisplayFrame()->Engines().first()->IsPortOpen());
    // Binding is a check from outside, independent of what the engine says of itself: it fails
    // while the engine holds the port.
    QUdpSocket taken;
    EXPECT_FALSE(taken.bind(QHostAddress::LocalHost, port));

    // The port must be free when this returns. The bind below is tried at once, without waiting,
    // so the display's engines have to close their ports within the switch itself.
    form().cxTabControl1->setCurrentIndex(1);
    QUdpSocket free;
    EXPECT_TRUE(free.bind(QHostAddress::LocalHost, port));
}

// The display's engines and the scale page's engine never hold a scale at
// once, so the scale's own status page port passes between them without a
// word about a clash.
TEST_F(FormMainTest, theStatusPagePortPassesBetweenTheDisplayAndTheScalePageWithoutAnAlert)
{
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    const quint16 serverPort = kvtest::freeTcpPort();
    TDMScaleSettings *store = GetScaleSettings();
    store->SelectScale(QStringLiteral("Yard"));
    listenOnUdp(kvtest::freeUdpPort());
    // The status page port is written before the window is shown, because the display's engine
    // starts its server from the stored settings at that point.
    store->QueryScaleServer->Edit();
    store->QueryScaleServer->FieldByName(QStringLiteral("port")).SetValue(serverPort);
    store->QueryScaleServer->Post();

    // Quiet service means three things at once: the server runs, it runs on the configured port
    // and not on some other one, and the engine has no alert window.
    const auto servesQuietly = [serverPort](TDMScale *engine) {
        return engine->IdTCPServer1->isActive() && engine->IdTCPServer1->serverPort() == serverPort &&
               engine->dxAlertWindowManager1->windowCount() == 0;
    };
    form().show();
    ASSERT_NE(form().DisplayFrame(), nullptr);
    ASSERT_EQ(form().DisplayFrame()->Engines().size(), 1);
    EXPECT_TRUE(servesQuietly(form().DisplayFrame()->Engines().first()));

    // From here the display's engine is gone, and the scale page's own engine may take over the
    // same port.
    form().SetTabIndex(1);
    auto *settings = form().findChild<TFrameSettings *>();
    ASSERT_NE(settings, nullptr);
    settings->dxNavBar1ItemScaleClick();
    auto *page = qobject_cast<TFrameSettingsScale *>(settings->CurrentPageFrame());
    ASSERT_NE(page, nullptr);
    // The page's engine is checked after its port has been opened with this switch, as a user
    // would do it; the status server is expected to run from then on.
    page->dxToggleSwitchPortOpenClose->setChecked(true);
    ASSERT_TRUE(page->Engine()->IsPortOpen());
    EXPECT_TRUE(servesQuietly(page->Engine()));
    EXPECT_TRUE(page->dxFormattedLabel1->text().contains(QStringLiteral(":%1").arg(serverPort)));

    // The way back: the page must have let go of the port before the display's new engine asks for
    // it.
    form().SetTabIndex(0);
    ASSERT_NE(form().DisplayFrame(), nullptr);
    ASSERT_EQ(form().DisplayFrame()->Engines().size(), 1);
    EXPECT_TRUE(servesQuietly(form().DisplayFrame()->Engines().first()));
}

TEST_F(FormMainTest, stayOnTopInTheTabBarMenuTogglesTheWindowEachTime)
{
    form().show();
    const QList<QAction *> items = form().PopupMenuView->actions();
    ASSERT_EQ(items.size(), 2);
    // Both menus must hold the very same action objects, as the lists compare pointers. That is
    // what keeps the check marks alike in the tray menu and the tab bar menu.
    EXPECT_EQ(items, form().PopupMenuTray->actions());
    QAction *stayOnTop = items[0];
    EXPECT_EQ(stayOnTop, GetDMSystem()->ActionViewStayOnTop);
    EXPECT_EQ(items[1], GetDMSystem()->ActionViewFullScreen);
    // The action belongs to the system module and outlives this window, so its state at the start
    // is read, not assumed. The second trigger below puts it back for the tests that follow.
    const bool before = stayOnTop->isChecked();
    stayOnTop->trigger();
    EXPECT_NE(stayOnTop->isChecked(), before);
    EXPECT_EQ(bool(form().windowFlags() & Qt::WindowStaysOnTopHint), stayOnTop->isChecked());
    stayOnTop->trigger();
    EXPECT_EQ(stayOnTop->isChecked(), before);
    EXPECT_EQ(bool(form().windowFlags() & Qt::WindowStaysOnTopHint), before);
}

TEST_F(FormMainTest, aWindowFlagChangeOnTheSettingsTabKeepsSettings)
{
    form().show();
    form().SetTabIndex(1);
    QPointer<QWidget> settings = form().CurrentFrame();
    ASSERT_TRUE(settings);
    TDMSystem *system = GetDMSystem();
    // Each changes a window flag, and a changed flag shows the window again.
    for (QAction *flag : {system->ActionViewStayOnTop, system->ActionViewFullScreen}) {
        // Two turns switch the flag and switch it back, so both directions are checked and the
        // shared action ends as it began.
        for (int turn = 0; turn < 2; ++turn) {
            flag->trigger();
            QApplication::processEvents();
            EXPECT_EQ(form().TabIndex(), 1) << flag->objectName().toStdString();
            // Compares the frame itself, not just the tab: a window that rebuilt its Settings when
            // shown again would lose what the user had open there, though the index would still be
            // 1.
            EXPECT_EQ(form().CurrentFrame(), settings.data()) << flag->objectName().toStdString();
            EXPECT_EQ(form().cxTabControl1->currentIndex(), 1);
        }
    }
    EXPECT_TRUE(form().isVisible());
}

TEST_F(FormMainTest, exitAnsweredNoKeepsEverything)
{
    form().show();
    QPointer<QWidget> frame = form().CurrentFrame();
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    QString asked;
    EXPECT_FALSE(closeAnswering(kv::PromptButton::No, &asked));
    EXPECT_EQ(asked, QStringLiteral("Are you sure you want to exit?"));
    EXPECT_TRUE(form().isVisible());
    // The same frame object must still be there, so the window may not begin to take its frame
    // apart before the question is answered.
    EXPECT_EQ(form().CurrentFrame(), frame.data());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(FormMainTest, exitAnsweredYesFromSettingsBuildsTheDisplayAndCloses)
{
    form().show();
    // Leaves from Settings on purpose: the close has to go over the Display tab, which is why the
    // index is 0 and a display frame exists after the window has closed.
    form().SetTabIndex(1);
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    EXPECT_TRUE(closeAnswering(kv::PromptButton::Yes));
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(form().TabIndex(), 0);
    EXPECT_NE(form().DisplayFrame(), nullptr);
    EXPECT_EQ(closed.count(), 1);
}

// An end signal: as after "Yes", without the question; a dialog that is open
// closes first.
TEST_F(FormMainTest, anEndRequestLeavesAsAfterYesWithoutAsking)
{
    form().show();
    form().SetTabIndex(1);
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    QDialog dialog(&form());
    dialog.setModal(true);
    dialog.show();
    int questions = 0;
    kv::ScopedPromptHandler handler([&questions](const kv::PromptRequest &) {
        ++questions;
        // "No" is the answer that would keep the window open, so a question asked by mistake shows
        // twice: in the count and in a close that does not come.
        return kv::PromptButton::No;
    });
    form().CloseWithoutAsking();
    // The signal is waited for, not expected on return, as the open dialog has to close before the
    // window can.
    ASSERT_TRUE(kvtest::waitFor([&closed] { return closed.count() == 1; }, 5000));
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(form().TabIndex(), 0);
    EXPECT_NE(form().DisplayFrame(), nullptr);
}

// Hidden in the tray, the window leaves the same way.
TEST_F(FormMainTest, anEndRequestWhileInTheTrayLeavesToo)
{
    form().tray = true;
    form().show();
    // Calls the minimise handler directly, so the window is already hidden at the next line
    // without a turn of the event loop.
    form().ApplicationEvents1Minimize();
    ASSERT_FALSE(form().isVisible());
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    form().CloseWithoutAsking();
    ASSERT_TRUE(kvtest::waitFor([&closed] { return closed.count() == 1; }, 5000));
    EXPECT_FALSE(form().TrayIcon1->isVisible());
}

// The desktop session ends: the session manager's close of every window that
// follows asks nothing.
TEST_F(FormMainTest, atTheSessionsEndTheWindowsCloseWithoutAsking)
{
    form().show();
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    int questions = 0;
    kv::ScopedPromptHandler handler([&questions](const kv::PromptRequest &) {
        ++questions;
        return kv::PromptButton::No;
    });
    form().SessionEnding();
    // The session's quit comes while the application's loop runs and ends
    // that loop; told outside one, it would stay pending and end every later
    // wait of this process at once.
    QTimer quit;
    quit.setSingleShot(true);
    QObject::connect(&quit, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    quit.start(0);
    // The way out if the quit is refused. Qt closes the windows before it quits and drops the quit
    // when one of them stays open, so exec() would not return; this timer then ends it with 1, and
    // the check for 0 fails instead of hanging.
    QTimer refused;
    refused.setSingleShot(true);
    QObject::connect(&refused, &QTimer::timeout, &refused, [] { QCoreApplication::exit(1); });
    refused.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form().isVisible());
}

TEST_F(FormMainTest, aClosedBoxCountsAsNo)
{
    form().show();
    EXPECT_FALSE(closeAnswering(kv::PromptButton::Close));
    EXPECT_TRUE(form().isVisible());
}

TEST_F(FormMainTest, firstStartCentresTheDefaultWindowAndTheNextStartRestores)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form().geometry(), DefaultWindowBounds(area));
    // One pixel of play, because halving an odd difference between the work area and the window
    // has to round.
    EXPECT_LE(std::abs(form().geometry().center().x() - area.center().x()), 1);

    // Lies a little inside the work area, so the next start has no reason to move it and the
    // restored bounds can be compared exactly.
    const QRect moved(area.left() + 40, area.top() + 30, 640, 480);
    form().setGeometry(moved);
    // Destroying the window stores its placement; the next form() builds a window that reads it.
    m_form.reset();
    ASSERT_TRUE(QFileInfo::exists(uiFile()));
    QSettings stored(uiFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("FormMainOld/Width")).toInt(), 640);
    EXPECT_EQ(stored.value(QStringLiteral("FormMainOld/WindowState")).toString(), QStringLiteral("wsNormal"));
    EXPECT_EQ(stored.value(QStringLiteral("FormMainOld/FormStyle")).toString(), QStringLiteral("fsNormal"));

    EXPECT_EQ(form().geometry(), moved);
}

TEST_F(FormMainTest, aStoredMinimisedWindowOffScreenComesBackNormalAndVisible)
{
    {
        // The inner block ends the life of this object before the window is built, and QSettings
        // writes its changes to the file by then.
        QSettings stored(uiFile(), QSettings::IniFormat);
        stored.beginGroup(QStringLiteral("FormMainOld"));
        stored.setValue(QStringLiteral("Left"), 50000);
        stored.setValue(QStringLiteral("Top"), -40000);
        stored.setValue(QStringLiteral("Width"), 700);
        stored.setValue(QStringLiteral("Height"), 500);
        stored.setValue(QStringLiteral("WindowState"), QStringLiteral("wsMinimized"));
        stored.setValue(QStringLiteral("FormStyle"), QStringLiteral("fsStayOnTop"));
    }
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Three rules for a stored placement meet here: a minimised state is not restored, bounds off
    // the screens are moved back with their size of 700 x 500 kept, and the stay-on-top style is
    // taken over as stored.
    EXPECT_FALSE(form().windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(area.contains(form().geometry()));
    EXPECT_EQ(form().geometry().size(), QSize(700, 500));
    EXPECT_TRUE(form().windowFlags() & Qt::WindowStaysOnTopHint);
}

// Writes the window's placement file as a previous run left it.
void writeUiFile(const QString &file, const QRect &bounds, const char *formStyle, const char *windowState)
{
    // Call this before form(): the window reads the file when it is built. The values reach the
    // file when this object goes at the end of the function.
    QSettings stored(file, QSettings::IniFormat);
    stored.beginGroup(QStringLiteral("FormMainOld"));
    stored.setValue(QStringLiteral("Left"), bounds.left());
    stored.setValue(QStringLiteral("Top"), bounds.top());
    stored.setValue(QStringLiteral("Width"), bounds.width());
    stored.setValue(QStringLiteral("Height"), bounds.height());
    stored.setValue(QStringLiteral("FormStyle"), QLatin1String(formStyle));
    stored.setValue(QStringLiteral("WindowState"), QLatin1String(windowState));
}

// Reads what the last window stored, so the tests call it after m_form.reset(). A missing key
// reads as 0, which makes a file without bounds come back as an empty rectangle and fail the
// comparison.
QRect storedBounds(const QString &file)
{
    QSettings stored(file, QSettings::IniFormat);
    stored.beginGroup(QStringLiteral("FormMainOld"));
    return QRect(stored.value(QStringLiteral("Left")).toInt(), stored.value(QStringLiteral("Top")).toInt(),
                 stored.value(QStringLiteral("Width")).toInt(),
                 stored.value(QStringLiteral("Height")).toInt());
}

TEST_F(FormMainTest, aStayOnTopWindowComesBackWhereItWasAtEveryStart)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(area.left() + 60, area.top() + 50, 500, 360);
    writeUiFile(uiFile(), stored, "fsStayOnTop", "wsNormal");
    // Several starts in a row, because a small error, such as storing the position with the frame
    // and restoring it without, would move the window a little further at each start.
    for (int start = 0; start < 3; ++start) {
        form().show();
        QApplication::processEvents();
        EXPECT_TRUE(form().windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form().geometry(), stored) << "start " << start;
        m_form.reset();
        EXPECT_EQ(storedBounds(uiFile()), stored) << "start " << start;
    }
}

TEST_F(FormMainTest, f11TwiceGivesBackTheExactWindow)
{
    form().show();
    form().activateWindow();
    // The key must reach a window that is active, or its F11 short cut would not fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    const QRect before = form().geometry();
    for (int round = 0; round < 3; ++round) {
        QTest::keyClick(&form(), Qt::Key_F11);
        EXPECT_TRUE(form().windowState() & Qt::WindowFullScreen) << "round " << round;
        QTest::keyClick(&form(), Qt::Key_F11);
        EXPECT_FALSE(form().windowState() & Qt::WindowFullScreen) << "round " << round;
        EXPECT_FALSE(form().windowFlags() & Qt::FramelessWindowHint);
        // The window system may give the old size back a moment later than the state, so the
        // geometry is waited for. Repeated rounds catch a window that grows or wanders with each
        // return.
        EXPECT_TRUE(kvtest::waitFor([&] { return form().geometry() == before; }, 3000))
            << "round " << round << ": " << form().geometry().width() << "x" << form().geometry().height();
    }
    EXPECT_FALSE(GetDMSystem()->ActionViewFullScreen->isChecked());
}

TEST_F(FormMainTest, aRunLeftInFullScreenStartsInFullScreenAndF11ReturnsToItsWindow)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(area.left() + 30, area.top() + 40, 520, 380);
    writeUiFile(uiFile(), stored, "fsNormal", "wsNormal");
    QAction *fullScreen = GetDMSystem()->ActionViewFullScreen;
    // Set before the window exists, so the window has to take full screen from the check mark: the
    // placement file says "fsNormal" and "wsNormal".
    fullScreen->setChecked(true); // as the system settings restore it

    form().show();
    EXPECT_TRUE(form().windowState() & Qt::WindowFullScreen) << "the check mark says full screen";
    // Leaving it in full screen stores the window that F11 returns to.
    m_form.reset();
    // What was stored must be the window behind the full screen, 520 x 380, not the screen's size;
    // otherwise F11 in the next run would have nothing to return to.
    EXPECT_EQ(storedBounds(uiFile()), stored);

    form().show();
    ASSERT_TRUE(form().windowState() & Qt::WindowFullScreen);
    // One trigger must do, since the mark is already set. It also leaves the shared action
    // unchecked for the tests that follow.
    fullScreen->trigger(); // one F11
    EXPECT_FALSE(fullScreen->isChecked());
    EXPECT_FALSE(form().windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(form().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(kvtest::waitFor([&] { return form().geometry() == stored; }, 3000));
}

TEST_F(FormMainTest, afterMaximiseFullScreenAndStayOnTopRestoreGivesTheNormalWindowAndStoresIt)
{
    QAction *fullScreen = GetDMSystem()->ActionViewFullScreen;
    QAction *stayOnTop = GetDMSystem()->ActionViewStayOnTop;
    const bool onTop = stayOnTop->isChecked();
    // M: the title's double click, F: F11, T: Stay on Top.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // F stands twice in each run and T either twice or not at all, so full screen and stay on top
    // end where they began and just the maximised state remains. "TMFFT" goes on top, maximised,
    // into full screen and out again, then off top.
    for (const char *run : {"MFF", "MFTFT", "TMFFT"}) {
        writeUiFile(uiFile(), QRect(area.left() + 60, area.top() + 50, 500, 360), "fsNormal", "wsNormal");
        form().show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        // Taken before the first step: this is the window that must come back through all the
        // states, and the one to be stored.
        const QRect normal = form().geometry();
        for (const char *c = run; *c; ++c) {
            if (*c == 'M') {
                form().showMaximized();
                // Waits until the window is really larger. Otherwise the next step could start
                // from the normal bounds and the run would not test a maximised window.
                ASSERT_TRUE(kvtest::waitFor([&] { return form().geometry() != normal; })) << run;
            } else if (*c == 'F') {
                QTest::keyClick(&form(), Qt::Key_F11);
            } else {
                stayOnTop->trigger();
            }
            QApplication::processEvents();
        }
        ASSERT_FALSE(fullScreen->isChecked()) << run;
        EXPECT_TRUE(form().windowState() & Qt::WindowMaximized) << run;
        // Changing flags and full screen while maximised must not have replaced the remembered
        // normal bounds with the maximised ones; this is where it would show.
        form().showNormal(); // the restore button
        EXPECT_TRUE(kvtest::waitFor([&] { return form().geometry() == normal; }, 3000))
            << run << ": " << form().geometry().x() << "," << form().geometry().y() << " "
            << form().geometry().width() << "x" << form().geometry().height();
        EXPECT_EQ(stayOnTop->isChecked(), onTop) << run;
        m_form.reset();
        EXPECT_EQ(storedBounds(uiFile()), normal) << run;
    }
}

TEST_F(FormMainTest, aWindowPutBackOnTheScreenKeepsItsTitleBarOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Of the 300 pixels in height, 200 lie above the work area: part of the window shows, but its
    // title bar cannot be reached.
    writeUiFile(uiFile(), QRect(area.left() + 10, area.top() - 200, 400, 300), "fsNormal", "wsNormal");
    form().show();
    // Checks the frame, not just the inside, since the title bar lies outside geometry(). The
    // frame's margins are known once the window is on the screen, hence the wait. The size stays
    // 400 x 300, so the window is moved, not shrunk.
    EXPECT_TRUE(kvtest::waitFor([&] { return area.contains(form().frameGeometry()); }, 3000))
        << "frame top " << form().frameGeometry().top() << ", work area top " << area.top();
    EXPECT_EQ(form().geometry().size(), QSize(400, 300));
}

// A work area and the bounds a first start should take on it; the name becomes the suffix of the
// test's name.
struct DefaultBoundsCase
{
    const char *name;
    QRect area;
    QRect expected;
};

class DefaultBoundsTest : public ::testing::TestWithParam<DefaultBoundsCase>
{
};

TEST_P(DefaultBoundsTest, halfTheWorkAreaWithRoomForFourGaugesWithinTheWorkArea)
{
    EXPECT_EQ(DefaultWindowBounds(GetParam().area), GetParam().expected);
}

// Half of 3840 x 2160 is 1920 x 1080, centred at 960, 540. Half of 1600 x 1000 is too small for
// four gauges, so 1024 x 820 is expected, at (1600 - 1024) / 2 = 288 and (1000 - 820) / 2 = 90. On
// 1366 x 744 the height is limited to 744 and the top follows the area's 24. On 800 x 600 both
// sides are limited and the window fills the area.
INSTANTIATE_TEST_SUITE_P(
    Screens, DefaultBoundsTest,
    ::testing::Values(
        DefaultBoundsCase{"largeScreenHalf", QRect(0, 0, 3840, 2160), QRect(960, 540, 1920, 1080)},
        DefaultBoundsCase{"commonScreenRoomForFour", QRect(0, 0, 1600, 1000), QRect(288, 90, 1024, 820)},
        DefaultBoundsCase{"smallScreenWholeHeight", QRect(0, 24, 1366, 744), QRect(171, 24, 1024, 744)},
        DefaultBoundsCase{"tinyScreenWhole", QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)}),
    [](const ::testing::TestParamInfo<DefaultBoundsCase> &p) { return std::string(p.param.name); });

TEST_F(FormMainTest, fourScalesAtTheDefaultSizeAreEachReadableAndNothingIsHidden)
{
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    // A layout kept from an earlier run could give the gauges other sizes, so the display starts
    // without one.
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/FrameDisplay_ui.ini"));
    TDMScaleSettings *store = GetScaleSettings();
    const int kinds[] = {0, 2, 1, 3}; // dial, linear, digital, half dial
    for (int i = 0; i < 4; ++i) {
        // Makes the scale current, so the port, gauge and command rows written below belong to it.
        store->SelectScale(QStringLiteral("Scale%1").arg(i + 1));
        listenOnUdp(kvtest::freeUdpPort());
        store->QueryKilvora->Edit();
        store->QueryKilvora->FieldByName(QStringLiteral("scale_type")).SetValue(kinds[i]);
        store->QueryKilvora->Post();
        for (const char *command : {"CmdZero", "CmdGrossNet", "CmdTare", "CmdUnits"}) {
            kvdb::TableQuery *q = store->QueryScaleCondition;
            // Four enabled commands for each scale bring up the command buttons, which take room
            // from the gauge. The sizes are thus checked in the crowded case.
            q->Append();
            q->FieldByName(QStringLiteral("description")).SetAsString(QLatin1String(command));
            q->FieldByName(QStringLiteral("condition_str")).SetAsString(QStringLiteral("Z"));
            q->FieldByName(QStringLiteral("enabled")).SetAsInteger(1);
            q->Post();
        }
    }
    // The first start's window on a common 1600 x 1000 desktop.
    form().setGeometry(DefaultWindowBounds(QRect(0, 0, 1600, 1000)));
    form().show();
    ASSERT_NE(form().DisplayFrame(), nullptr);
    const QList<QWidget *> gauges = form().DisplayFrame()->GaugeFrames();
    ASSERT_EQ(gauges.size(), 4);
    QApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        // The cast rests on the display filling GaugeFrames() with this type of frame; the index
        // ties frame i to the scale made in round i, and so to its kind.
        auto *frame = static_cast<TFrameDisplayTcxGaugeControl *>(gauges[i]);
        const QSize readable = TFrameDisplayTcxGaugeControl::ReadableGaugeSize(GaugeScaleKind(kinds[i]));
        EXPECT_GE(frame->dxGaugeControl1->width(), readable.width()) << "scale " << i + 1;
        EXPECT_GE(frame->dxGaugeControl1->height(), readable.height()) << "scale " << i + 1;
        EXPECT_TRUE(frame->dxLayoutGroupCommandButtons->isVisible());
        // Wholly inside the visible part of the display.
        const QRect shown(frame->mapTo(form().Panel1, QPoint(0, 0)), frame->size());
        EXPECT_TRUE(form().Panel1->rect().contains(shown)) << "scale " << i + 1;
    }
    auto *scroll = form().DisplayFrame()->findChild<QScrollArea *>(QStringLiteral("ScrollBoxFrameLayout"));
    ASSERT_NE(scroll, nullptr);
    // No scroll bar is the second half of the check: the panel holds the frames and nothing has to
    // be scrolled to.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

TEST_F(FormMainTest, keypadZoomKeysWorkFromAnywhereInTheWindow)
{
    form().show();
    form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    TFrameDisplay *display = form().DisplayFrame();
    ASSERT_NE(display, nullptr);
    // With the focus on the tab bar, the display gets no key of its own, so the zoom must work
    // through the window.
    form().cxTabControl1->setFocus(); // where the focus is at start
    const auto size = [display] { return display->font().pointSize(); };
    const Qt::KeyboardModifiers keypadCtrl = Qt::ControlModifier | Qt::KeypadModifier;

    // As Qt gets the keys on X11: with a native key code that its shortcut map
    // does not match to a keypad short cut, so only the key press arrives.
    const auto pressLikeX11 = [](QWidget *target, Qt::Key key, quint32 scanCode, quint32 keySym,
                                 const QString &text) {
        // Sent first, as Qt asks the focus widget with this event before it delivers the press.
        // Both go straight to the widget and pass by the short cut map, so the zoom has to come
        // from the handling of the key press.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier | Qt::KeypadModifier, scanCode,
                           keySym, 0x14, text);
        QApplication::sendEvent(target, &override);
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | Qt::KeypadModifier, scanCode, keySym,
                        0x14, text);
        QApplication::sendEvent(target, &press);
    };
    for (QWidget *target : {static_cast<QWidget *>(form().cxTabControl1), static_cast<QWidget *>(display)}) {
        // The steps are exact: start, +1, +2, +1, start. A key handled both as a short cut and as
        // a key press would zoom by 2 and fail.
        const int start = size();
        QTest::keyClick(target, Qt::Key_Plus, keypadCtrl);
        EXPECT_EQ(size(), start + 1) << target->objectName().toStdString();
        pressLikeX11(target, Qt::Key_Plus, 86, 0xffab, QStringLiteral("+"));
        EXPECT_EQ(size(), start + 2) << target->objectName().toStdString();
        pressLikeX11(target, Qt::Key_Minus, 82, 0xffad, QStringLiteral("-"));
        EXPECT_EQ(size(), start + 1);
        QTest::keyClick(target, Qt::Key_Minus, keypadCtrl);
        EXPECT_EQ(size(), start);
        QTest::keyClick(target, Qt::Key_Plus, keypadCtrl);
        pressLikeX11(target, Qt::Key_0, 90, 0xffb0, QStringLiteral("0"));
        // Zoom 100% is compared as a whole font with the application's, so it is a return to that
        // font and not just to the size at the start.
        EXPECT_EQ(display->font(), QApplication::font()) << "Ctrl+Num0 is Zoom 100%";
        QTest::keyClick(target, Qt::Key_Plus, keypadCtrl);
        // Without Num Lock the same key arrives as Insert and without text, so the zoom may not
        // depend on the character 0.
        pressLikeX11(target, Qt::Key_Insert, 90, 0xff9e, QString()); // Num Lock off
        EXPECT_EQ(display->font(), QApplication::font());
    }
    // The main keyboard's plus and minus are not the keypad's.
    const int before = size();
    // Same keys and Ctrl, but without the keypad modifier. The size is compared after both, so
    // this shows that the pair leaves it as it was.
    QTest::keyClick(form().cxTabControl1, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(form().cxTabControl1, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(size(), before);
}

TEST_F(FormMainTest, theTrayAlertShowsItsImage)
{
    form().tray = true;
    form().show();
    form().showMinimized();
    ASSERT_TRUE(kvtest::waitFor([this] { return !form().isVisible(); }, 3000));
    const QList<kv::AlertWindow *> windows = GetDMSystem()->dxAlertWindowManager1->windows();
    ASSERT_FALSE(windows.isEmpty());
    // The alert manager belongs to the system module and may still hold alerts from before, so the
    // newest message of the newest window is the one to look at.
    kv::AlertWindow *alert = windows.last();
    const kv::AlertMessage &message = alert->message(alert->messageCount() - 1);
    EXPECT_EQ(message.caption, QStringLiteral("Info"));
    EXPECT_EQ(message.imageIndex, int(MainMenuImage::Information));
    // The window shows one message at a time, so this one is brought up before its image is read
    // from the label.
    alert->setCurrentIndex(alert->messageCount() - 1);
    auto *image = alert->findChild<QLabel *>(QStringLiteral("image"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap().isNull());
    form().TrayIcon1DblClick();
}

TEST_F(FormMainTest, withoutATrayMinimisingLeavesTheWindowAlone)
{
    form().show();
    form().showMinimized();
    QApplication::processEvents();
    // Qt counts a minimised window as visible, so false here could come just from the window being
    // hidden, which without a tray icon would leave the user no way back to it.
    EXPECT_TRUE(form().isVisible());
    EXPECT_FALSE(form().TrayIcon1->isVisible());
}

TEST_F(FormMainTest, withATrayMinimiseHidesAndADoubleClickReturnsOnTheDisplayTab)
{
    form().tray = true;
    form().show();
    // Starts from Settings so that the return can be seen to change the tab; from Display the last
    // checks would prove nothing.
    form().SetTabIndex(1);
    form().showMinimized();
    // Minimising reaches the window as an event, and hiding follows from it, so the test waits
    // here.
    ASSERT_TRUE(kvtest::waitFor([this] { return !form().isVisible(); }, 3000));
    EXPECT_TRUE(form().TrayIcon1->isVisible());

    form().TrayIcon1DblClick();
    EXPECT_TRUE(form().isVisible());
    EXPECT_FALSE(form().isMinimized());
    EXPECT_FALSE(form().TrayIcon1->isVisible());
    EXPECT_EQ(form().TabIndex(), 0);
    EXPECT_NE(form().DisplayFrame(), nullptr);
}

// Counts the forwarded notifications that reach the settings frame.
class PosSinkFilter : public QObject
{
public:
    PosSinkFilter(int *seen, QObject *parent) : QObject(parent), m_seen(seen) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The event type is compared by the value the class gives at run time; other events of the
        // frame pass uncounted.
        if (e->type() == kv::WindowPosEvent::Type())
            ++*m_seen;
        // False lets the event go on to the frame, so watching does not change what the frame does
        // with it.
        return false;
    }

private:
    int *m_seen;
};

TEST_F(FormMainTest, movesAndResizesReachTheSettingsFrame)
{
    form().show();
    // A move made on the Display tab and worked off before the switch, so that it is not among the
    // events counted below.
    form().move(form().pos() + QPoint(5, 5));
    QApplication::processEvents();
    form().SetTabIndex(1);
    QWidget *settings = form().CurrentFrame();
    ASSERT_NE(settings, nullptr);
    int seen = 0;
    // The settings frame owns the filter and deletes it with itself.
    settings->installEventFilter(new PosSinkFilter(&seen, settings));
    form().move(form().pos() + QPoint(7, 3));
    form().resize(form().size() + QSize(10, 10));
    // At least two, one for the move and one for the resize; the window system may split them into
    // more, so the count is not compared exactly.
    ASSERT_TRUE(kvtest::waitFor([&seen] { return seen >= 2; }, 3000));
}

// The whole program, quit through its main window with an alert window still
// open, ends normally with exit code 0.
TEST(ProgramExitTest, quittingWithAnAlertOnScreenEndsCleanly)
{
    // A process of its own, because the subject is the end of a whole program, which cannot be run
    // inside this one.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KV_PROGRAM_EXIT_HELPER), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!program.waitForFinished(60000)) {
        // A program that hangs is killed and waited for, so that it does not run on after the
        // tests; then the test fails.
        program.kill();
        program.waitForFinished(5000);
        FAIL() << "the program did not end";
    }
    // Checked before the code, since an exit code has a meaning just for a process that ended
    // normally and did not crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace

namespace {

// The Settings tab on the scale page of a TCP scale whose port editor holds a refused 70000.
TFrameSettingsScale *refusedPortOnTheScalePage(TFormMainOld &form)
{
    form.SetTabIndex(1);
    auto *settings = qobject_cast<TFrameSettings *>(form.findChild<TFrameSettings *>());
    settings->dxNavBar1ItemScaleClick();
    auto *page = qobject_cast<TFrameSettingsScale *>(settings->CurrentPageFrame());
    TDMScaleSettings *store = GetScaleSettings();
    // Stores a valid TCP port first. The tests later look for this 8000 to see that the refused
    // value never reached the store.
    store->QueryScalePort->Edit();
    store->QueryScalePort->FieldByName(QStringLiteral("device_layer")).SetValue(1);
    store->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).SetValue(QStringLiteral("8000"));
    store->QueryScalePort->Post();
    QApplication::processEvents();
    auto *port = page->findChild<kv::DBTextEdit *>(QStringLiteral("cxDBTextEditTCPPort"));
    port->setFocus(Qt::TabFocusReason);
    port->selectAll();
    // 70000 is above 65535, the largest port number, so Return below makes the editor try to store
    // a value that must be refused. It stays in the editor, which is the state the tests need.
    QTest::keyClicks(port, QStringLiteral("70000"));
    QTest::keyClick(port, Qt::Key_Return);
    return page;
}

} // namespace

TEST_F(FormMainTest, quittingOrLeavingTheSettingsWithARefusedValueAsksFirst)
{
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    form().show();
    QApplication::setActiveWindow(&form());
    // The pointer turns null when the page is deleted, so it tells whether the page survived each
    // question.
    QPointer<TFrameSettingsScale> page = refusedPortOnTheScalePage(form());
    ASSERT_TRUE(page);
    QStringList asked;
    QList<kv::PromptButton> answers;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r.text;
        // Answers are used up in order. A question beyond those prepared gets Close, so it shows
        // in the counts instead of reading from an empty list.
        return answers.isEmpty() ? kv::PromptButton::Close : answers.takeFirst();
    });
    // The Display tab: "correct it" stays on the page.
    answers = {kv::PromptButton::Ok};
    form().cxTabControl1->setCurrentIndex(0);
    // The counts add up over the test: 1 for the tab, 3 after a close with the exit question and
    // the value's, and 5 after the second close with the same two.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.last().contains(QStringLiteral("70000")));
    EXPECT_TRUE(page);
    EXPECT_EQ(form().cxTabControl1->currentIndex(), 1);
    // Closing: the exit question, then the value's; "correct it" keeps the window.
    answers = {kv::PromptButton::Yes, kv::PromptButton::Ok};
    EXPECT_FALSE(form().close());
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked.last().contains(QStringLiteral("70000")));
    EXPECT_TRUE(page);
    // "Discard" lets it close, nothing wrong stored.
    answers = {kv::PromptButton::Yes, kv::PromptButton::Discard};
    EXPECT_TRUE(form().close());
    EXPECT_EQ(asked.size(), 5);
    EXPECT_FALSE(page);
    // Lets the store go and opens it again, so the value is read from the file and not from what
    // the old store had in memory.
    ReleaseScaleSettings();
    EXPECT_EQ(GetScaleSettings()->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8000"));
}

TEST_F(FormMainTest, anEndRequestWithARefusedValueLeavesWithoutAsking)
{
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    form().show();
    QApplication::setActiveWindow(&form());
    refusedPortOnTheScalePage(form());
    int asked = 0;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
        ++asked;
        // "Correct it" would keep the window open, so a question asked here would also stop the
        // close that is waited for.
        return kv::PromptButton::Ok;
    });
    QSignalSpy closed(&form(), &TFormMainOld::Closed);
    form().CloseWithoutAsking();
    // Waits by turning the loop: after a session's end the application has
    // been told to quit, and a nested event loop would return at once.
    EXPECT_TRUE(kvtest::waitFor([&] { return closed.count() > 0; }));
    EXPECT_EQ(asked, 0);
    ReleaseScaleSettings();
    EXPECT_EQ(GetScaleSettings()->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8000"));
}

namespace {

// The Settings tab on the scale page's Status Conditions: a new "CmdZero" row
// whose String cell editor is open and holds `typed`, not finished.
void typeIntoANewCommandsString(TFormMainOld &form, const QString &typed)
{
    QWidget *editor = kvtest::openNewCommandsStringCell(form);
    // A failure here leaves just this function, not the test that called it; the return keeps the
    // typing off a null editor.
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, typed);
}

QString storedCommand()
{
    // Reads through a connection of its own, so it sees what was written to the file. A missing
    // value becomes an empty string, which is what the caller expects after a discard.
    kvdb::Connection db;
    db.setParam(QStringLiteral("Database"), GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    db.Open();
    return db.ExecScalar(QStringLiteral("SELECT condition_str FROM scale_condition WHERE description = 'CmdZero'"))
        .toString();
}

} // namespace

// The Display tab and the window's close take no focus from the cell: the cell
// is written all the same, or asked about when it cannot be stored.
TEST_F(FormMainTest, anOpenGridCellIsWrittenOrAskedAboutWhenTheSettingsGo)
{
    // Both ways out are tried with both texts: 'Z'^M^J can be stored and has to be written without
    // a question, #999 is refused and has to be asked about.
    const struct
    {
        const char *way;
        const char *typed;
    } cases[] = {{"display tab", "'Z'^M^J"}, {"close", "'Z'^M^J"}, {"display tab", "#999"}, {"close", "#999"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + c.typed);
        // Each case repeats the clean start that the fixture gives a test: no window, no open
        // store, no leaving flag, no deadline and no file. The window and the store go before the
        // file is removed.
        m_form.reset();
        ReleaseScaleSettings();
        kv::setLeaving(false);
        kvdb::setWaitDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
        form().show();
        QApplication::setActiveWindow(&form());
        typeIntoANewCommandsString(form(), QString::fromLatin1(c.typed));
        const bool refused = QByteArray(c.typed) == "#999";
        QStringList asked;
        kv::PromptButton answer = kv::PromptButton::Ok;
        kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
            // The exit question is a confirmation and gets "Yes" without being noted, so `asked`
            // holds just the questions about the value and can be compared alike for both ways
            // out.
            if (r.kind == kv::PromptKind::Confirmation)
                return kv::PromptButton::Yes;
            asked << r.text;
            return answer;
        });
        // Makes one result of the two ways: true when the window closed, or when the tab really
        // changed to Display.
        const auto leave = [&] {
            if (QByteArray(c.way) == "close")
                return form().close();
            form().cxTabControl1->setCurrentIndex(0);
            return form().TabIndex() == 0;
        };
        if (refused) {
            // "Correct it" stays on the Settings.
            EXPECT_FALSE(leave());
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked.first().contains(QStringLiteral("\"#999\" of \"String\""))) << qPrintable(asked.first());
            EXPECT_EQ(form().TabIndex(), 1);
            EXPECT_EQ(form().cxTabControl1->currentIndex(), 1);
            // The second try of the same case: the value is still in the cell, so the question
            // comes again and this answer lets the window go.
            answer = kv::PromptButton::Discard;
        }
        EXPECT_TRUE(leave());
        // A refused text is asked about twice, once for "correct it" and once for "discard"; one
        // that can be stored gives no question.
        EXPECT_EQ(asked.size(), refused ? 2 : 0) << qPrintable(asked.join(QLatin1Char('\n')));
        // Window and store are gone before the file is read, so a value found there was really
        // written. After a discard the new row holds no command.
        m_form.reset();
        ReleaseScaleSettings();
        EXPECT_EQ(storedCommand(), refused ? QString() : QStringLiteral("'Z'^M^J"));
    }
}

// While the page is asked whether it may go, the bar still shows where the window is.
TEST_F(FormMainTest, theTabBarShowsSettingsUntilTheQuestionAboutARefusedValueIsAnswered)
{
    QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(refusedPortOnTheScalePage(form()));
    // The order matters: Ok keeps the page with its refused value, so the second round can ask
    // again; Discard then leaves it.
    for (kv::PromptButton answer : {kv::PromptButton::Ok, kv::PromptButton::Discard}) {
        QList<int> shownWhileAsked;
        kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
            // Runs while setCurrentIndex below has not yet returned, so it notes what the user
            // sees behind the question.
            shownWhileAsked << form().cxTabControl1->currentIndex();
            return answer;
        });
        form().cxTabControl1->setCurrentIndex(0);
        // One entry of 1 says two things: one question was asked, and the bar still stood on
        // Settings then. Afterwards the bar and the window must agree, on 1 after Ok and on 0
        // after Discard.
        EXPECT_EQ(shownWhileAsked, QList<int>{1});
        const int after = answer == kv::PromptButton::Ok ? 1 : 0;
        EXPECT_EQ(form().cxTabControl1->currentIndex(), after);
        EXPECT_EQ(form().TabIndex(), after);
    }
}
