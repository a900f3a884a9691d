/*
 * Exercises the saved desktop look, mail and window-action settings by playing program starts.
 * Where a restart matters, one object is restored from an ini file, changed and saved, and a
 * second object is restored from that same file. The objects of one test share the ini path and
 * the secret key path, which is all that links them. The last two tests need no ini file: they
 * look at object names and at the reaction to a system setting change.
 */
#include "core/KvSystemSettings.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SystemSettingsTest : public ::testing::Test
{
protected:
    QString ini() const { return dir.path() + QStringLiteral("/system.ini"); }
    // Every object gets the same key file path within a test, so a password saved by one can be
    // read back by the next.
    std::unique_ptr<kv::SystemSettings> make()
    {
        return std::make_unique<kv::SystemSettings>(
            nullptr, kv::ToolLauncher{}, kv::SecretBox(dir.path() + QStringLiteral("/secret.key")));
    }
    kv::MailDeployment deployment() const
    {
        kv::MailDeployment d;
        d.mailjet.username = QStringLiteral("mj-user");
        d.mailjet.password = QStringLiteral("mj-pass");
        return d;
    }

    // The template's X's become a unique name, and gtest builds a new fixture for each test, so
    // the ini file does not exist when a test begins.
    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/sys-XXXXXX")};
};

} // namespace

TEST_F(SystemSettingsTest, firstStartFollowsTheDesktopsDarkMode)
{
    auto dark = make();
    dark->restore(ini(), true, {});
    EXPECT_FALSE(dark->lookAndFeel()->state().nativeStyle);
    EXPECT_EQ(dark->lookAndFeel()->state().skinName, QStringLiteral("TheBezier"));
    EXPECT_EQ(dark->lookAndFeel()->state().skinPaletteName, QStringLiteral("Art House"));
    EXPECT_FALSE(dark->lookAndFeel()->state().useSkins) << "skins stay as designed";

    // The dark object was never saved, so this second object still meets a first start and must
    // take the light look.
    auto light = make();
    light->restore(ini(), false, {});
    EXPECT_TRUE(light->lookAndFeel()->state().nativeStyle);
    EXPECT_EQ(light->lookAndFeel()->state().skinName, QStringLiteral("Basic"));
    EXPECT_TRUE(light->lookAndFeel()->ViewStyleStandard->isChecked());
    EXPECT_TRUE(light->lookAndFeel()->ViewStyleLookAndFeel->isChecked());
}

TEST_F(SystemSettingsTest, mailjetPresetIsAppliedOnlyWithoutAStoredHost)
{
    auto first = make();
    first->restore(ini(), false, deployment());
    EXPECT_EQ(first->actions()->mail().smtp.host, QStringLiteral("in-v3.mailjet.com"));
    EXPECT_EQ(first->actions()->mail().smtp.password, QStringLiteral("mj-pass"));
    EXPECT_EQ(first->actions()->mail().smtp.tag, 0);

    // mail() hands out the live settings, so this assignment is what save() writes. From then on
    // the stored host must win over the deployment's preset.
    first->actions()->mail().smtp.host = QStringLiteral("mail.example.net");
    ASSERT_TRUE(first->save());
    auto second = make();
    // Dark mode is passed on purpose: on a first start it would turn the native style off, so a
    // native style shows that the flag was ignored.
    second->restore(ini(), true, deployment());
    EXPECT_EQ(second->actions()->mail().smtp.host, QStringLiteral("mail.example.net"));
    EXPECT_TRUE(second->lookAndFeel()->state().nativeStyle) << "the file exists: no first-start look";
}

TEST_F(SystemSettingsTest, liveChangesSurviveARestartAndRestoredChecksDoNotRunTheirActions)
{
    {
        auto s = make();
        s->restore(ini(), false, {});
        s->lookAndFeel()->ApplySkin(QStringLiteral("Lilian"));
        s->lookAndFeel()->ViewTouchMode->trigger();
        s->actions()->ActionViewFullScreen->setChecked(true);
        s->actions()->ActionViewStayOnTop->setChecked(true);
        s->actions()->InternetSendMail1->setEnabled(true);
        s->actions()->mail().smtp.password = QStringLiteral("pw");
        ASSERT_TRUE(s->save());
    }
    // The window is attached before restore(), so an action fired by restoring its check mark
    // would reach it. Sizeable border and no stay-on-top therefore prove that only the marks came
    // back.
    kv::WindowStateModel window;
    auto s = make();
    s->actions()->setWindowHost(&window);
    s->restore(ini(), false, {});
    EXPECT_EQ(s->lookAndFeel()->state().skinName, QStringLiteral("Lilian"));
    EXPECT_TRUE(s->lookAndFeel()->state().useSkins);
    EXPECT_FALSE(s->lookAndFeel()->ViewStyleLookAndFeel->isChecked());
    EXPECT_TRUE(s->lookAndFeel()->ViewTouchMode->isChecked());
    EXPECT_TRUE(s->actions()->ActionViewFullScreen->isChecked());
    EXPECT_TRUE(s->actions()->ActionViewStayOnTop->isChecked());
    EXPECT_TRUE(s->actions()->InternetSendMail1->isEnabled());
    EXPECT_EQ(s->actions()->mail().smtp.password, QStringLiteral("pw"));
    EXPECT_EQ(window.borderStyle(), kv::BorderStyle::Sizeable);
    EXPECT_FALSE(window.stayOnTop());

    // Full screen was checked but never entered: leaving gives a normal framed window.
    s->actions()->ActionViewFullScreen->trigger();
    EXPECT_EQ(window.borderStyle(), kv::BorderStyle::Sizeable);
    EXPECT_EQ(window.showState(), kv::WindowShowState::Normal);
}

TEST_F(SystemSettingsTest, actionsAreFoundByTheirComponentNames)
{
    QObject owner;
    auto *s = new kv::SystemSettings(&owner, kv::ToolLauncher{});
    // findChild searches the whole tree below owner, so the actions may sit deeper than direct
    // children but must keep these object names.
    for (const char *name : {"ActionView1024x768", "ActionViewFullScreen", "ActionViewStayOnTop",
                             "ViewStyleFlat", "ViewTouchMode", "ToolsCplDateTime", "ActionDeleteFolderLayout",
                             "InternetSendMail1", "ActionMailUseMailjet", "ActionBrowseForFolder"})
        EXPECT_NE(owner.findChild<QAction *>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(owner.findChild<QAction *>(QStringLiteral("ActionViewFullScreen")),
              s->actions()->ActionViewFullScreen);
}

TEST(SystemSettingChange, onlyTheRegionalSectionWithFlagZeroResetsThePreviewStyle)
{
    kv::SystemSettings s(nullptr, kv::ToolLauncher{});
    const struct
    {
        int flag;
        const char *section;
        // The section name is compared with case: "INTL" with flag 0 does nothing, while "intl"
        // with flag 0 resets the style.
        bool reacts;
    } cases[] = {{0, "intl", true}, {1, "intl", false}, {0, "Policy", false}, {0, "INTL", false}};
    for (const auto &c : cases) {
        // Set anew for each case, otherwise the "Advanced" left by the first case would spoil the
        // ones that expect no reaction.
        s.lookAndFeel()->setPreviewDialogStyle(QStringLiteral("Standard"));
        s.ApplicationEvents1SettingChange(c.flag, QLatin1String(c.section));
        EXPECT_EQ(s.lookAndFeel()->previewDialogStyle(),
                  c.reacts ? QStringLiteral("Advanced") : QStringLiteral("Standard"))
            << c.flag << " " << c.section;
    }
}
