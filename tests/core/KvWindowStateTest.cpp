/*
 * Checks that a window comes back from full screen, resizing and stay-on-top exactly as it was.
 * ViewWindowController does the work and reaches the window only through the host given to
 * setHost(), so the same operations run against a plain model, a QWidget and two imitated
 * desktops. Entering full screen saves border, state and rectangle; leaving puts them back. The
 * imitated desktops add what a plain model lacks: a frame that arrives late, and a normal
 * rectangle remembered while the window is maximized.
 */
#include "core/KvWindowState.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

using kv::BorderStyle;
using kv::WindowShowState;

namespace {

class ViewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setBounds(QRect(40, 30, 900, 700));
        window.setWorkArea(QRect(1920, 24, 1600, 876)); // second monitor, panel on top
        view.setHost(&window);
    }
    // Declared before view, so it is destroyed after it and the controller's host outlives the
    // controller.
    kv::WindowStateModel window;
    kv::ViewWindowController view;
};

} // namespace

TEST_F(ViewWindowTest, fullScreenEnteredAndLeftRestoresBorderStateAndBounds)
{
    const struct
    {
        BorderStyle border;
        WindowShowState state;
    } starts[] = {
        {BorderStyle::Sizeable, WindowShowState::Normal},
        {BorderStyle::Single, WindowShowState::Maximized},
        {BorderStyle::Dialog, WindowShowState::Normal},
    };
    // One controller serves all three starts, so each entry must replace what the previous round
    // saved.
    for (const auto &s : starts) {
        window.setBorderStyle(s.border);
        window.setShowState(s.state);
        window.setBounds(QRect(40, 30, 900, 700));
        view.enterFullScreen();
        EXPECT_EQ(window.borderStyle(), BorderStyle::None);
        EXPECT_EQ(window.showState(), WindowShowState::Maximized);
        // Without this change the bounds would still be the old ones, and the last check would
        // pass even if nothing were restored.
        window.setBounds(QRect(0, 0, 1920, 1080)); // what the desktop does
        view.leaveFullScreen();
        EXPECT_EQ(window.borderStyle(), s.border);
        EXPECT_EQ(window.showState(), s.state);
        EXPECT_EQ(window.bounds(), QRect(40, 30, 900, 700));
    }
}

TEST_F(ViewWindowTest, leavingFullScreenThatWasNeverEnteredLeavesANormalFramedWindow)
{
    window.setBorderStyle(BorderStyle::Single);
    view.leaveFullScreen();
    EXPECT_EQ(window.borderStyle(), BorderStyle::Sizeable) << "not the zero value, which means no border";
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(40, 30, 900, 700));
    // Leaving without entering still fills the restore bounds, unlike the case without a host,
    // where they stay empty.
    ASSERT_TRUE(view.FullScreenRestoreBounds().has_value());

    // A later real round trip still restores what it saved.
    window.setBorderStyle(BorderStyle::Single);
    // The border is Single again before entering, so the earlier fallback to Sizeable must not
    // linger as the saved value.
    view.enterFullScreen();
    view.leaveFullScreen();
    EXPECT_EQ(window.borderStyle(), BorderStyle::Single);
}

TEST_F(ViewWindowTest, sizeToWorkAreaTakesTheWorkAreasOwnOriginAndSize)
{
    window.setShowState(WindowShowState::Maximized);
    // The work area starts at (1920, 24), so taking only its size, or assuming an origin of (0,
    // 0), would put the window on the wrong monitor. The maximized state must go too.
    view.sizeToWorkArea();
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(1920, 24, 1600, 876));
}

TEST_F(ViewWindowTest, normalSizeKeepsThePositionAndLeavesMaximized)
{
    window.setShowState(WindowShowState::Maximized);
    // Only the size changes: 900x700 at (40, 30) becomes 1366x768 at (40, 30).
    view.setNormalSize(QSize(1366, 768));
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(40, 30, 1366, 768));
}

// setHost() is never called, so each operation has to return before touching a host or recording
// anything to restore.
TEST(ViewWindowWithoutHost, everyOperationDoesNothing)
{
    kv::ViewWindowController view;
    view.enterFullScreen();
    view.leaveFullScreen();
    view.sizeToWorkArea();
    view.setNormalSize(QSize(512, 384));
    view.setStayOnTop(true);
    EXPECT_FALSE(view.FullScreenRestoreBounds().has_value());
}

TEST(WidgetWindowHost, flagsFollowBorderStyleAndStayOnTopAndFullScreenUsesTheDesktopState)
{
    QWidget w;
    w.resize(400, 300);
    w.show();
    kv::WidgetWindowHost host(&w);
    kv::ViewWindowController view;
    view.setHost(&host);

    // Qt hides a widget when its window flags are changed, so the host has to show it again after
    // switching the hint.
    view.setStayOnTop(true);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible()) << "a flag change must not leave the window hidden";
    view.setStayOnTop(false);
    EXPECT_FALSE(host.stayOnTop());

    view.enterFullScreen();
    // The host reports the border as None from its own view of the state; the widget itself gets
    // no frameless flag, as checked below.
    EXPECT_EQ(host.borderStyle(), BorderStyle::None);
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowFullScreen));
    // The desktop's full screen takes the frame away itself; a frameless flag
    // would have the window framed and placed anew on the way back.
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    view.leaveFullScreen();
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_EQ(host.showState(), WindowShowState::Normal);
}

namespace {

// A desktop whose window manager frames a window only a while after its border
// comes back: until then the window has no frame at all.
class LateFramingHost : public kv::WindowStateModel
{
public:
    // With this frame the client rectangle (400, 250) 800x500 has the outer bounds (399, 226)
    // 802x528.
    static constexpr QMargins kFrame{1, 24, 1, 4};
    QRect client{400, 250, 800, 500};
    bool framed = true;

    QRect bounds() const override { return hasFrame() ? client.marginsAdded(kFrame) : client; }
    // While unframed, the given rectangle becomes the client area itself. Putting back the outer
    // 802x528 at that moment would leave the window one frame too large once framed: (398, 202)
    // 804x556. Restoring the client rectangle avoids this.
    void setBounds(const QRect &b) override { client = hasFrame() ? b.marginsRemoved(kFrame) : b; }
    QRect clientBounds() const override { return client; }
    void setClientBounds(const QRect &b) override { client = b; }
    // Any border change drops the frame, including the one made on leaving full screen, so the
    // controller restores its rectangle while the window is still unframed.
    void setBorderStyle(BorderStyle style) override
    {
        kv::WindowStateModel::setBorderStyle(style);
        framed = false; // the window manager has not got to it yet
    }

private:
    bool hasFrame() const { return framed && borderStyle() != BorderStyle::None; }
};

} // namespace

TEST(ViewWindowLateFrame, fullScreenRoundTripsGiveBackTheExactWindowWhenTheFrameComesLate)
{
    LateFramingHost window;
    kv::ViewWindowController view;
    view.setHost(&window);
    const QRect outer = window.bounds();
    // Each round starts from what the last one gave back, so an error of one frame would add up
    // and show.
    for (int round = 0; round < 3; ++round) {
        view.enterFullScreen();
        // Has no effect yet, because a window with border None counts as unframed; it only shows
        // that the manager has caught up.
        window.framed = true;
        window.setBounds(QRect(0, 0, 1600, 1000)); // what the desktop does
        view.leaveFullScreen();
        window.framed = true; // framed again, a moment later
        EXPECT_EQ(window.clientBounds(), QRect(400, 250, 800, 500)) << "round " << round;
        EXPECT_EQ(window.bounds(), outer) << "round " << round;
    }
}

namespace {

// A desktop as a window manager keeps it: the normal window stays known while
// the window is maximized or full screen and comes back on restore; a window
// moved or sized while normal becomes the normal window.
class DesktopHost : public kv::WindowHost
{
public:
    static constexpr QMargins kFrame{1, 20, 1, 5};
    QRect normal{288, 90, 1024, 820};
    QRect screen{0, 0, 1600, 1000};
    QRect maximized{0, 19, 1600, 981};
    WindowShowState state = WindowShowState::Normal;
    BorderStyle border = BorderStyle::Sizeable;
    bool onTop = false;

    QRect clientBounds() const override
    {
        // Full screen is modelled as Maximized with border None and fills the whole screen;
        // Maximized with a border fills only the area below the panel.
        if (state != WindowShowState::Maximized)
            return normal;
        return border == BorderStyle::None ? screen : maximized;
    }
    void setClientBounds(const QRect &b) override
    {
        // A rectangle set while maximized is dropped. The state must therefore be Normal before
        // the normal window can be changed, and a full-screen rectangle set while Normal would
        // overwrite it.
        if (state == WindowShowState::Normal)
            normal = b;
    }
    QRect bounds() const override
    {
        // The frame counts only for a normal window with a border: (288, 90) 1024x820 then has the
        // outer bounds (287, 70) 1026x845.
        return state == WindowShowState::Normal && border != BorderStyle::None ? normal.marginsAdded(kFrame)
                                                                                : clientBounds();
    }
    void setBounds(const QRect &b) override
    {
        setClientBounds(state == WindowShowState::Normal && border != BorderStyle::None ? b.marginsRemoved(kFrame)
                                                                                         : b);
    }
    // Gives the normal rectangle in every state. Full screen entered from a maximized window has
    // to save this one, not the maximized clientBounds().
    QRect normalClientBounds() const override { return normal; }
    BorderStyle borderStyle() const override { return border; }
    void setBorderStyle(BorderStyle style) override { border = style; }
    WindowShowState showState() const override { return state; }
    void setShowState(WindowShowState s) override { state = s; }
    bool stayOnTop() const override { return onTop; }
    void setStayOnTop(bool on) override { onTop = on; }
    QRect workArea() const override { return maximized; }
};

} // namespace

TEST(ViewWindowOnADesktop, afterAnyRunOfFullScreenStayOnTopMaximiseAndRestoreTheNormalWindowComesBack)
{
    // F: F11, T: Stay on Top, M: the title's double click, R: restore,
    // D: the person drags the normal window elsewhere.
    for (const char *run : {"FF", "MFFR", "MFTFR", "TFTFMR", "MFFRFF", "DMFFRMFFR", "FTFMFTFR", "MTFFTRD"}) {
        DesktopHost desktop;
        kv::ViewWindowController view;
        view.setHost(&desktop);
        bool full = false;
        bool top = false;
        QRect expected = desktop.normal;
        for (const char *c = run; *c; ++c) {
            switch (*c) {
            case 'F':
                full = !full;
                view.setFullScreen(full);
                if (full) {
                    // What is saved must be the normal rectangle even when the run maximized the
                    // window just before.
                    EXPECT_EQ(view.FullScreenRestoreClientBounds(), std::optional<QRect>(expected)) << run;
                }
                break;
            case 'T':
                top = !top;
                view.setStayOnTop(top);
                break;
            case 'M':
                // Set on the desktop directly, as a title bar click would, so the controller gets
                // no call and must read the state when it next acts.
                desktop.state = WindowShowState::Maximized;
                break;
            case 'R':
                desktop.state = WindowShowState::Normal;
                break;
            case 'D':
                // A drag makes a new normal window, so the expectation moves along: (288, 90)
                // becomes (325, 113).
                expected.translate(37, 23);
                desktop.normal = expected;
                break;
            }
        }
        if (full)
            view.setFullScreen(false);
        // Restores once more, so the comparison is with the normal window in whatever state the
        // run ended.
        desktop.state = WindowShowState::Normal;
        EXPECT_EQ(desktop.clientBounds(), expected) << run;
        EXPECT_EQ(desktop.border, BorderStyle::Sizeable) << run;
        EXPECT_EQ(desktop.onTop, top) << run;
    }
}

TEST(WidgetWindowHost, aMaximisedWindowTakenToFullScreenAndBackRestoresToItsNormalWindow)
{
    QWidget w;
    w.setGeometry(120, 90, 420, 310);
    w.show();
    ASSERT_TRUE(kvtest::waitFor([&] { return w.isVisible(); }));
    // Read only after the window is shown, since the window manager may place it elsewhere than
    // asked.
    const QRect normal = w.geometry();
    kv::WidgetWindowHost host(&w);
    kv::ViewWindowController view;
    view.setHost(&host);

    w.showMaximized(); // as the desktop maximises it
    ASSERT_TRUE(kvtest::waitFor([&] { return w.geometry() != normal; }));
    EXPECT_EQ(host.normalClientBounds(), normal);
    view.enterFullScreen();
    EXPECT_EQ(view.FullScreenRestoreClientBounds(), std::optional<QRect>(normal));
    // Changes the window flags in the middle of full screen, which must not lose the saved normal
    // rectangle.
    view.setStayOnTop(true);
    QCoreApplication::processEvents();
    view.leaveFullScreen();
    // The window was maximized on entering, so it returns to maximized, with the normal rectangle
    // still behind it.
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(host.normalClientBounds(), normal);
    QCoreApplication::processEvents();

    w.showNormal(); // the restore button
    // The window manager may apply the restore later, so the geometry is awaited rather than
    // compared at once.
    EXPECT_TRUE(kvtest::waitFor([&] { return w.geometry() == normal; }))
        << w.geometry().x() << "," << w.geometry().y() << " " << w.geometry().width() << "x" << w.geometry().height();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}
