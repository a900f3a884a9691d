#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QSettings;
class QSystemTrayIcon;
class QTabBar;
class QToolButton;
class TFrameDisplay;

namespace kv {
class SystemActions;
class ViewWindowController;
} // namespace kv

// Where a restored window goes: its own bounds when they lie on one of the
// screens, otherwise the same size (shrunk to fit) moved onto the screen it
// overlaps most, or the first screen.
QRect KeepOnVisibleScreen(const QRect &bounds, const QList<QRect> &screens);

// The size and place of the window at first start: centred, half the work
// area but at least large enough to show four scales one under the other at a
// readable size, and never larger than the work area.
QRect DefaultWindowBounds(const QRect &workArea);

// The program leaves from here on: nobody is asked any more (a prompt is
// logged), and every wait for a database that another program holds ends
// within one busy time-out of this call, however many reads and writes the
// way out makes. Later calls keep the first deadline.
void BeginLeaving();

// The main window: a "Display" and a "Settings" tab at the bottom, one tab
// frame at a time, the tray icon, the exit question and the window's placement
// in "FormMainOld_ui.ini" in the documents folder.
class TFormMainOld : public QWidget
{
    Q_OBJECT
public:
    explicit TFormMainOld(QWidget *owner = nullptr);
    ~TFormMainOld() override;

    // The current tab frame: null, the display frame or the settings frame.
    QWidget *CurrentFrame() const { return m_currentFrame; }
    TFrameDisplay *DisplayFrame() const;
    int TabIndex() const { return m_tabIndex; }
    // Selects a tab; a change deletes the other tab's frame and builds this one's.
    void SetTabIndex(int index);

    QString UiFile() const { return m_uiFile; }

    // Leaves as after "Yes" to the exit question, without asking: open dialogs
    // and message boxes close first, then the window (the end signals).
    void CloseWithoutAsking();
    // The window system has gone: the same way out as CloseWithoutAsking, at
    // once, with no event loop to come and no window to close or paint. Open
    // dialogs stay where they are; nothing returns to them.
    void LeaveWithoutDisplay();
    // The desktop session ends: the close that follows asks nothing.
    void SessionEnding() { m_exitConfirmed = true; }

    // The tray: hide on minimise (where a tray exists), back on a double click.
    void ApplicationEvents1Minimize();
    void TrayIcon1DblClick();

    QTabBar *cxTabControl1 = nullptr;
    QWidget *Panel1 = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QToolButton *ButtonViewMenu = nullptr; // the tab bar's menu: Stay on Top, Full Screen
    QMenu *PopupMenuView = nullptr;
    QMenu *PopupMenuTray = nullptr;

signals:
    // The person confirmed the exit and the window closed.
    void Closed();

protected:
    // Whether minimising hides the window to a system tray.
    virtual bool HasSystemTray() const;

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateComponents();
    void RestoreProperties();
    void StoreProperties();
    void FormShow();
    bool FormCloseQuery();
    void cxTabControl1Change();
    void ForwardWindowPos(int message);
    QWidget *CreateSettingsFrame();
    // Moves a window whose frame (title bar included) lies partly off every
    // screen back onto one; false while the window manager has not framed it.
    bool KeepFrameOnScreen();
    kv::ViewWindowController *ViewController() const;

    QString m_uiFile;
    QPointer<QWidget> m_currentFrame;
    int m_tabIndex = -1;
    bool m_minimizedToTray = false;
    bool m_exitConfirmed = false;
    QPointer<kv::SystemActions> m_systemActions;
    bool m_shown = false;
    bool m_frameCheckPending = false;
};

extern TFormMainOld *FormMainOld;
