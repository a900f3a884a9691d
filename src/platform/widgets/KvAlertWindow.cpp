/*
 * Shows short messages in a frameless window that closes after a set time. The manager's show
 * either adds the message to the first visible window or creates one, places it and shows it.
 * Inside a window, each change of message or position goes through updateView, which redraws every
 * label and button from m_messages and m_current. Windows delete themselves on close, so the
 * manager holds them through QPointers and must expect null entries. Windows still open at the end
 * are deleted by a routine that runs when the application object is destroyed.
 */
#include "KvAlertWindow.h"

#include "KvImageList.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {
namespace {

QFont pixelFont(int pixels, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

AlertWindowOptions defaultOptions()
{
    AlertWindowOptions o;
    o.captionFont = pixelFont(13, true);
    o.textFont = pixelFont(11, false);
    o.navigationFont = pixelFont(11, false);
    return o;
}

// True while the clean-up routine is registered, so many windows register it once. The routine
// resets it, which lets a window made under a later application object register again.
bool g_deleteAtTeardown = false;

// Runs first thing when the application object goes, while the window system
// is still there: a window still open then would otherwise never be deleted,
// since its manager goes with the application only once widgets no longer can.
void deleteOpenAlertWindows()
{
    g_deleteAtTeardown = false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<AlertWindow *>(w))
            delete alert;
    }
}

} // namespace

// Taking the first message here means m_messages is not empty and index 0 is valid before
// updateView first runs.
AlertWindow::AlertWindow(const AlertWindowOptions &options, const AlertMessage &first)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_options(options), m_messages{first}
{
    setObjectName(QStringLiteral("AlertWindow"));
    if (!g_deleteAtTeardown) {
        g_deleteAtTeardown = true;
        qAddPostRoutine(&deleteOpenAlertWindows);
    }
    // Closing, by button or by timer, also deletes the window; code that keeps a pointer to it
    // needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_options.windowSize);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("image"));
    const ImageList *list = images();
    // The image area gets its size once, from the list available now, or 16 by 16 without one. A
    // list that appears later does not resize it.
    m_image->setFixedSize(list ? list->imageSize() : QSize(16, 16));
    m_image->setAlignment(Qt::AlignCenter);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setFont(m_options.captionFont);
    // Message texts are shown literally, so markup in them is not interpreted.
    m_caption->setTextFormat(Qt::PlainText);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setFont(m_options.textFont);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (QLabel *label : {m_caption, m_text})
        label->setForegroundRole(QPalette::Text);

    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setText(QStringLiteral("\u00d7"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &QWidget::close);

    m_navigation = new QWidget(this);
    m_previous = new QToolButton(m_navigation);
    m_previous->setObjectName(QStringLiteral("previous"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setAutoRaise(true);
    m_previous->setToolTip(QStringLiteral("Previous"));
    m_next = new QToolButton(m_navigation);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->setArrowType(Qt::RightArrow);
    m_next->setAutoRaise(true);
    m_next->setToolTip(QStringLiteral("Next"));
    m_position = new QLabel(m_navigation);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setFont(m_options.navigationFont);
    m_position->setForegroundRole(QPalette::Text);
    for (QToolButton *b : {m_previous, m_next})
        b->setFocusPolicy(Qt::NoFocus);
    connect(m_previous, &QToolButton::clicked, this, &AlertWindow::showPrevious);
    connect(m_next, &QToolButton::clicked, this, &AlertWindow::showNext);

    auto *nav = new QHBoxLayout(m_navigation);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(2);
    nav->addWidget(m_previous);
    nav->addWidget(m_position);
    nav->addWidget(m_next);
    nav->addStretch();

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(m_image, 0, Qt::AlignTop);
    top->addWidget(m_caption, 1, Qt::AlignVCenter);
    top->addWidget(close, 0, Qt::AlignTop);

    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(12, 8, 8, 8);
    body->setSpacing(6);
    body->addLayout(top);
    body->addWidget(m_text, 1);
    body->addWidget(m_navigation);

    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &QWidget::close);

    updateView();
    restartDisplayTime();
}

AlertWindow::~AlertWindow() = default;

void AlertWindow::addMessage(const AlertMessage &message)
{
    m_messages.append(message);
    // The new message is at the end, so its index is the size less one. This must follow the
    // append, since updateView reads the message at m_current.
    m_current = int(m_messages.size()) - 1;
    updateView();
    restartDisplayTime();
    emit currentChanged(m_current);
}

void AlertWindow::setCurrentIndex(int index)
{
    // showNext and showPrevious rely on this check at the ends: with three messages and index 2,
    // showNext asks for 3 and nothing happens. Unlike addMessage, changing the index does not
    // restart the display time.
    if (index < 0 || index >= messageCount() || index == m_current)
        return;
    m_current = index;
    updateView();
    emit currentChanged(m_current);
}

void AlertWindow::placeInCorner()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // QRect's right() and bottom() are the last pixels inside: for an area of 1920 by 1080 at the
    // origin they are 1919 and 1079, so a 300 by 150 window goes to 1611, 921. Without a screen
    // the window stays where it is.
    move(area.right() - width() - 8, area.bottom() - height() - 8);
}

void AlertWindow::enterEvent(QEnterEvent *event)
{
    // The remaining time is discarded; leaving starts the full display time again.
    m_displayTimer.stop();
    QWidget::enterEvent(event);
}

void AlertWindow::leaveEvent(QEvent *event)
{
    restartDisplayTime();
    QWidget::leaveEvent(event);
}

void AlertWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect with a one-pixel pen paints its right and bottom lines one pixel beyond the
    // rectangle, so it is shrunk to keep them inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AlertWindow::updateView()
{
    const AlertMessage &m = m_messages.at(m_current);
    m_caption->setText(m.caption);
    m_text->setText(m.text);
    QPixmap image;
    const ImageList *list = images();
    // Without a list, or with an index such as the default -1, the pixmap stays null and the image
    // label is hidden, which leaves its room to the caption.
    if (list && list->isValidIndex(m.imageIndex))
        image = list->pixmap(m.imageIndex);
    m_image->setPixmap(image);
    m_image->setVisible(!image.isNull());
    m_navigation->setVisible(messageCount() > 1);
    // With three messages and m_current 0 this reads "1 of 3", with Previous disabled and Next
    // enabled.
    m_position->setText(QStringLiteral("%1 of %2").arg(m_current + 1).arg(messageCount()));
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current < messageCount() - 1);
}

const ImageList *AlertWindow::images()
{
    // The pointer becomes null by itself when the list is destroyed, and the source is then asked
    // again. The answer is kept in this window's own copy of the options; it may still be null, so
    // callers check.
    if (!m_options.images && m_options.imageSource)
        m_options.images = m_options.imageSource();
    return m_options.images.data();
}

void AlertWindow::restartDisplayTime()
{
    // Starting a running timer begins its interval anew. With a display time of zero or less it is
    // not started, and the window stays until closed by other means.
    if (m_options.displayTimeMs > 0)
        m_displayTimer.start(m_options.displayTimeMs);
}

AlertWindowManager::AlertWindowManager(QObject *parent) : QObject(parent), m_options(defaultOptions())
{
}

AlertWindowManager::~AlertWindowManager()
{
    // A window closed by its display time has deleted itself already. Once the
    // application object is going, so is the window system: a widget can no
    // longer be destroyed then, and its start deleted the open windows.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return;
    // Entries of windows already deleted are null, and deleting null does nothing.
    for (const QPointer<AlertWindow> &w : std::as_const(m_windows))
        delete w.data();
    m_windows.clear();
}

QList<AlertWindow *> AlertWindowManager::windows() const
{
    QList<AlertWindow *> open;
    for (const QPointer<AlertWindow> &w : m_windows) {
        // A closed window is deleted only later, from the event loop, so it can still exist here;
        // the visibility test leaves it out.
        if (w && w->isVisible())
            open.append(w.data());
    }
    return open;
}

void AlertWindowManager::show(const QString &caption, const QString &text, int imageIndex)
{
    const AlertMessage message{caption, text, imageIndex};
    const QList<AlertWindow *> open = windows();
    if (!open.isEmpty()) {
        open.first()->addMessage(message);
        return;
    }
    // Drops the entries of windows deleted since the last call, so the list does not grow with
    // each alert.
    m_windows.removeAll(QPointer<AlertWindow>());
    // The window copies the options, so later changes through options() affect only windows
    // created afterwards.
    auto *window = new AlertWindow(m_options, message);
    m_windows.append(window);
    window->placeInCorner();
    window->show();
    // Emitted for a new window only; a message added to an open one is announced by that window's
    // currentChanged.
    emit windowShown(window);
}

} // namespace kv
