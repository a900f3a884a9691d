/*
 * Triggers the actions of kv::SystemActions and checks what they do to a window, to desktop tools,
 * to the layout folder and to the mail settings. What the actions depend on is passed in: a
 * WindowStateModel as the window, a ToolLauncher with its own search function, folders as
 * functions and a ScopedPromptHandler that answers questions. The tests therefore need neither
 * installed tools nor a user, and one uses a real widget to check the search for the main window.
 * Files are created in temporary folders below the sandbox.
 */
#include "core/KvSystemActions.h"

#include "KvTestSupport.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

using kv::BorderStyle;
using kv::WindowShowState;

namespace {

class ViewActionsTest : public ::testing::Test
{
protected:
    // The work area starts at y 32 and the window at (40, 30), so a result shows which of the two
    // origins was used.
    void SetUp() override
    {
        window.setBounds(QRect(40, 30, 900, 700));
        window.setWorkArea(QRect(0, 32, 1920, 1048));
        actions.setWindowHost(&window);
    }
    // Declared before actions, which hold a pointer to it, and so destroyed after them.
    kv::WindowStateModel window;
    kv::SystemActions actions{nullptr, kv::ToolLauncher{}};
};

} // namespace

TEST_F(ViewActionsTest, sizeActionsFirstLeaveFullScreenThenTakeTheirSizeInNormalState)
{
    const struct
    {
        QAction *kv::SystemActions::*action;
        QSize size;
    } cases[] = {
        {&kv::SystemActions::ActionView512x384, {512, 384}},
        {&kv::SystemActions::ActionView1024x768, {1024, 768}},
        {&kv::SystemActions::ActionView1280x1024, {1280, 1024}},
        {&kv::SystemActions::ActionView1366x768, {1366, 768}},
        {&kv::SystemActions::ActionView1920x1080, {1920, 1080}},
    };
    for (const auto &c : cases) {
        // The previous round left its own size and border behind, so both are set again.
        window.setBounds(QRect(40, 30, 900, 700));
        // Single differs from the Sizeable border used when nothing was saved. Seeing Single again
        // proves that leaving full screen restores the earlier border.
        window.setBorderStyle(BorderStyle::Single);
        actions.ActionViewFullScreen->trigger();
        // Asserted because the checks after the size action prove nothing unless full screen was
        // really entered.
        ASSERT_TRUE(actions.ActionViewFullScreen->isChecked());
        ASSERT_EQ(window.borderStyle(), BorderStyle::None);

        (actions.*c.action)->trigger();
        EXPECT_FALSE(actions.ActionViewFullScreen->isChecked());
        EXPECT_EQ(window.borderStyle(), BorderStyle::Single);
        EXPECT_EQ(window.showState(), WindowShowState::Normal);
        // Only the size changes. The position is the one from before full screen: 512x384 ends as
        // (40, 30, 512, 384).
        EXPECT_EQ(window.bounds(), QRect(QPoint(40, 30), c.size));
    }
}

TEST_F(ViewActionsTest, sizeToWorkAreaLeavesFullScreenAndUsesTheWorkAreasOrigin)
{
    actions.ActionViewFullScreen->trigger();
    actions.ActionViewSizeToWorkArea->trigger();
    EXPECT_FALSE(actions.ActionViewFullScreen->isChecked());
    EXPECT_EQ(window.borderStyle(), BorderStyle::Sizeable);
    // Unlike the fixed sizes, this action also moves the window, from (40, 30) to (0, 32).
    EXPECT_EQ(window.bounds(), QRect(0, 32, 1920, 1048));
}

TEST_F(ViewActionsTest, fullScreenCheckedFromStoredSettingsLeavesToANormalFramedWindow)
{
    // setChecked() does not emit triggered(), so the action looks active while no border or bounds
    // were saved for the way back.
    actions.ActionViewFullScreen->setChecked(true); // as restored; never entered
    window.setBorderStyle(BorderStyle::Single);
    actions.ActionView1024x768->trigger();
    EXPECT_FALSE(actions.ActionViewFullScreen->isChecked());
    // With nothing saved, leaving falls back to a Sizeable border in normal state, even though the
    // border was Single just before.
    EXPECT_EQ(window.borderStyle(), BorderStyle::Sizeable);
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(40, 30, 1024, 768));
}

TEST_F(ViewActionsTest, stayOnTopFollowsTheCheckedState)
{
    actions.ActionViewStayOnTop->trigger();
    EXPECT_TRUE(window.stayOnTop());
    actions.ActionViewStayOnTop->trigger();
    EXPECT_FALSE(window.stayOnTop());
    EXPECT_EQ(actions.ActionViewFullScreen->shortcut(), QKeySequence(Qt::Key_F11));
}

TEST(ViewActionsWithoutWindow, actionsToggleButChangeNothing)
{
    kv::SystemActions actions(nullptr, kv::ToolLauncher{});
    actions.ActionViewFullScreen->trigger();
    actions.ActionView512x384->trigger();
    EXPECT_FALSE(actions.ActionViewFullScreen->isChecked());
    // There was no window whose bounds could be saved, so none may be kept for a later restore.
    EXPECT_FALSE(actions.view().FullScreenRestoreBounds().has_value());
}

namespace {

// A fake desktop tool: writes each argument it gets on a line of its own.
class ToolActionsTest : public ::testing::Test
{
protected:
    // Only the search is replaced: it looks in bin alone, which starts empty, so tools installed
    // on the machine cannot change a result. Starting a program stays as ToolLauncher::system()
    // does it. The lambda holds its own copy of the path and does not refer to the fixture.
    void SetUp() override
    {
        bin = dir.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        out = dir.path() + QStringLiteral("/args.txt");
        launcher = kv::ToolLauncher::system();
        const QString binDir = bin;
        launcher.findExecutable = [binDir](const QString &p) {
            return QStandardPaths::findExecutable(p, {binDir});
        };
    }
    void addTool(const QString &name)
    {
        QFile f(bin + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to a .tmp file and then renames it, so a test that sees args.txt
        // appear finds it complete. Called with "a b" and "c" it writes two lines; a split
        // argument would show up as an extra line.
        f.write(
            QStringLiteral(
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                .arg(out)
                .toUtf8());
        // Must come before the tool is started: Linux refuses to run a file that is still open for
        // writing, and the text might not be on disk yet.
        f.close();
        // The search finds executable files only, so without this bit the tool would count as
        // missing.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The tool runs on its own, so its output is waited for. After a timeout the marker text is
    // returned, which makes the caller's comparison fail with a readable reason.
    QStringList receivedArguments()
    {
        if (!kvtest::waitFor([this] { return QFileInfo::exists(out); }, 5000))
            return {QStringLiteral("<tool did not run>")};
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // The text ends in a line break, so the split leaves an empty last element: "a\nb\n" gives
        // "a", "b" and "". A call without arguments correctly ends as an empty list.
        lines.removeLast();
        return lines;
    }

    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/tools-XXXXXX")};
    QString bin, out;
    kv::ToolLauncher launcher;
};

} // namespace

TEST_F(ToolActionsTest, aMissingToolDisablesItsActionAndAFoundOneEnablesIt)
{
    kv::SystemActions actions(nullptr, launcher);
    EXPECT_FALSE(actions.ToolsCplPrinters->isEnabled());
    EXPECT_FALSE(actions.ActionBrowseFolderAppData->isEnabled());
    // bin is still empty here, so this action does not depend on a tool being found.
    EXPECT_TRUE(actions.ToolsShellAbout->isEnabled());

    addTool(QStringLiteral("gnome-control-center"));
    // The constructor has already searched, so the search is repeated after a tool has been added.
    actions.refreshTools();
    EXPECT_TRUE(actions.ToolsCplPrinters->isEnabled());
    EXPECT_EQ(actions.toolFor(actions.ToolsCplPrinters).arguments, QStringList{QStringLiteral("printers")});
    // A tool enables just the actions it can serve, not the whole list.
    EXPECT_FALSE(actions.ToolsCplODBCAdmin->isEnabled());
}

TEST_F(ToolActionsTest, folderActionsPassTheFolderAsOneArgumentWithoutAShell)
{
    addTool(QStringLiteral("xdg-open"));
    kv::SystemActions actions(nullptr, launcher);
    // Space, semicolon, command substitution and both kinds of quotes are all things a shell would
    // split or run. The folder need not exist, since the fake tool only records its name.
    const QString folder = dir.path() + QStringLiteral("/My Docs; $(touch pwned) `id` 'q\"");
    const QString cwdMarker = QDir::currentPath() + QStringLiteral("/pwned");
    // The first function supplies the folder that ActionBrowseFolderAppData opens. The others may
    // stay empty as long as their actions are not used.
    actions.setFolders({[folder] { return folder; }, {}, {}, {}});
    ASSERT_TRUE(actions.ActionBrowseFolderAppData->isEnabled());
    actions.ActionBrowseFolderAppData->trigger();
    EXPECT_EQ(receivedArguments(), QStringList{folder});
    // Checked after the arguments have arrived, so the launch is over. A shell on the way would
    // have created the file in the current folder.
    EXPECT_FALSE(QFileInfo::exists(cwdMarker));
}

TEST_F(ToolActionsTest, deviceToolThatFailsToStartIsReportedAndASuspendedListRunsNothing)
{
    int starts = 0;
    // Replaced before the launcher is passed to the constructor. It counts the attempt and reports
    // a failure without starting anything.
    launcher.startDetached = [&starts](const QString &, const QStringList &) {
        ++starts;
        return false;
    };
    // Both tools must be found, because trigger() does nothing on a disabled action and no start
    // would be counted.
    addTool(QStringLiteral("kinfocenter"));
    addTool(QStringLiteral("system-config-printer"));
    kv::SystemActions actions(nullptr, launcher);
    QList<kv::PromptRequest> asked;
    kv::ScopedPromptHandler answer([&asked](const kv::PromptRequest &r) {
        asked << r;
        return kv::PromptButton::Ok;
    });
    actions.ToolsCplPrinters->trigger();
    EXPECT_TRUE(asked.isEmpty()) << "other tools fail silently";
    actions.ToolsCplDeviceManager->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().kind, kv::PromptKind::Error);
    // The silent printer failure counts as a start too, which makes two.
    EXPECT_EQ(starts, 2);

    // While the list is suspended its actions must not reach the launcher, so the count stays at
    // 2.
    actions.cplState = QStringLiteral("asSuspended");
    actions.ToolsCplDeviceManager->trigger();
    EXPECT_EQ(starts, 2);
}

namespace {

// The layout folder holds a file one level down, so deleting it has to be recursive. The data
// folder holds states.txt, whose survival shows that the data folder was not touched.
class DeleteLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documents = dir.path() + QStringLiteral("/docs");
        data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(documents + QStringLiteral("/Layout/sub"));
        QDir().mkpath(data);
        touch(documents + QStringLiteral("/Layout/sub/FrameLayout_layout.ini"));
        touch(data + QStringLiteral("/states.txt"));
        layout = documents + QStringLiteral("/Layout");
        useLayout(layout);
    }
    // Passes the data folder first, the documents folder second and the layout folder last. The
    // paths are copied into the functions, so a new layout path takes effect only through another
    // call.
    void useLayout(const QString &path)
    {
        const QString docs = documents, dat = data;
        actions.setFolders({[dat] { return dat; }, [docs] { return docs; }, {}, [path] { return path; }});
    }
    static void touch(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    // Returns how many confirmations were asked; other prompts get the same answer but are not
    // counted. The method is called directly and not through trigger(), so an exception reaches
    // the caller without passing through Qt's signal delivery.
    int deleteAnswering(kv::PromptButton button)
    {
        int asked = 0;
        kv::ScopedPromptHandler answer([&](const kv::PromptRequest &r) {
            if (r.kind == kv::PromptKind::Confirmation)
                ++asked;
            return button;
        });
        actions.ActionDeleteFolderLayoutExecute();
        return asked;
    }

    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/layout-XXXXXX")};
    QString documents, data, layout;
    kv::SystemActions actions{nullptr, kv::ToolLauncher{}};
};

} // namespace

TEST_F(DeleteLayoutTest, asksFirstAndDeletesTheLayoutFolderOnlyOnYes)
{
    // No comes first because it must leave the folder whole for the Yes that follows.
    EXPECT_EQ(deleteAnswering(kv::PromptButton::No), 1);
    EXPECT_TRUE(QFileInfo::exists(layout + QStringLiteral("/sub/FrameLayout_layout.ini")));
    EXPECT_EQ(deleteAnswering(kv::PromptButton::Yes), 1);
    EXPECT_FALSE(QFileInfo::exists(layout));
    EXPECT_TRUE(QFileInfo::exists(documents));
}

TEST_F(DeleteLayoutTest, neverDeletesTheDataFolderTheLayoutFolderFellBackTo)
{
    const QString link = documents + QStringLiteral("/Layout");
    // The real folder makes way for a link of the same name that points to the data folder.
    QDir(layout).removeRecursively();
    ASSERT_TRUE(QFile::link(data, link));

    const struct
    {
        const char *why;
        QString layoutFolder;
        // 0 means the folder is refused before anyone is asked, 1 that it is accepted as the
        // layout folder and confirmed once.
        int questions;
    } cases[] = {
        {"fallback: the data folder itself", data, 0},
        {"a folder named Layout elsewhere", dir.path() + QStringLiteral("/Layout"), 0},
        {"a link named Layout to the data folder: only the link goes", link, 1},
    };
    // This folder has to exist, or the missing question could be explained by there being nothing
    // to delete.
    QDir().mkpath(dir.path() + QStringLiteral("/Layout"));
    for (const auto &c : cases) {
        useLayout(c.layoutFolder);
        EXPECT_EQ(deleteAnswering(kv::PromptButton::Yes), c.questions) << c.why;
        // Every row answers Yes, so the refusal itself has to protect the data. In the link row, a
        // deletion that followed the link would remove this file.
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/states.txt"))) << c.why;
    }
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/Layout")));
}

TEST_F(DeleteLayoutTest, aFolderThatCannotBeDeletedCompletelyThrows)
{
    // Root can delete despite the permission bits, so nothing would be thrown.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QString locked = layout + QStringLiteral("/sub");
    // Removing a file needs write permission on its folder, so the file inside sub cannot be
    // deleted.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(deleteAnswering(kv::PromptButton::Yes), kv::Exception);
    // Without this the temporary folder could not be cleaned up. EXPECT_THROW lets the test
    // continue to this line even when it fails.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(MailActions, presetActionsCopyTheRelayIntoTheLiveSettingsAndKeepTheSwitch)
{
    kv::SystemActions actions(nullptr, kv::ToolLauncher{});
    // An empty deployment is enough here, as the server names and the fixed SendGrid user name are
    // there without one.
    actions.mail().mailjet = kv::mailjetPreset({});
    actions.mail().sendGrid = kv::sendGridPreset({});
    actions.mail().smtp.host = QStringLiteral("mail.example.net");
    actions.ActionMailUseMailjet->trigger();
    EXPECT_EQ(actions.mail().smtp.host, actions.mail().mailjet.host);
    EXPECT_EQ(actions.mail().smtp.tag, 0);
    actions.ActionMailUseSendGrid->trigger();
    EXPECT_EQ(actions.mail().smtp.username, QStringLiteral("apikey"));
    EXPECT_FALSE(actions.InternetSendMail1->isEnabled());
    EXPECT_EQ(actions.ActionMailUseMailjet->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
}

TEST(ViewActionsWithoutWindow, theShownMainWindowIsFoundByItsName)
{
    // No window host is set, so the action has to look for the window itself. The widget gets its
    // name and is shown before the trigger.
    kv::SystemActions actions(nullptr, kv::ToolLauncher{});
    auto main = std::make_unique<QWidget>();
    main->setObjectName(QStringLiteral("FormMainOld"));
    main->show();
    actions.ActionViewStayOnTop->trigger();
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    main.reset();
    actions.ActionViewStayOnTop->trigger(); // the window is gone: nothing to change, no crash
    EXPECT_FALSE(actions.ActionViewStayOnTop->isChecked());
}
