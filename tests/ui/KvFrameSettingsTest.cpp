/*
 * Tests the settings frame, which shows one page at a time, and the About page it opens with.
 * Navigation clicks, arrow keys and SetActivePage lead to a sheet; a change of sheet deletes the
 * old page frame and builds a new one, while System and Folders share one frame and differ in the
 * groups they show. Window position events posted to the settings frame are passed on to the
 * System page. Version data, link opening and prompts are replaced by scoped objects, which must
 * be in place before the action that uses them.
 */
#include "core/AppFolders.h"
#include "core/DMAppSettings.h"
#include "core/Helpservice.h"
#include "core/Verhelpers.h"
#include "platform/base/KvPrompt.h"
#include "platform/layout/KvLayoutControl.h"
#include "ui/KvFrameAboutwoDB.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsSystem.h"
#include "ui/KvWindowMessages.h"

#include "KvTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFrame>
#include <QTest>
#include <QTreeWidget>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Counts the position notifications a widget receives.
class PosCounter : public QObject
{
public:
    int count = 0;
    // The message numbers in order of arrival, so that a test can check the sequence as well as
    // the count.
    QList<int> messages;
    // The type is checked before the cast, because a filter sees every kind of event sent to the
    // widget. Returning false lets the event go on to the widget, so counting does not change what
    // the page does.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == kv::WindowPosEvent::Type()) {
            ++count;
            messages << static_cast<kv::WindowPosEvent *>(e)->message();
        }
        return false;
    }
};

// Used as a version source: each call builds a new block and gives it to the caller. The values
// differ from one another, so a label filled from the wrong entry is noticed.
std::unique_ptr<VersionInfoBlock> testBlock()
{
    auto block = std::make_unique<VersionInfoBlock>();
    block->strings.insert(QStringLiteral("ProductName"), QStringLiteral("Kilvora"));
    block->strings.insert(QStringLiteral("ProductVersion"), QStringLiteral("1.2"));
    block->strings.insert(QStringLiteral("FileVersion"), QStringLiteral("1.2.23.220"));
    block->strings.insert(QStringLiteral("LegalCopyright"), QStringLiteral("Copyright Vorlanta"));
    block->strings.insert(QStringLiteral("Comments"), QStringLiteral("Scale display"));
    return block;
}

} // namespace

TEST(FrameSettings, opensOnTheAboutPageWithOnlyTheOfferedNavigation)
{
    TFrameSettings frame;
    EXPECT_EQ(frame.ActiveSheet(), frame.cxTabSheetAbout);
    EXPECT_EQ(frame.CurrentPage(), TFrameSettings::Page::About);
    ASSERT_NE(qobject_cast<TFrameAbout *>(frame.CurrentPageFrame()), nullptr);
    // The page is a child of its sheet, so Qt deletes it with the sheet if it is still there.
    EXPECT_EQ(frame.CurrentPageFrame()->parentWidget(), frame.cxTabSheetAbout);
    // The list is compared in order, and it holds the groups as well as their items.
    EXPECT_EQ(frame.VisibleNavItems(),
              (QStringList{"dxNavBar1GroupGeneral", "dxNavBar1ItemGeneralAbout", "dxNavBar1ItemGeneralSystem",
                           "dxNavBar1ItemGeneralFolders", "dxNavBar1Group2", "dxNavBar1ItemScale"}));
    // What the main window hides by name.
    for (const char *name : {"dxNavBar1ItemGeneralPrivacy", "dxNavBar1GroupWeigh", "dxNavBar1GroupDataSource",
                             "dxNavBar1ItemSeaIODevices", "dxNavBar1ItemSeaMAXDevices", "dxNavBar1ItemCardReader",
                             "dxNavBar1ItemSignaturePad", "dxNavBar1ItemRemoteControl"})
        EXPECT_TRUE(frame.HideNavItem(QString::fromLatin1(name))) << name;
    // False means that the name is unknown. The names in the loop above return true although they
    // are missing from the visible list, so hiding a hidden item again counts as success.
    EXPECT_FALSE(frame.HideNavItem(QStringLiteral("noSuchItem")));
}

TEST(FrameSettings, eachPageChangeDeletesTheOldFrameAtOnceAndBuildsTheNewOne)
{
    TFrameSettings frame;
    // A QPointer becomes null when its object is destroyed. No events are processed before the
    // check, so a deleteLater() would leave it set and fail the test.
    QPointer<QWidget> firstAbout = frame.CurrentPageFrame();
    frame.dxNavBar1ItemGeneralSystemClick();
    EXPECT_TRUE(firstAbout.isNull()); // deleted, not later
    EXPECT_EQ(frame.ActiveSheet(), frame.cxTabSheetSystem);
    auto *system = qobject_cast<TFrameSettingsSystem *>(frame.CurrentPageFrame());
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->dxLayoutGroupHardware->isVisible());
    EXPECT_FALSE(system->dxLayoutGroupFolders->isVisible());

    // Folders leads to the same page: no change, the same frame, other groups.
    QPointer<QWidget> systemFrame = frame.CurrentPageFrame();
    frame.dxNavBar1ItemGeneralFoldersClick();
    EXPECT_EQ(frame.CurrentPageFrame(), systemFrame.data());
    for (kv::LayoutGroup *group : {system->dxLayoutGroupOS, system->dxLayoutGroupHardware,
                                   system->dxLayoutGroupAppearance, system->dxLayoutGroupPhysicalMemory,
                                   system->dxLayoutGroupIdentification, system->dxLayoutGroupControlPanelShortcuts})
        EXPECT_FALSE(group->isVisible()) << group->objectName().toStdString();
    EXPECT_TRUE(system->dxLayoutGroupFolders->isVisible());
    // Going back must undo the Folders view on the same frame, so groups hidden by one click have
    // to be shown again by the other.
    frame.dxNavBar1ItemGeneralSystemClick();
    EXPECT_EQ(frame.CurrentPageFrame(), systemFrame.data());
    EXPECT_TRUE(system->dxLayoutGroupHardware->isVisible());
    EXPECT_FALSE(system->dxLayoutGroupFolders->isVisible());

    frame.dxNavBar1ItemGeneralAboutClick();
    EXPECT_TRUE(systemFrame.isNull());
    EXPECT_NE(qobject_cast<TFrameAbout *>(frame.CurrentPageFrame()), nullptr);
    EXPECT_EQ(frame.CurrentPageFrame()->parent(), frame.cxTabSheetAbout);

    QPointer<QWidget> last = frame.CurrentPageFrame();
    frame.SetActivePage(frame.cxTabSheetAbout); // the shown page: nothing happens
    EXPECT_EQ(frame.CurrentPageFrame(), last.data());
}

TEST(FrameSettings, positionNotificationsReachOnlyTheSystemPage)
{
    TFrameSettings frame;
    PosCounter aboutCounter;
    frame.CurrentPageFrame()->installEventFilter(&aboutCounter);
    // Posted to the settings frame, not to the page. A count of 0 on the page means that the frame
    // did not pass it on.
    QCoreApplication::postEvent(&frame, new kv::WindowPosEvent(kv::WM_MOVE));
    QCoreApplication::processEvents();
    EXPECT_EQ(aboutCounter.count, 0);

    frame.dxNavBar1ItemGeneralSystemClick();
    PosCounter systemCounter;
    frame.CurrentPageFrame()->installEventFilter(&systemCounter);
    QCoreApplication::postEvent(&frame, new kv::WindowPosEvent(kv::WM_SIZE));
    QCoreApplication::postEvent(&frame, new kv::WindowPosEvent(kv::WM_WINDOWPOSCHANGED));
    // Both events must arrive, one for one. The list below also shows that the message numbers and
    // their order survive the forwarding.
    EXPECT_TRUE(kvtest::waitFor([&] { return systemCounter.count == 2; }, 2000));
    EXPECT_EQ(systemCounter.messages, (QList<int>{kv::WM_SIZE, kv::WM_WINDOWPOSCHANGED}));
}

TEST(FrameSettings, aMoveOfTheMainWindowShowsOnTheSystemPage)
{
    QWidget main;
    main.setObjectName(QStringLiteral("FormMainOld"));
    main.setGeometry(120, 70, 800, 600);
    main.show();
    // Declared after the window, so the frame is destroyed first and has left its parent when the
    // window goes.
    TFrameSettings frame(&main);
    frame.dxNavBar1ItemGeneralSystemClick();
    auto *system = qobject_cast<TFrameSettingsSystem *>(frame.CurrentPageFrame());
    ASSERT_NE(system, nullptr);
    main.move(200, 90);
    // The move alone does not tell the frame anything; the notification that the main window would
    // send is posted by hand.
    QCoreApplication::postEvent(&frame, new kv::WindowPosEvent(kv::WM_MOVE));
    // Read before the event is delivered. Nothing moves the window in between, so the page should
    // come to the same numbers when it handles the event. Right and bottom are sums here too, one
    // more than QRect's own right() and bottom().
    const QRect r = main.frameGeometry();
    const QString expected = QStringLiteral("Left: %1, Top: %2, Right: %3, Bottom: %4")
                                 .arg(r.left())
                                 .arg(r.top())
                                 .arg(r.left() + r.width())
                                 .arg(r.top() + r.height());
    EXPECT_TRUE(kvtest::waitFor([&] { return system->cxLabelWindowPosition->text() == expected; }, 2000))
        << system->cxLabelWindowPosition->text().toStdString();
}

TEST(FrameSettings, theCurrentPageFrameGoesWithTheFrame)
{
    // Declared outside the block so that it can still be asked after the frame is gone.
    QPointer<QWidget> page;
    {
        TFrameSettings frame;
        frame.dxNavBar1ItemGeneralSystemClick();
        page = frame.CurrentPageFrame();
        ASSERT_FALSE(page.isNull());
    }
    EXPECT_TRUE(page.isNull());
}

TEST(FrameAbout, showsTheVersionBlockAndTheLibraryAndDatabaseVersions)
{
    // Must stand before the About page, which reads the version block while it is constructed.
    ScopedVersionInfoSource source(testBlock);
    TFrameAbout about;
    // Name and version are joined with one space: "Kilvora" and "1.2" give "Kilvora 1.2".
    EXPECT_EQ(about.LabelProductName->text(), QStringLiteral("Kilvora 1.2"));
    EXPECT_EQ(about.LabelFileVersion->text(), QStringLiteral("Build 1.2.23.220"));
    EXPECT_EQ(about.LabelLegalCopyright->text(), QStringLiteral("Copyright Vorlanta"));
    EXPECT_EQ(about.LabelComments->text(), QStringLiteral("Scale display"));
    EXPECT_EQ(about.cxLabelTitle->text(), QStringLiteral("About"));
    const QString dbVersion = about.dxLayoutControl1->findElement(QStringLiteral("dxLayoutImageSQLite"))->caption();
    EXPECT_EQ(dbVersion, GetDMAppSettings()->GetDatabaseVersion());
    // Guards against a caption that names the database but gives no version.
    EXPECT_NE(dbVersion, QStringLiteral("Powered By SQLite"));
    EXPECT_FALSE(dbVersion.isEmpty());
    EXPECT_EQ(about.dxLayoutControl1->findElement(QStringLiteral("dxLayoutImageDevExpress"))->caption(),
              ComponentLibraryVersionText());
    // The text begins with the library's major version, which ties this check to version 6.
    EXPECT_TRUE(ComponentLibraryVersionText().startsWith(QStringLiteral("6.")));
}

TEST(FrameAbout, withoutAVersionBlockTheLabelsKeepOnlyTheirFixedText)
{
    // The source returns a null block, which the page has to accept without reading from it.
    ScopedVersionInfoSource source([] { return std::unique_ptr<VersionInfoBlock>(); });
    TFrameAbout about;
    // The single space is the separator between an empty product name and an empty version.
    EXPECT_EQ(about.LabelProductName->text(), QStringLiteral(" "));
    EXPECT_EQ(about.LabelFileVersion->text(), QStringLiteral("Build "));
    EXPECT_EQ(about.VersionInfo(), nullptr);
}

TEST(FrameSettings, theArrowKeysMoveThePageWithTheHighlight)
{
    TFrameSettings frame;
    frame.resize(1000, 700);
    frame.show();
    // A widget gets the keyboard focus only in the active window, so this has to come before
    // setFocus().
    QApplication::setActiveWindow(&frame);
    frame.dxNavBar1->setFocus();
    // Gives the keys a fixed start. From About, one Down reaches System and the next one Folders.
    frame.dxNavBar1->setCurrentItem(frame.dxNavBar1ItemGeneralAbout);
    QTest::keyClick(frame.dxNavBar1, Qt::Key_Down);
    EXPECT_EQ(frame.CurrentPage(), TFrameSettings::Page::System);
    auto *system = qobject_cast<TFrameSettingsSystem *>(frame.CurrentPageFrame());
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->dxLayoutGroupHardware->isVisible());
    // Folders uses the same page frame, so the pointer taken above is still valid and the checks
    // below can use it.
    QTest::keyClick(frame.dxNavBar1, Qt::Key_Down);
    EXPECT_FALSE(system->dxLayoutGroupHardware->isVisible());
    EXPECT_TRUE(system->dxLayoutGroupFolders->isVisible());
}

TEST(FrameSettings, thePageShortCutsWorkWhileTheFocusIsInTheNavigation)
{
    TFrameSettings frame;
    frame.resize(1000, 700);
    frame.show();
    QApplication::setActiveWindow(&frame);
    frame.dxNavBar1->setFocus();
    frame.dxNavBar1ItemGeneralSystemClick();
    auto *system = qobject_cast<TFrameSettingsSystem *>(frame.CurrentPageFrame());
    ASSERT_NE(system, nullptr);
    // Building the page must not take the focus. If it did, the key press below would not test the
    // case of the title.
    ASSERT_TRUE(frame.dxNavBar1->hasFocus());
    EXPECT_FALSE(system->dxLayoutGroupMainFormSize->isVisible());
    // The shortcut belongs to an action of the page, but the key goes to the navigation, so it has
    // to work for the whole window and not just inside the page.
    QTest::keyClick(frame.dxNavBar1, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(system->dxLayoutGroupMainFormSize->isVisible());
}

TEST(FrameAbout, theTitleLineSpansThePage)
{
    TFrameAbout about;
    about.resize(900, 600);
    about.show();
    QCoreApplication::processEvents();
    auto *line = about.findChild<QFrame *>(QStringLiteral("dxLayoutSeparatorItem1"));
    // If no frame has the expected name, the last horizontal line found on the page is measured
    // instead.
    if (!line)
        for (QFrame *f : about.findChildren<QFrame *>())
            if (f->frameShape() == QFrame::HLine)
                line = f;
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->width(), 600);
}

// Clicks the start of a label's link, as a person clicks it.
void clickLink(QLabel *label)
{
    // Three pixels from the left edge at half height lies on the first character of left-aligned
    // text. The middle of the label could be empty space beside a short link.
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(3, label->height() / 2));
}

TEST(FrameSettings, aLinkThatNoProgramOpensSaysWhyAndAnOpenedOneSaysNothing)
{
    TFrameSettings frame;
    frame.resize(1100, 760);
    frame.show();
    QList<QUrl> opened;
    // Both lambdas hold references, so changing this flag later changes the opener's answer
    // without installing a new one.
    bool desktopHasAProgram = false;
    ScopedLinkOpener opener([&](const QUrl &url) {
        opened << url;
        return desktopHasAProgram;
    });
    QStringList said;
    // Collects the prompt texts and answers Ok, so a failed link does not stop the test with an
    // open box.
    kv::ScopedPromptHandler handler([&said](const kv::PromptRequest &r) {
        said << r.text;
        return kv::PromptButton::Ok;
    });

    // The About page's toolkit link.
    auto *about = qobject_cast<TFrameAbout *>(frame.CurrentPageFrame());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(kvtest::waitFor([&] { return about->dxFormattedLabel1->isVisible(); }));
    clickLink(about->dxFormattedLabel1);
    // The opener is asked once and refuses. The message must then name the host, so that the
    // person can tell which link it was.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().scheme(), QStringLiteral("https"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.last().contains(QLatin1String("could not be opened"))) << said.last().toStdString();
    EXPECT_TRUE(said.last().contains(opened.last().host())) << said.last().toStdString();

    // The Folders page's links: an existing folder, then one that is not there
    // (a home without a Documents folder).
    const QByteArray home = qgetenv("HOME");
    // A new, empty home below the test sandbox. It has no Documents folder, and it is removed when
    // the test ends.
    QTemporaryDir freshHome(kvtest::sandboxDir() + QStringLiteral("/home-XXXXXX"));
    qputenv("HOME", QFile::encodeName(freshHome.path()));
    // Leaving About builds the System page here, and that is when it works out its folder paths.
    // HOME is therefore changed just around this call and put back at once.
    frame.dxNavBar1ItemGeneralFoldersClick();
    qputenv("HOME", home);
    auto *system = qobject_cast<TFrameSettingsSystem *>(frame.CurrentPageFrame());
    ASSERT_NE(system, nullptr);
    QLabel *documents = system->dxFormattedLabelAppSharedDocumentsPath;
    ASSERT_TRUE(kvtest::waitFor([&] { return documents->isVisible(); }));
    clickLink(documents);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last().toLocalFile(), GetAppDocumentsFolder());
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said.last().contains(QLatin1String("could not be opened"))) << said.last().toStdString();
    EXPECT_TRUE(said.last().contains(GetAppDocumentsFolder())) << said.last().toStdString();

    QLabel *personal = system->dxFormattedLabelPersonalFolderName;
    // Confirms that the page took its path from the temporary home. Otherwise the click below
    // might hit a folder that exists.
    ASSERT_EQ(personal->toolTip(), QDir(freshHome.path()).filePath(QStringLiteral("Documents")));
    clickLink(personal);
    // A missing folder is noticed before the opener is called: the count stays at 2, and the
    // message gives a different reason from the one for a refused link.
    EXPECT_EQ(opened.size(), 2) << "nothing to hand over";
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said.last().contains(QLatin1String("does not exist"))) << said.last().toStdString();

    // With a program for it the link opens, and nothing is said.
    desktopHasAProgram = true;
    clickLink(documents);
    // The third URL was handed over and accepted, and the number of messages stays at 3.
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(said.size(), 3);
}
