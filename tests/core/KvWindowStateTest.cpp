#include "core/KvWindowState.h"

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
    for (const auto &s : starts) {
        window.setBorderStyle(s.border);
        window.setShowState(s.state);
        window.setBounds(QRect(40, 30, 900, 700));
        view.enterFullScreen();
        EXPECT_EQ(window.borderStyle(), BorderStyle::None);
        EXPECT_EQ(window.showState(), WindowShowState::Maximized);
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
    ASSERT_TRUE(view.FullScreenRestoreBounds().has_value());

    // A later real round trip still restores what it saved.
    window.setBorderStyle(BorderStyle::Single);
    view.enterFullScreen();
    view.leaveFullScreen();
    EXPECT_EQ(window.borderStyle(), BorderStyle::Single);
}

TEST_F(ViewWindowTest, sizeToWorkAreaTakesTheWorkAreasOwnOriginAndSize)
{
    window.setShowState(WindowShowState::Maximized);
    view.sizeToWorkArea();
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(1920, 24, 1600, 876));
}

TEST_F(ViewWindowTest, normalSizeKeepsThePositionAndLeavesMaximized)
{
    window.setShowState(WindowShowState::Maximized);
    view.setNormalSize(QSize(1366, 768));
    EXPECT_EQ(window.showState(), WindowShowState::Normal);
    EXPECT_EQ(window.bounds(), QRect(40, 30, 1366, 768));
}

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

    view.setStayOnTop(true);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible()) << "a flag change must not leave the window hidden";
    view.setStayOnTop(false);
    EXPECT_FALSE(host.stayOnTop());

    view.enterFullScreen();
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowFullScreen));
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
    static constexpr QMargins kFrame{1, 24, 1, 4};
    QRect client{400, 250, 800, 500};
    bool framed = true;

    QRect bounds() const override { return hasFrame() ? client.marginsAdded(kFrame) : client; }
    void setBounds(const QRect &b) override { client = hasFrame() ? b.marginsRemoved(kFrame) : b; }
    QRect clientBounds() const override { return client; }
    void setClientBounds(const QRect &b) override { client = b; }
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
    for (int round = 0; round < 3; ++round) {
        view.enterFullScreen();
        window.framed = true;
        window.setBounds(QRect(0, 0, 1600, 1000)); // what the desktop does
        view.leaveFullScreen();
        window.framed = true; // framed again, a moment later
        EXPECT_EQ(window.clientBounds(), QRect(400, 250, 800, 500)) << "round " << round;
        EXPECT_EQ(window.bounds(), outer) << "round " << round;
    }
}
