#include "core/KvWindowState.h"

#include <QScreen>
#include <QWidget>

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
    const QSize frameExtra = m_window->frameGeometry().size() - m_window->geometry().size();
    m_window->move(bounds.topLeft());
    m_window->resize((bounds.size() - frameExtra).expandedTo(QSize(1, 1)));
}

BorderStyle WidgetWindowHost::borderStyle() const
{
    if (!m_window)
        return BorderStyle::Sizeable;
    return m_window->windowFlags().testFlag(Qt::FramelessWindowHint) ? BorderStyle::None
                                                                     : BorderStyle::Sizeable;
}

void WidgetWindowHost::setBorderStyle(BorderStyle style)
{
    setFlag(Qt::FramelessWindowHint, style == BorderStyle::None);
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
    // Changing window flags hides a shown window; show it again.
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(flag, on);
    if (wasVisible)
        m_window->show();
}

void ViewWindowController::enterFullScreen()
{
    if (!m_host)
        return;
    const QRect current = m_host->bounds();
    m_restoreBorder = m_host->borderStyle();
    m_restoreState = m_host->showState();
    m_restoreBounds = current;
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
    m_host->setShowState(m_restoreState);
    m_host->setBounds(*m_restoreBounds);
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
