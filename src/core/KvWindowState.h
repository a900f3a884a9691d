#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace kv {

// Byte values as the window's stored border style and state use them.
enum class BorderStyle : quint8 {
    None = 0,
    Single = 1,
    Sizeable = 2,
    Dialog = 3,
    ToolWindow = 4,
    SizeToolWin = 5
};
enum class WindowShowState : quint8 { Normal = 0, Minimized = 1, Maximized = 2 };

// The main window as the view actions see it. Bounds are the outer frame in
// screen coordinates; the work area is that of the screen holding the window.
class WindowHost
{
public:
    virtual ~WindowHost() = default;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect &bounds) = 0;
    // The area inside the frame. Putting back what was read returns the window
    // exactly, however late a window manager reports or draws the frame.
    virtual QRect clientBounds() const { return bounds(); }
    virtual void setClientBounds(const QRect &bounds) { setBounds(bounds); }
    // The client area of the window in its normal state: what it is now when
    // normal, else what a restore from maximised returns to.
    virtual QRect normalClientBounds() const { return clientBounds(); }
    virtual BorderStyle borderStyle() const = 0;
    virtual void setBorderStyle(BorderStyle style) = 0;
    virtual WindowShowState showState() const = 0;
    virtual void setShowState(WindowShowState state) = 0;
    virtual bool stayOnTop() const = 0;
    virtual void setStayOnTop(bool on) = 0;
    virtual QRect workArea() const = 0;
};

// Window state without a window: what headless runs and tests drive.
class WindowStateModel : public WindowHost
{
public:
    QRect bounds() const override { return m_bounds; }
    void setBounds(const QRect &bounds) override { m_bounds = bounds; }
    BorderStyle borderStyle() const override { return m_border; }
    void setBorderStyle(BorderStyle style) override { m_border = style; }
    WindowShowState showState() const override { return m_state; }
    void setShowState(WindowShowState state) override { m_state = state; }
    bool stayOnTop() const override { return m_stayOnTop; }
    void setStayOnTop(bool on) override { m_stayOnTop = on; }
    QRect workArea() const override { return m_workArea; }
    void setWorkArea(const QRect &area) { m_workArea = area; }

private:
    QRect m_bounds{100, 100, 800, 600};
    BorderStyle m_border = BorderStyle::Sizeable;
    WindowShowState m_state = WindowShowState::Normal;
    bool m_stayOnTop = false;
    QRect m_workArea{0, 0, 1920, 1040};
};

// A real top-level widget. No border plus maximized is the desktop's full
// screen state, which (unlike a frameless maximized window) covers the panels.
// The window manager takes the frame away in full screen and gives the window
// back where it was; the window's own frameless flag is set only for a
// borderless window that is not maximized.
class WidgetWindowHost : public WindowHost
{
public:
    explicit WidgetWindowHost(QWidget *window);
    QWidget *window() const { return m_window; }

    QRect bounds() const override;
    void setBounds(const QRect &bounds) override;
    QRect clientBounds() const override;
    void setClientBounds(const QRect &bounds) override;
    QRect normalClientBounds() const override;
    BorderStyle borderStyle() const override;
    void setBorderStyle(BorderStyle style) override;
    WindowShowState showState() const override;
    void setShowState(WindowShowState state) override;
    bool stayOnTop() const override;
    void setStayOnTop(bool on) override;
    QRect workArea() const override;

private:
    void setFlag(Qt::WindowType flag, bool on);
    // The frame around the client area: the live one while the window has
    // it, else the last one seen, as a window just given its border back has
    // none until the window manager frames it again.
    QMargins frameMargins() const;

    QPointer<QWidget> m_window;
    mutable QMargins m_lastFrame;
    bool m_borderless = false;
};

// What the view actions do to the window; keeps the state that full screen
// restores. Without a host every operation does nothing.
class ViewWindowController
{
public:
    // Another window starts with nothing saved for full screen.
    void setHost(WindowHost *host)
    {
        if (host != m_host) {
            m_entered = false;
            m_restoreBounds.reset();
            m_restoreClient.reset();
        }
        m_host = host;
    }
    WindowHost *host() const { return m_host; }

    void enterFullScreen();
    void leaveFullScreen();
    void setFullScreen(bool on) { on ? enterFullScreen() : leaveFullScreen(); }
    void setNormalSize(const QSize &size);
    void sizeToWorkArea();
    void setStayOnTop(bool on);

    const std::optional<QRect> &FullScreenRestoreBounds() const { return m_restoreBounds; }
    BorderStyle FullScreenRestoreBorderStyle() const { return m_restoreBorder; }
    WindowShowState FullScreenRestoreWindowState() const { return m_restoreState; }
    // The client area that leaving full screen restores; set while full screen
    // was entered in this run.
    const std::optional<QRect> &FullScreenRestoreClientBounds() const { return m_restoreClient; }
    bool isFullScreenEntered() const { return m_entered; }

private:
    WindowHost *m_host = nullptr;
    std::optional<QRect> m_restoreBounds;
    std::optional<QRect> m_restoreClient;
    BorderStyle m_restoreBorder = BorderStyle::None;
    WindowShowState m_restoreState = WindowShowState::Normal;
    bool m_entered = false;
};

} // namespace kv
