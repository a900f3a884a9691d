/*
 * Drives a kv::LookAndFeel through its actions and ApplySkin and checks where a choice becomes
 * visible: in the stored state, in the look of the print dialogs and in the application-wide Qt
 * style and palette. The fixture builds a new controller for each test, but style and palette
 * belong to the QApplication and outlive it, so a test sets the look it needs before it reads
 * them. Two tests leave the controller aside and ask qtLookFor for the palette of a state built by
 * hand. The last one follows a look change out to an open window and to the hook action.
 */
#include "core/KvLookAndFeel.h"

#include "KvTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using kv::LookAndFeelKind;
using kv::ScrollbarMode;

namespace {

// Lower-cased so that a comparison does not depend on how a style spells its own name; expected
// names must be lower case too.
QString appStyle()
{
    return QApplication::style()->name().toLower();
}

class LookAndFeelTest : public ::testing::Test
{
protected:
    kv::LookAndFeel look;
};

// Only counts the message and still hands it to QWidget, so the window shows and paints as usual.
class SkinFormSpy : public QWidget
{
public:
    int skinMessages = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Type(kv::LookAndFeel::SkinFormMessage))
            ++skinMessages;
        return QWidget::event(e);
    }
};

} // namespace

TEST_F(LookAndFeelTest, paintingKindsTurnSkinsOffAndSetThePrintDialogs)
{
    const struct
    {
        QAction *kv::LookAndFeel::*action;
        LookAndFeelKind kind;
        bool printNative;
        const char *qtStyle;
    } cases[] = {
        {&kv::LookAndFeel::ViewStyleFlat, LookAndFeelKind::UltraFlat, true, "fusion"},
        {&kv::LookAndFeel::ViewStyleOffice11, LookAndFeelKind::Office11, false, "fusion"},
        {&kv::LookAndFeel::ViewStyleStandard, LookAndFeelKind::Standard, false, "windows"},
    };
    for (const auto &c : cases) {
        // A skin is applied before each trigger, so that skins being off and the name being empty
        // prove a change and not just the starting state.
        ASSERT_TRUE(look.ApplySkin(QStringLiteral("Black")));
        (look.*c.action)->trigger();
        EXPECT_EQ(look.state().kind, c.kind);
        EXPECT_FALSE(look.state().useSkins);
        EXPECT_FALSE(look.state().nativeStyle);
        EXPECT_TRUE(look.state().skinName.isEmpty());
        // The dialogs have a native flag of their own: ViewStyleFlat gives {UltraFlat, true, ""}
        // although state().nativeStyle is false.
        EXPECT_EQ(look.printDialogs(), (kv::PrintDialogsLook{c.kind, c.printNative, QString()}));
        EXPECT_EQ(appStyle(), QLatin1String(c.qtStyle));
    }
}

TEST_F(LookAndFeelTest, applySkinTakesOfferedNamesAndLeavesTheLookForUnknownOnes)
{
    // Asserted because the later check that ApplySkin unchecks this action means nothing if it
    // starts unchecked.
    ASSERT_TRUE(look.ViewStyleLookAndFeel->isChecked());
    // Names match without regard to case, and the state keeps the offered spelling: "thebezier" is
    // stored as "TheBezier".
    EXPECT_TRUE(look.ApplySkin(QStringLiteral("thebezier")));
    EXPECT_EQ(look.state().skinName, QStringLiteral("TheBezier"));
    EXPECT_TRUE(look.state().useSkins);
    EXPECT_FALSE(look.state().nativeStyle);
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Hybrid);
    EXPECT_EQ(look.printDialogs().skinName, QStringLiteral("TheBezier"));
    EXPECT_FALSE(look.ViewStyleLookAndFeel->isChecked());
    EXPECT_EQ(appStyle(), QStringLiteral("fusion"));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(0xf2, 0xf2, 0xf2));

    const kv::LookAndFeelState before = look.state();
    const QPalette palette = qApp->palette();
    // setChecked() does not emit triggered(), so the action is checked while the skin stays on. An
    // ApplySkin that unchecked it before looking up the name would be caught by the last check.
    look.ViewStyleLookAndFeel->setChecked(true);
    EXPECT_FALSE(look.ApplySkin(QStringLiteral("NoSuchSkin")));
    EXPECT_EQ(look.state(), before);
    EXPECT_EQ(qApp->palette(), palette);
    EXPECT_TRUE(look.ViewStyleLookAndFeel->isChecked()) << "an unknown name changes nothing at all";
}

TEST_F(LookAndFeelTest, everyOfferedSkinHasItsOwnReadablePalette)
{
    // The count also guards the loop below, which would pass on an empty list.
    ASSERT_EQ(kv::skinNames().size(), 40);
    for (const QString &name : kv::skinNames()) {
        kv::LookAndFeelState s;
        s.useSkins = true;
        s.nativeStyle = false;
        s.skinName = name;
        const QPalette p = kv::qtLookFor(s).palette;
        const int contrast =
            qAbs(p.color(QPalette::Window).lightness() - p.color(QPalette::WindowText).lightness());
        // Lightness runs from 0 to 255. A window of 0xf2f2f2 has 242, so its text must stay below
        // 142 to pass.
        EXPECT_GT(contrast, 100) << name.toStdString();
    }
}

// The dark first-start look: TheBezier with its "Art House" palette is dark
// and readable, skinned or flat; without that palette name TheBezier stays
// light, and the native style keeps the desktop's colours.
TEST_F(LookAndFeelTest, artHousePaletteOfTheBezierIsDark)
{
    struct Case
    {
        bool useSkins;
        bool nativeStyle;
        kv::LookAndFeelKind kind;
        const char *palette;
        bool dark;
    };
    // The rows show that the palette name counts with and without skins and in any case, and that
    // an unknown name gives the same light result as an empty one.
    const Case cases[] = {
        {false, false, kv::LookAndFeelKind::UltraFlat, "Art House", true},
        {true, false, kv::LookAndFeelKind::UltraFlat, "Art House", true},
        {false, false, kv::LookAndFeelKind::Flat, "art house", true},
        {true, false, kv::LookAndFeelKind::UltraFlat, "", false},
        {true, false, kv::LookAndFeelKind::UltraFlat, "No Such Palette", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.palette);
        kv::LookAndFeelState s;
        s.useSkins = c.useSkins;
        s.nativeStyle = c.nativeStyle;
        s.kind = c.kind;
        s.skinName = QStringLiteral("TheBezier");
        s.skinPaletteName = QLatin1String(c.palette);
        const QPalette p = kv::qtLookFor(s).palette;
        // Comparing the outcome with c.dark tests both directions in one line: a window lightness
        // of 242 is not below 128, which fits a row with dark set to false.
        EXPECT_EQ(p.color(QPalette::Window).lightness() < 128, c.dark);
        EXPECT_EQ(p.color(QPalette::Base).lightness() < 128, c.dark);
        EXPECT_GT(qAbs(p.color(QPalette::Window).lightness() - p.color(QPalette::WindowText).lightness()), 100);
        EXPECT_GT(qAbs(p.color(QPalette::Base).lightness() - p.color(QPalette::Text).lightness()), 100);
    }
}

TEST_F(LookAndFeelTest, leavingWindowsStyleAfterFlatTurnsSkinsOnWithoutASkin)
{
    // trigger() flips a checkable action before its handler runs, so each result below depends on
    // the check state left by the step before. Flat leaves ViewStyleLookAndFeel checked.
    look.ViewStyleFlat->trigger();
    look.ViewStyleLookAndFeel->trigger(); // checked in the form: now unchecked
    EXPECT_TRUE(look.state().useSkins);
    // Skins on with no name is a valid state, so useSkins alone does not promise that skinName is
    // filled.
    EXPECT_TRUE(look.state().skinName.isEmpty());
    EXPECT_FALSE(look.state().nativeStyle);

    look.ViewStyleLookAndFeel->trigger(); // checked again: the desktop's own style
    EXPECT_FALSE(look.state().useSkins);
    EXPECT_TRUE(look.state().nativeStyle);
    EXPECT_TRUE(look.printDialogs().nativeStyle);
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Classic);
}

// Touch mode decides first. Once it is off, the mode follows useSkins: Classic without skins,
// Hybrid with them.
TEST_F(LookAndFeelTest, touchModeSetsTheScrollbarModeBySkinUse)
{
    look.ViewTouchMode->trigger();
    EXPECT_TRUE(look.state().touchMode);
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Touch);
    look.ViewTouchMode->trigger();
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Classic) << "off without skins";

    look.ApplySkin(QStringLiteral("Seven"));
    look.ViewTouchMode->trigger();
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Touch);
    look.ViewTouchMode->trigger();
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Hybrid) << "off with skins";

    // Touch mode is on before the skin is applied; with it off, ApplySkin would give Hybrid.
    look.ViewTouchMode->trigger();
    look.ApplySkin(QStringLiteral("Seven"));
    EXPECT_EQ(look.state().scrollbarMode, ScrollbarMode::Touch)
        << "a skin keeps touch scroll bars in touch mode";
}

TEST_F(LookAndFeelTest, skinFormHookRunsForEachShownWindowAndIsDroppedWithItsAction)
{
    SkinFormSpy form;
    form.show();
    auto hook = std::make_unique<QAction>();
    int runs = 0;
    QObject::connect(hook.get(), &QAction::triggered, &form, [&runs] { ++runs; });
    look.setSkinFormAction(hook.get());

    look.ApplySkin(QStringLiteral("Silver"));
    // One window is shown, so one run is expected, and it must have happened by the time ApplySkin
    // returns. The message to the form may arrive later and is waited for.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(kvtest::waitFor([&] { return form.skinMessages == 1; }, 2000));

    // Destroying the action must clear the hook by itself. The next look change still has to send
    // the form its second message.
    hook.reset();
    EXPECT_EQ(look.SkinFormAction(), nullptr);
    look.ViewStyleFlat->trigger(); // no dangling hook
    EXPECT_TRUE(kvtest::waitFor([&] { return form.skinMessages == 2; }, 2000));
}
