#include "core/KvWindowState.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kv {

WidgetWindowHost::WidgetWindowHost(QWidget *window) : m_window(window)
{
}

QRect WidgetWindowHost::bounds() const
{
    return m_window ? m_window->frameGeometry() : QRect();
}

void WidgetWindowHost::setBounds(const QRect &bounds)
{
    if (!m_window)
        return;
    // The frame adds to the client size; keep the outer size as asked.
    const QMargins frame = frameMargins();
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    m_window->move(bounds.topLeft()); // a window's position is that of its frame
    m_window->resize((bounds.size() - frameExtra).expandedTo(QSize(1, 1)));
}

QRect WidgetWindowHost::clientBounds() const
{
    frameMargins(); // remember the frame while there is one
    return m_window ? m_window->geometry() : QRect();
}

namespace {

// Puts a window's client area where it was asked once the window manager has
// framed the window again: until then the desktop takes the asked position for
// the frame's or the client's, depending on how far it got.
class ClientBoundsKeeper : public QObject
{
public:
    ClientBoundsKeeper(QWidget *window, const QRect &bounds)
        : QObject(window), m_window(window), m_bounds(bounds)
    {
        // Not every desktop tells the window when it is framed: look a few
        // times; a desktop that never frames the window ends the watch.
        m_poll.setInterval(100);
        m_poll.callOnTimeout(this, &ClientBoundsKeeper::check);
        m_poll.start();
    }

private:
    void check()
    {
        if (++m_tries > 30 ||
            m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            deleteLater();
            return;
        }
        // The window system's word on the frame; the widget's copy may be stale.
        const QWindow *handle = m_window->windowHandle();
        if (!handle || handle->frameMargins().isNull())
            return; // not framed yet
        if (m_window->geometry() != m_bounds)
            m_window->setGeometry(m_bounds);
        deleteLater();
    }

    QWidget *m_window;
    QRect m_bounds;
    QTimer m_poll;
    int m_tries = 0;
};

} // namespace

void WidgetWindowHost::setClientBounds(const QRect &bounds)
{
    if (!m_window)
        return;
    m_window->setGeometry(bounds);
    if (!m_window->isVisible() || m_window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return;
    for (QObject *old : m_window->children())
        if (auto *keeper = dynamic_cast<ClientBoundsKeeper *>(old))
            keeper->deleteLater();
    new ClientBoundsKeeper(m_window, bounds);
}

QMargins WidgetWindowHost::frameMargins() const
{
    if (!m_window)
        return {};
    const QRect outer = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    const QMargins live(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    if (!live.isNull()) {
        m_lastFrame = live;
        return live;
    }
    const bool framed = !m_window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
                        !(m_window->windowState() & Qt::WindowFullScreen);
    return framed ? m_lastFrame : QMargins();
}

QRect WidgetWindowHost::normalClientBounds() const
{
    if (!m_window)
        return QRect();
    // Qt keeps the normal geometry of a maximized or full-screen window.
    const QRect normal = m_window->normalGeometry();
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen) && normal.isValid())
        return normal;
    return clientBounds();
}

BorderStyle WidgetWindowHost::borderStyle() const
{
    if (!m_window)
        return BorderStyle::Sizeable;
    return m_borderless || m_window->windowFlags().testFlag(Qt::FramelessWindowHint) ? BorderStyle::None
                                                                                     : BorderStyle::Sizeable;
}

void WidgetWindowHost::setBorderStyle(BorderStyle style)
{
    // Dropping the frame of a window on its way to full screen would make the
    // window manager frame and place it anew on the way back: the frame goes
    // with the next state, and only when that is not full screen.
    m_borderless = style == BorderStyle::None;
    if (!m_borderless)
        setFlag(Qt::FramelessWindowHint, false);
}

WindowShowState WidgetWindowHost::showState() const
{
    if (!m_window)
        return WindowShowState::Normal;
    const Qt::WindowStates s = m_window->windowState();
    if (s & Qt::WindowMinimized)
        return WindowShowState::Minimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return WindowShowState::Maximized;
    return WindowShowState::Normal;
}

void WidgetWindowHost::setShowState(WindowShowState state)
{
    if (!m_window)
        return;
    Qt::WindowStates s =
        m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == WindowShowState::Minimized)
        s |= Qt::WindowMinimized;
    else if (state == WindowShowState::Maximized)
        s |= borderStyle() == BorderStyle::None ? Qt::WindowFullScreen : Qt::WindowMaximized;
    if (m_borderless && !(s & Qt::WindowFullScreen))
        setFlag(Qt::FramelessWindowHint, true);
    m_window->setWindowState(s);
}

bool WidgetWindowHost::stayOnTop() const
{
    return m_window && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WidgetWindowHost::setStayOnTop(bool on)
{
    setFlag(Qt::WindowStaysOnTopHint, on);
}

QRect WidgetWindowHost::workArea() const
{
    if (!m_window)
        return QRect();
    QScreen *screen = m_window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void WidgetWindowHost::setFlag(Qt::WindowType flag, bool on)
{
    if (!m_window || m_window->windowFlags().testFlag(flag) == on)
        return;
    const Qt::WindowFlags flags = on ? m_window->windowFlags() | flag : m_window->windowFlags() & ~flag;
    if (QWindow *handle = m_window->windowHandle(); handle && m_window->isVisible()) {
        // A shown window takes the change as it is: changing the widget's
        // flags would hide and show it, and a window shown again is placed
        // anew by the window manager, frame and all.
        m_window->overrideWindowFlags(flags);
        handle->setFlags(flags);
        return;
    }
    m_window->setWindowFlags(flags);
}

void ViewWindowController::enterFullScreen()
{
    if (!m_host)
        return;
    if (m_entered)
        return;
    m_restoreBorder = m_host->borderStyle();
    m_restoreState = m_host->showState();
    m_restoreBounds = m_host->bounds();
    // A maximized window returns to maximized, and a later restore to the
    // normal window it had: keep that, not the maximized area.
    m_restoreClient = m_host->normalClientBounds();
    m_entered = true;
    if (m_host->showState() != WindowShowState::Normal)
        m_host->setShowState(WindowShowState::Normal);
    m_host->setBorderStyle(BorderStyle::None);
    m_host->setShowState(WindowShowState::Maximized);
}

void ViewWindowController::leaveFullScreen()
{
    if (!m_host)
        return;
    if (!m_restoreBounds)
        m_restoreBounds = m_host->bounds();
    if (!m_entered) {
        // Full screen was checked in the stored settings but never entered in
        // this run: nothing was saved, so return to a normal framed window.
        m_restoreBorder = BorderStyle::Sizeable;
        m_restoreState = WindowShowState::Normal;
    }
    m_host->setBorderStyle(m_restoreBorder);
    // The client area as it was: measuring the frame now would take a window
    // that the window manager has not framed again yet as having none. A
    // maximised window gets its normal bounds first, to return to later.
    const auto restoreBounds = [this] {
        if (m_restoreClient)
            m_host->setClientBounds(*m_restoreClient);
        else
            m_host->setBounds(*m_restoreBounds);
    };
    if (m_restoreState == WindowShowState::Normal) {
        m_host->setShowState(m_restoreState);
        restoreBounds();
    } else {
        m_host->setShowState(WindowShowState::Normal);
        restoreBounds();
        m_host->setShowState(m_restoreState);
    }
    m_restoreClient.reset();
    m_entered = false;
}

void ViewWindowController::setNormalSize(const QSize &size)
{
    if (!m_host)
        return;
    m_host->setShowState(WindowShowState::Normal);
    m_host->setBounds(QRect(m_host->bounds().topLeft(), size));
}

void ViewWindowController::sizeToWorkArea()
{
    if (!m_host)
        return;
    m_host->setShowState(WindowShowState::Normal);
    m_host->setBounds(m_host->workArea());
}

void ViewWindowController::setStayOnTop(bool on)
{
    if (m_host)
        m_host->setStayOnTop(on);
}

} // namespace kv
