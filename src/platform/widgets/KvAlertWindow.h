#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kv {

class ImageList;

struct AlertMessage
{
    QString caption;
    QString text;
    int imageIndex = -1;
};

struct AlertWindowOptions
{
    int displayTimeMs = 2000;
    QSize windowSize{300, 150};
    // Message images, by index. Watched, not owned: the lists can go and be
    // made anew while the manager and its windows live on.
    QPointer<const ImageList> images;
    // Asked for the images when a window opens or redraws and `images` is
    // null (never set, or gone), so every way of showing an alert finds the
    // list that lives now.
    std::function<const ImageList *()> imageSource;
    QFont captionFont;
    QFont textFont;
    QFont navigationFont;
};

// A small non-modal window in the corner of the screen that shows a list of
// messages, one at a time, and closes itself after the display time. While
// the pointer rests on it, it stays.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AlertWindow(const AlertWindowOptions &options, const AlertMessage &first);
    ~AlertWindow() override;

    int messageCount() const { return int(m_messages.size()); }
    const AlertMessage &message(int index) const { return m_messages.at(index); }
    int currentIndex() const { return m_current; }

    // Appends a message, makes it the current one and gives the window its
    // display time anew.
    void addMessage(const AlertMessage &message);
    void setCurrentIndex(int index);
    void showNext() { setCurrentIndex(m_current + 1); }
    void showPrevious() { setCurrentIndex(m_current - 1); }

    // Moves the window to the bottom-right corner of the available screen area.
    void placeInCorner();

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateView();
    void restartDisplayTime();
    const ImageList *images();

    AlertWindowOptions m_options;
    QList<AlertMessage> m_messages;
    int m_current = 0;
    QTimer m_displayTimer;
    QLabel *m_image = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_text = nullptr;
    QWidget *m_navigation = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_position = nullptr;
};

// Shows alerts: the first in a new window, every further one, while a window
// is open, as one more message of the first open window. Showing never waits
// and never runs the event loop, so it is safe inside any handler.
class AlertWindowManager : public QObject
{
    Q_OBJECT
public:
    explicit AlertWindowManager(QObject *parent = nullptr);
    ~AlertWindowManager() override;

    AlertWindowOptions &options() { return m_options; }
    const AlertWindowOptions &options() const { return m_options; }

    void show(const QString &caption, const QString &text, int imageIndex);

    // The windows that are open, oldest first.
    QList<AlertWindow *> windows() const;
    int windowCount() const { return int(windows().size()); }

Q_SIGNALS:
    void windowShown(kv::AlertWindow *window);

private:
    AlertWindowOptions m_options;
    QList<QPointer<AlertWindow>> m_windows;
};

} // namespace kv
