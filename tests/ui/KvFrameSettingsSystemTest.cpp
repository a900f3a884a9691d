/*
 * Checks the system settings page: its memory, port, window, locale and skin displays, and its
 * mail server form. Most tests build the page through a fixture that replaces the serial port
 * lister, then trigger the page's actions, timers or handlers directly and read the labels or the
 * shared object from GetDMSystem(). Mail settings travel both ways: Undo loads them from that
 * object into the edits, while Save, or the end of the page, stores them and writes the ini file.
 * Because that object and its file are shared between tests, several tests first set the values
 * they rely on or put changed ones back.
 */
#include "ui/KvFrameSettingsSystem.h"
#include "KvTestSupport.h"
#include "core/DMSystem.h"
#include "core/KvFormSendEmail.h"
#include "core/KvLookAndFeel.h"
#include "core/Porthelpers.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvTimer.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/system/KvLocale.h"
#include "platform/widgets/KvAlertWindow.h"
#include "ui/KvWindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QFrame>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct MemoryCase
{
    quint64 bytes;
    const char *text;
};

TEST(FrameSettingsSystemText, megabytesRoundToTheNearestWholeMebibyte)
{
    // The pairs sit on both sides of a rounding border. Half a mebibyte is 524288 bytes and rounds
    // up to 1, one byte less gives 0; 1572864 bytes are exactly 1.5 and give 2.
    const MemoryCase cases[] = {
        {0, "0 MB"},
        {524287, "0 MB"},
        {524288, "1 MB"},
        {1048576, "1 MB"},
        {1572863, "1 MB"},
        {1572864, "2 MB"},
        {8ull * 1024 * 1024 * 1024, "8192 MB"},
    };
    for (const MemoryCase &c : cases)
        EXPECT_EQ(TFrameSettingsSystem::MegabytesText(c.bytes), QLatin1String(c.text)) << c.bytes;
}

TEST(FrameSettingsSystemText, securityEntryChoosesTheMailPort)
{
    // An index of -1, which a combo box has without a selection, is treated like entry 0.
    EXPECT_EQ(TFrameSettingsSystem::PortForSecurityIndex(-1), "25");
    EXPECT_EQ(TFrameSettingsSystem::PortForSecurityIndex(0), "25");
    EXPECT_EQ(TFrameSettingsSystem::PortForSecurityIndex(1), "465");
    EXPECT_EQ(TFrameSettingsSystem::PortForSecurityIndex(2), "587");
    EXPECT_EQ(TFrameSettingsSystem::PortForSecurityIndex(3), "587");
}

class FrameSettingsSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the page exists, so that no detection can reach the real ports. The
        // devices are returned out of alphabetical order on purpose of the sorting check further
        // down.
        m_ports = std::make_unique<ScopedSerialDeviceLister>([this] {
            ++listings;
            return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")};
        });
        page = std::make_unique<TFrameSettingsSystem>();
    }
    void TearDown() override
    {
        // The page and its timers go first. Otherwise a late tick could look for ports after the
        // replacement lister is gone.
        page.reset();
        m_ports.reset();
    }

    // Number of times the page asked for the port list.
    int listings = 0;
    std::unique_ptr<TFrameSettingsSystem> page;

private:
    std::unique_ptr<ScopedSerialDeviceLister> m_ports;
};

TEST_F(FrameSettingsSystemTest, memoryRefreshRewritesFreeAndLoadButNotTotal)
{
    kv::MemoryStatus status;
    status.totalPhysical = 4096ull * 1024 * 1024;
    status.freePhysical = 1024ull * 1024 * 1024;
    status.memoryLoad = 75;
    // The lambda holds a reference, so later changes to status are seen at the next tick. The
    // reader is replaced after construction, and the total label therefore still shows what the
    // page read when it was built.
    page->setMemoryStatusReader([&status] { return status; });
    const QString totalBefore = page->cxLabelTotalPhysicalMemory->text();

    EXPECT_TRUE(page->Timer1->isEnabled());
    EXPECT_EQ(page->Timer1->interval(), 5000);
    // Emitted by hand to avoid waiting for the 5000 ms interval.
    emit page->Timer1->timeout();
    EXPECT_EQ(page->cxLabelFreePhysicalMemory->text(), "1024 MB");
    // The bar shows the load, not the free share: 1024 of 4096 MB free goes with a load of 75.
    EXPECT_EQ(page->cxProgressBarFreePhysicalMemory->value(), 75);
    EXPECT_EQ(page->cxLabelTotalPhysicalMemory->text(), totalBefore);

    status.freePhysical = 512ull * 1024 * 1024;
    status.memoryLoad = 120; // an impossible figure stays within the bar
    emit page->Timer1->timeout();
    EXPECT_EQ(page->cxLabelFreePhysicalMemory->text(), "512 MB");
    // A load of 120 is cut to 100. QProgressBar ignores a value outside its range, so passing 120
    // on would have left the old 75 standing.
    EXPECT_EQ(page->cxProgressBarFreePhysicalMemory->value(), 100);
}

TEST_F(FrameSettingsSystemTest, portDetectionWaitsForTheHardwareGroupAndRunsOnce)
{
    // The page opened through "Folders".
    page->dxLayoutGroupHardware->setVisible(false);
    page->dxLayoutGroupFolders->setVisible(true);
    // Two ticks with the hardware group hidden neither list the ports nor stop the timer, so the
    // detection stays pending until the group is shown.
    emit page->Timer2->timeout();
    emit page->Timer2->timeout();
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(page->cxLabelComPortList->text(), "Port detection in progress...");
    EXPECT_TRUE(page->Timer2->isEnabled());

    // Switched to "System Information": the timer itself runs the detection.
    page->dxLayoutGroupHardware->setVisible(true);
    ASSERT_TRUE(kvtest::waitFor([this] { return listings > 0; }, 6000));
    EXPECT_EQ(listings, 1);
    // The timer is stopped by the detection itself, which keeps the listing to a single run.
    EXPECT_FALSE(page->Timer2->isEnabled());
    // The names come out sorted and joined by a comma without a space, although the lister
    // returned ttyUSB0 first.
    EXPECT_EQ(page->cxLabelComPortList->text(), "/dev/ttyS0,/dev/ttyUSB0");
    // The alert windows must go before the application does.
    for (kv::AlertWindow *w : GetDMSystem()->dxAlertWindowManager1->windows())
        delete w;
}

// Adds a top-level window under the object name "FormMainOld". The page is given no pointer to it,
// so the name is what connects the two.
class FrameSettingsSystemWithMainWindow : public FrameSettingsSystemTest
{
protected:
    void SetUp() override
    {
        main = std::make_unique<QWidget>();
        main->setObjectName(QStringLiteral("FormMainOld"));
        main->setGeometry(100, 80, 640, 480);
        main->show();
        // The page is built last, when the window is already on screen with its final geometry.
        FrameSettingsSystemTest::SetUp();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the page is destroyed while the window it reports on still
        // exists.
        FrameSettingsSystemTest::TearDown();
        main.reset();
    }
    std::unique_ptr<QWidget> main;
};

TEST_F(FrameSettingsSystemWithMainWindow, windowPositionFollowsOnlyForwardedPositionMessages)
{
    const QString created = page->cxLabelWindowPosition->text();
    // Moving the window sends the page no WindowPosEvent, so the text must stay as it was created.
    main->move(150, 90);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->cxLabelWindowPosition->text(), created);

    // A message number outside the five changes nothing.
    QCoreApplication::postEvent(page.get(), new kv::WindowPosEvent(0x0010));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->cxLabelWindowPosition->text(), created);

    for (int message :
         {kv::WM_MOVE, kv::WM_SIZE, kv::WM_WINDOWPOSCHANGING, kv::WM_WINDOWPOSCHANGED, kv::WM_MOVING}) {
        // The text is put back before each message. Without this, the first message that works
        // would hide a later one that does nothing.
        page->cxLabelWindowPosition->setText(created);
        // The event queue takes ownership of a posted event and deletes it after delivery, so it
        // must be made with new and not touched afterwards.
        QCoreApplication::postEvent(page.get(), new kv::WindowPosEvent(message));
        QCoreApplication::processEvents();
        const QRect r = main->frameGeometry();
        // Right and bottom are left + width and top + height. QRect::right() would be one less:
        // for left 150 and width 640 the label shows 790, while right() returns 789.
        EXPECT_EQ(page->cxLabelWindowPosition->text(),
                  QStringLiteral("Left: %1, Top: %2, Right: %3, Bottom: %4")
                      .arg(r.left())
                      .arg(r.top())
                      .arg(r.left() + r.width())
                      .arg(r.top() + r.height()))
            << message;
        // The border is half the difference between the outer and the inner width, so 656 against
        // 640 would give 8. Without window decorations it is 0.
        EXPECT_EQ(page->cxLabelWindowBorderSize->text(),
                  QString::number((r.width() - main->geometry().width()) / 2));
    }
}

TEST_F(FrameSettingsSystemWithMainWindow, windowSizeIsWrittenWhenThePageIsResized)
{
    // A marker that no size can produce, so the check below proves that the label was written
    // again.
    page->cxLabelWindowSize->setText(QStringLiteral("-"));
    // The page is still hidden here. Qt delivers the resize event at the latest when the widget is
    // shown, which is why show() and processEvents() follow.
    page->resize(700, 500);
    page->show();
    QCoreApplication::processEvents();
    // The label gives the outer size of the main window, not the 700 x 500 of the page.
    const QRect r = main->frameGeometry();
    EXPECT_EQ(page->cxLabelWindowSize->text(), QStringLiteral("%1 x %2").arg(r.width()).arg(r.height()));
}

TEST_F(FrameSettingsSystemTest, withoutMainWindowPositionMessagesKeepTheTexts)
{
    const QString created = page->cxLabelWindowPosition->text();
    // With no main window to measure, the message must leave the label alone and not write an
    // empty rectangle.
    QCoreApplication::postEvent(page.get(), new kv::WindowPosEvent(kv::WM_MOVE));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->cxLabelWindowPosition->text(), created);
}

TEST_F(FrameSettingsSystemTest, ctrlAltDShowsAndHidesTheWindowSizeButtons)
{
    EXPECT_EQ(page->ActionViewResolutionButtons->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    EXPECT_FALSE(page->dxLayoutGroupMainFormSize->isVisible());
    // One action switches both groups together, so they have to agree after each trigger.
    page->ActionViewResolutionButtons->trigger();
    EXPECT_TRUE(page->dxLayoutGroupMainFormSize->isVisible());
    EXPECT_TRUE(page->dxLayoutGroupWindowInfo->isVisible());
    page->ActionViewResolutionButtons->trigger();
    EXPECT_FALSE(page->dxLayoutGroupMainFormSize->isVisible());
    EXPECT_FALSE(page->dxLayoutGroupWindowInfo->isVisible());
}

TEST_F(FrameSettingsSystemTest, measurementSystemFollowsAnIntlSettingChange)
{
    {
        // Replaces the default locale until the end of the block. The page does not notice this by
        // itself; it looks again when told of a setting change.
        kv::ScopedDefaultLocale metric(QLocale(QLocale::German, QLocale::Germany));
        page->ApplicationEvents1SettingChange(0, QStringLiteral("intl"));
        EXPECT_EQ(page->cxLabelMeasurementSystem->text(), "Metric");
        kv::ScopedDefaultLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
        // The locale is already the US one, but neither a first argument of 1 nor the section
        // "Windows" leads to a new reading. The text stays "Metric" until 0 and "intl" come
        // together.
        page->ApplicationEvents1SettingChange(1, QStringLiteral("intl"));
        page->ApplicationEvents1SettingChange(0, QStringLiteral("Windows"));
        EXPECT_EQ(page->cxLabelMeasurementSystem->text(), "Metric");
        page->ApplicationEvents1SettingChange(0, QStringLiteral("intl"));
        EXPECT_EQ(page->cxLabelMeasurementSystem->text(), "Imperial (US)");
    }
}

TEST_F(FrameSettingsSystemTest, skinHookIsRegisteredWhileThePageLives)
{
    TDMSystem *system = GetDMSystem();
    // The page hands its action to the shared object, which triggers it when a skin is applied.
    // That is how the skin labels below get their text.
    EXPECT_EQ(system->SkinFormAction(), page->ActionSkinForm);

    page->show();
    const QString skin = kv::skinNames().last();
    ASSERT_TRUE(system->ApplySkin(skin));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->cxLabelUseSkins->text(), "True");
    EXPECT_EQ(page->cxLabelSkinName->text(), skin);
    EXPECT_TRUE(page->dxLayoutItemSkinName->isVisible());

    page.reset();
    // The registration must end with the page, or the shared object would keep a pointer to a
    // deleted action.
    EXPECT_EQ(system->SkinFormAction(), nullptr);
}

TEST_F(FrameSettingsSystemTest, mailjetShortCutCopiesThePresetAndTheCloseStoresIt)
{
    TDMSystem *system = GetDMSystem();
    system->IdSMTPSettings().host = QStringLiteral("smtp.before.example");
    system->IdMessageSettings().fromText = QStringLiteral("User");
    // Undo reloads the edits from the shared settings. It is needed because the page was built
    // before the host was changed above.
    page->ActionEmailUndo->trigger();
    EXPECT_EQ(page->cxButtonEditEmailHostName->text(), "smtp.before.example");

    EXPECT_EQ(page->ActionSMTPMailJet->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    EXPECT_EQ(page->ActionSMTPSendGrid->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    page->ActionSMTPMailJet->trigger();
    const kv::SmtpSettings &mailjet = system->IdSMTPMailjet();
    // The preset goes into the shared settings as well as the edits, so it is in effect before
    // anything is saved.
    EXPECT_EQ(system->IdSMTPSettings().host, mailjet.host);
    EXPECT_EQ(page->cxButtonEditEmailHostName->text(), mailjet.host);
    // Without a deployment the preset has no mail agent: the sender stays.
    ASSERT_TRUE(mailjet.mailAgent.isEmpty());
    EXPECT_EQ(page->cxTextEditEmailFrom->text(), "User");
    EXPECT_EQ(page->cxTextEditEmailPort->text(), QString::number(mailjet.port));

    // Destroying the page is the close: it stores the edits and writes the ini file, which is read
    // back below.
    page.reset();
    EXPECT_EQ(system->IdMessageSettings().fromText, "User");
    QFile ini(system->SystemIniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains(mailjet.host.toUtf8()));
}

TEST_F(FrameSettingsSystemTest, securityChoiceSetsThePortAndBadPortTextIsStoredAs25)
{
    page->cxComboBoxEmailUseTLS->setCurrentIndex(2);
    // The handler is called directly, so the port follows the chosen entry even if setting the
    // index from code does not run it.
    page->cxComboBoxEmailUseTLSPropertiesChange();
    EXPECT_EQ(page->cxTextEditEmailPort->text(), "587");
    page->cxComboBoxEmailUseTLS->setCurrentIndex(1);
    page->cxComboBoxEmailUseTLSPropertiesChange();
    EXPECT_EQ(page->cxTextEditEmailPort->text(), "465");

    page->cxTextEditEmailPort->setText(QStringLiteral("twenty"));
    page->ActionEmailSaveServerSettings->trigger();
    // Text that is no number is stored as 25. The port of the chosen security entry, 465, is not
    // used as the fallback.
    EXPECT_EQ(GetDMSystem()->IdSMTPSettings().port, 25);
    // Entry 1 stands for implicit TLS, the same entry that proposes port 465.
    EXPECT_EQ(GetDMSystem()->IdSMTPSettings().useTLS, kv::SmtpUseTLS::UseImplicitTLS);
    page->cxTextEditEmailPort->setText(QStringLiteral("70000"));
    page->ActionEmailSaveServerSettings->trigger();
    // 70000 is a number but lies above 65535, the highest port, and so it falls back to 25 too.
    EXPECT_EQ(GetDMSystem()->IdSMTPSettings().port, 25);
}

// A save the person asked for that cannot be written is shown, and the old
// file stays (here a folder stands where "system.ini" would be replaced).
TEST_F(FrameSettingsSystemTest, aSaveThatCannotBeWrittenIsShown)
{
    const QString ini = GetDMSystem()->SystemIniPath();
    // The file has to go first, since a folder cannot be created under the name of an existing
    // file.
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    QList<kv::PromptRequest> shown;
    {
        // Takes the place of the message box for this block: it records the request and answers Ok
        // at once, so the save does not wait for a person.
        kv::ScopedPromptHandler handler([&shown](const kv::PromptRequest &r) {
            shown.append(r);
            return kv::PromptButton::Ok;
        });
        page->ActionEmailSaveServerSettings->trigger();
    }
    // Removes the folder so that the second save, and later tests using the same path, can write
    // the file again.
    QDir(ini).removeRecursively();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind, kv::PromptKind::Error);
    // The message has to name the file that could not be written.
    EXPECT_TRUE(shown.first().text.contains(ini)) << qPrintable(shown.first().text);

    // Written, nothing is shown.
    shown.clear();
    kv::ScopedPromptHandler handler([&shown](const kv::PromptRequest &r) {
        shown.append(r);
        return kv::PromptButton::Ok;
    });
    page->ActionEmailSaveServerSettings->trigger();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(QFileInfo(ini).isFile());
}

// The test mail goes to the sender's own address: "Tester <tester@example.com>"
// is one sender, not the two recipients "Tester" and "<tester@example.com>".
TEST_F(FrameSettingsSystemTest, theTestMailIsAddressedToTheSendersAddress)
{
    struct Case
    {
        const char *sender;
        const char *to;
    };
    const Case cases[] = {
        {"Tester <tester@example.com>", "tester@example.com"},
        {"tester@example.com", "tester@example.com"},
        {"User", "User"}, // no address: kept as typed, and refused with the reason on "Send"
    };
    // Turns off the hand-over to an external mail client, so that Send opens the program's own
    // form, which the loop below reads.
    GetDMSystem()->InternetSendMail1->setEnabled(false);
    page->dxLayoutCheckBoxEmailEnabled->setChecked(true);
    // setChecked() does not emit clicked, so the handler that enables sending is called by hand.
    page->dxLayoutCheckBoxEmailEnabledClick();
    for (const Case &c : cases) {
        page->cxTextEditEmailFrom->setText(QString::fromUtf8(c.sender));
        QString to;
        // Queued before the action is triggered, because trigger() does not return while the form
        // is open. The form's own event loop runs this callback, which copies the recipient and
        // closes the form again.
        QTimer::singleShot(0, page.get(), [&to] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TFormSendEmail *>(w); form && form->isVisible()) {
                    to = form->cxMemoTo->toPlainText();
                    // Ends the form as if cancelled, so nothing is sent and trigger() returns.
                    form->reject();
                }
        });
        page->ActionEmailSend->trigger();
        EXPECT_EQ(to, QString::fromUtf8(c.to)) << c.sender;
    }
}

TEST_F(FrameSettingsSystemTest, sendingIsOfferedExactlyWhileEnabledIsTicked)
{
    // A tag of 0 stands for mail being disabled. Undo then brings the check box and the Send
    // action to that state, whatever an earlier test stored.
    GetDMSystem()->IdSMTPSettings().tag = 0;
    page->ActionEmailUndo->trigger();
    EXPECT_FALSE(page->ActionEmailSend->isEnabled());
    // click() changes the tick and emits clicked like a person's click, so the page's handler runs
    // along with it.
    page->dxLayoutCheckBoxEmailEnabled->click();
    EXPECT_TRUE(page->ActionEmailSend->isEnabled());
    page->ActionEmailSaveServerSettings->trigger();
    // The tick is saved in the tag as a value other than 0.
    EXPECT_NE(GetDMSystem()->IdSMTPSettings().tag, 0);
    page->dxLayoutCheckBoxEmailEnabled->click();
    EXPECT_FALSE(page->ActionEmailSend->isEnabled());

    // "Use my email client" disables the server group and switches the hand-over on.
    page->dxLayoutCheckBoxUseEmailClient->click();
    EXPECT_FALSE(page->dxLayoutGroupEmailServer->isEnabled());
    page->ActionEmailSaveServerSettings->trigger();
    // The hand-over changes when the settings are saved, so the check comes after Save.
    EXPECT_TRUE(GetDMSystem()->InternetSendMail1->isEnabled());
}

TEST_F(FrameSettingsSystemTest, passwordButtonSwitchesMaskAndHint)
{
    EXPECT_EQ(page->cxButtonEditEmailPassword->echoMode(), QLineEdit::Password);
    page->cxMaskEditEmailPasswordPropertiesButtonClick(0);
    EXPECT_EQ(page->cxButtonEditEmailPassword->echoMode(), QLineEdit::Normal);
    // The hint names what the next click will do, not the present state: while the password is
    // readable it offers to hide it.
    EXPECT_EQ(page->PasswordViewButton->toolTip(), "Hide Password");
    page->cxMaskEditEmailPasswordPropertiesButtonClick(0);
    EXPECT_EQ(page->cxButtonEditEmailPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->PasswordViewButton->toolTip(), "View Password");
}

} // namespace

TEST_F(FrameSettingsSystemTest, aToolButtonLooksAsAvailableAsItsTool)
{
    TDMSystem *system = GetDMSystem();
    page->show();
    QCoreApplication::processEvents();
    QAction *odbc = system->ToolsCplODBCAdmin;
    ASSERT_NE(odbc, nullptr);
    // The tool actions belong to the shared object and outlive this page, so their state is
    // remembered and put back at the end.
    const bool was = odbc->isEnabled();
    odbc->setEnabled(false);
    // Showing a group rebuilds the layout, which must not enable the button while its action is
    // disabled. Afterwards the button still has to follow the action, as the next checks show.
    page->dxLayoutGroupMainFormSize->setVisible(true); // the layout is built again
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->cxButtonDataSources->isEnabled());
    odbc->setEnabled(true);
    EXPECT_TRUE(page->cxButtonDataSources->isEnabled());

    // The drop-down is available while one of its tools is.
    QList<QAction *> tools = page->cxButtonDisplayProperties->menu()->actions();
    ASSERT_FALSE(tools.isEmpty());
    QList<bool> before;
    for (QAction *a : tools) {
        before << a->isEnabled();
        // With the last tool disabled the drop-down button goes grey, and enabling a single one
        // brings it back.
        a->setEnabled(false);
    }
    EXPECT_FALSE(page->cxButtonDisplayProperties->isEnabled());
    tools.first()->setEnabled(true);
    EXPECT_TRUE(page->cxButtonDisplayProperties->isEnabled());
    // Restores the tools one by one, since they need not have had the same state before.
    for (int i = 0; i < tools.size(); ++i)
        tools.at(i)->setEnabled(before.at(i));
    odbc->setEnabled(was);
}

TEST_F(FrameSettingsSystemTest, theTitleLineAndThePortTextAreShownWhole)
{
    page->resize(1200, 800);
    page->show();
    QCoreApplication::processEvents();
    auto *line = page->findChild<QFrame *>(QStringLiteral("dxLayoutSeparatorItem1"));
    ASSERT_NE(line, nullptr);
    // On a page 1200 wide, a line longer than 600 shows that it stretches with the page and does
    // not stop at its minimum width.
    EXPECT_GT(line->width(), 600);
    // Set after the first layout pass, so the label has to get room for its new text and not keep
    // the size of the old one.
    page->cxLabelComPortList->setText(QStringLiteral("Port detection in progress..."));
    QCoreApplication::processEvents();
    EXPECT_GE(page->cxLabelComPortList->width(), page->cxLabelComPortList->sizeHint().width());
    EXPECT_GE(page->cxLabelComPortList->height(), page->cxLabelComPortList->sizeHint().height());
}
