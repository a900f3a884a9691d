/*
 * Checks the appearance, menu actions and mail settings of the service object, above all that they
 * survive a restart. A restart is played by destroying one service object, which writes
 * system.ini, and making another that reads it. Applying a look changes the palette of the whole
 * application, so the fixture saves and restores it, and it removes the ini file so that each test
 * begins as a first start.
 */
#include "core/DMSystem.h"
#include "core/KvLookAndFeel.h"
#include "core/KvSystemActions.h"
#include "core/KvSystemIni.h"

#include "platform/system/KvDarkMode.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

class DMSystemLookFeelTest : public ::testing::Test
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
    QPalette m_palette;
};

} // namespace

TEST_F(DMSystemLookFeelTest, actionsAreReachedByTheirNamesOnTheServiceObject)
{
    TDMSystem system;
    // Each action has to be the same object by member and by object name, since findChild goes by
    // the name and a wrong one would give null or another action.
    const struct
    {
        const char *name;
        QAction *member;
    } actions[] = {
        {"ViewStyleFlat", system.ViewStyleFlat},
        {"ViewStyleLookAndFeel", system.ViewStyleLookAndFeel},
        {"ViewTouchMode", system.ViewTouchMode},
        {"ActionView512x384", system.ActionView512x384},
        {"ActionView1920x1080", system.ActionView1920x1080},
        {"ActionViewFullScreen", system.ActionViewFullScreen},
        {"ActionViewSizeToWorkArea", system.ActionViewSizeToWorkArea},
        {"ActionViewStayOnTop", system.ActionViewStayOnTop},
        {"ToolsCplRegionalSettings", system.ToolsCplRegionalSettings},
        {"ActionBrowseFolderPersonal", system.ActionBrowseFolderPersonal},
        {"ActionDeleteFolderLayout", system.ActionDeleteFolderLayout},
        {"InternetSendMail1", system.InternetSendMail1},
        {"ActionMailUseSendGrid", system.ActionMailUseSendGrid},
    };
    for (const auto &a : actions) {
        ASSERT_NE(a.member, nullptr) << a.name;
        EXPECT_EQ(system.findChild<QAction *>(QLatin1String(a.name)), a.member) << a.name;
    }
    EXPECT_EQ(system.ActionViewFullScreen->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(system.BrowseDialogCaption(), system.ActionBrowseForFolder->text());
}

TEST_F(DMSystemLookFeelTest, lookViewChecksAndMailSurviveARestartBesideTheOtherStoredValues)
{
    // A first start takes its look from the desktop's dark mode, so the mode is fixed to keep the
    // test independent of the machine.
    kv::ScopedDarkModeOverride light(false);
    {
        TDMSystem system;
        EXPECT_FALSE(system.IdSMTPSettings().host.isEmpty()) << "no host stored: the Mailjet preset";
        EXPECT_TRUE(system.ApplySkin(QStringLiteral("Black")));
        // An unknown skin name is refused and must leave the skin applied just before in place,
        // which the second object confirms.
        EXPECT_FALSE(system.ApplySkin(QStringLiteral("Chrome")));
        system.ActionViewStayOnTop->trigger();
        system.IdSMTPSettings().host = QStringLiteral("mail.example.net");
        system.IdSMTPSettings().password = QStringLiteral("secret pw");
        system.IdSMTPSettings().tag = 1;
        system.IdMessageSettings().fromText = QStringLiteral("Scales <scales@example.net>");
        system.InternetSendMail1->setEnabled(true);
        system.setInternetProbeHost(QStringLiteral("probe.example.org"));
    }
    QFile raw(iniPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The password has to come back unchanged through the settings, yet its plain text must not
    // appear in the file.
    EXPECT_FALSE(raw.readAll().contains("secret pw"));

    TDMSystem system;
    EXPECT_EQ(system.LookAndFeel()->state().skinName, QStringLiteral("Black"));
    EXPECT_TRUE(system.LookAndFeel()->state().useSkins);
    EXPECT_FALSE(system.ViewStyleLookAndFeel->isChecked());
    EXPECT_TRUE(system.ActionViewStayOnTop->isChecked());
    EXPECT_EQ(system.IdSMTPSettings().host, QStringLiteral("mail.example.net"));
    EXPECT_EQ(system.IdSMTPSettings().password, QStringLiteral("secret pw"));
    EXPECT_TRUE(system.IdSMTPSettings().smtpEnabled());
    EXPECT_EQ(system.IdMessageSettings().fromAddress(), QStringLiteral("scales@example.net"));
    EXPECT_TRUE(system.InternetSendMail1->isEnabled());
    EXPECT_EQ(system.InternetProbeHost(), QStringLiteral("probe.example.org"));
    // Nothing in this test sets verifyPeer, so this checks that checking the peer is on without
    // being asked for.
    EXPECT_TRUE(system.IdSSLIOHandlerSocketOpenSSL1().verifyPeer);
}

TEST_F(DMSystemLookFeelTest, skinHookRunsUntilItsOwnerClearsIt)
{
    TDMSystem system;
    QWidget form;
    form.show();
    QAction hook;
    int runs = 0;
    QObject::connect(&hook, &QAction::triggered, &form, [&runs] { ++runs; });
    system.setSkinFormAction(&hook);
    system.ViewStyleOffice11->trigger();
    EXPECT_EQ(runs, 1);
    // The hook is declared after the service object and so is destroyed before it. Its owner has
    // to clear the pointer first; the style change that follows must then leave the count at 1.
    system.setSkinFormAction(nullptr);
    system.ViewStyleFlat->trigger();
    EXPECT_EQ(runs, 1);
}
