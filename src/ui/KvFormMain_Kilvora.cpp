#include "KvFormMain_Kilvora.h"

#include "KvFrameDisplay.h"
#include "KvFrameSettings.h"
#include "KvWindowMessages.h"
#include "KvErrorBox.h"
#include "core/AppFolders.h"
#include "core/DMSystem.h"
#include "core/KvDMSendMail.h"
#include "core/KvSystemActions.h"
#include "core/KvWindowState.h"
#include "core/TImageLists.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvSettingsFile.h"
#include "platform/db/Connection.h"
#include "platform/widgets/KvAlertWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>

TFormMainOld *FormMainOld = nullptr;

namespace {

const QString kStoreGroup = QStringLiteral("FormMainOld");
const QString kFsNormal = QStringLiteral("fsNormal");
const QString kFsStayOnTop = QStringLiteral("fsStayOnTop");
const QString kWsNormal = QStringLiteral("wsNormal");
const QString kWsMinimized = QStringLiteral("wsMinimized");
const QString kWsMaximized = QStringLiteral("wsMaximized");

const QString kTrayAlertText =
    QStringLiteral("Kilvora has been minimized to the system tray. To show Kilvora, double-click the tray icon.");

QList<QRect> AvailableScreens()
{
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen *s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            screens.append(s->availableGeometry());
    return screens;
}

} // namespace

void BeginLeaving()
{
    kv::setLeaving(true);
    if (kvdb::waitDeadline().isForever())
        kvdb::setWaitDeadline(QDeadlineTimer(kvdb::defaultBusyTimeoutMs()));
}

QRect KeepOnVisibleScreen(const QRect &bounds, const QList<QRect> &screens)
{
    if (screens.isEmpty() || !bounds.isValid())
        return bounds;
    for (const QRect &s : screens)
        if (s.contains(bounds))
            return bounds;
    QRect target = screens.first();
    qint64 best = 0;
    for (const QRect &s : screens) {
        const QRect common = s.intersected(bounds);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > best) {
            best = area;
            target = s;
        }
    }
    QRect result(bounds.topLeft(), bounds.size().boundedTo(target.size()));
    result.moveLeft(std::clamp(result.left(), target.left(), target.right() - result.width() + 1));
    result.moveTop(std::clamp(result.top(), target.top(), target.bottom() - result.height() + 1));
    return result;
}

QRect DefaultWindowBounds(const QRect &workArea)
{
    // Half the work area is too small for four gauges on a common screen.
    constexpr QSize kLeast(1024, 820);
    const QSize size =
        QSize(workArea.width() / 2, workArea.height() / 2).expandedTo(kLeast).boundedTo(workArea.size());
    QRect bounds(QPoint(0, 0), size);
    bounds.moveCenter(workArea.center());
    return bounds;
}

TFormMainOld::TFormMainOld(QWidget *owner) : QWidget(owner, Qt::Window)
{
    FormMainOld = this;
    setObjectName(QStringLiteral("FormMainOld"));
    setWindowTitle(QStringLiteral("Kilvora"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kilvora.svg")));
    // The designed font where the desktop has it; elsewhere the desktop's own.
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI")))
        setFont(QFont(QStringLiteral("Segoe UI"), 9));
    resize(1000, 700);
    CreateComponents();

    // 2.-3. The placement file in the documents folder (the system services start here).
    GetDMSystem();
    m_uiFile = GetAppDocumentsFolder() + QStringLiteral("/") + objectName() + QStringLiteral("_ui.ini");
    if (QFileInfo::exists(m_uiFile)) {
        RestoreProperties();
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        setGeometry(DefaultWindowBounds(screen->availableGeometry()));
    }

    // 7. At 96 pixels per inch the tabs take the application's default font.
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && qRound(screen->logicalDotsPerInch()) == 96)
        cxTabControl1->setFont(QApplication::font());

    // 5. Stay on Top and Full Screen, in the tab bar's menu and the tray's menu.
    TDMSystem *system = GetDMSystem();
    system->setMainWindow(this);
    m_systemActions = system->SystemActions();
    for (QAction *action : {system->ActionViewStayOnTop, system->ActionViewFullScreen}) {
        PopupMenuView->addAction(action);
        PopupMenuTray->addAction(action);
        addAction(action); // its shortcut (F11) works in this window
    }
    // Start as the check mark says: a run left in full screen comes back in
    // full screen, and the restored bounds are what leaving it returns to.
    if (system->ActionViewFullScreen->isChecked())
        if (kv::ViewWindowController *view = ViewController())
            view->enterFullScreen();
}

TFormMainOld::~TFormMainOld()
{
    StoreProperties();
    delete m_currentFrame;
    if (FormMainOld == this)
        FormMainOld = nullptr;
}

void TFormMainOld::CreateComponents()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    main->addWidget(Panel1, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 0, 2, 2);
    cxTabControl1 = new QTabBar(this);
    cxTabControl1->setObjectName(QStringLiteral("cxTabControl1"));
    cxTabControl1->setShape(QTabBar::RoundedSouth);
    cxTabControl1->setDrawBase(false);
    cxTabControl1->setExpanding(false);
    cxTabControl1->setMinimumHeight(25);
    cxTabControl1->addTab(QStringLiteral("Display"));
    cxTabControl1->addTab(QStringLiteral("Settings"));
    // The bar is filled with the two tabs; no tab counts as chosen until the
    // window is shown, so the first choice always builds its frame.
    m_tabIndex = -1;
    connect(cxTabControl1, &QTabBar::currentChanged, this, &TFormMainOld::SetTabIndex);
    bottom->addWidget(cxTabControl1);
    bottom->addStretch(1);

    PopupMenuView = new QMenu(this);
    PopupMenuView->setObjectName(QStringLiteral("PopupMenuView"));
    ButtonViewMenu = new QToolButton(this);
    ButtonViewMenu->setObjectName(QStringLiteral("ButtonViewMenu"));
    ButtonViewMenu->setText(QStringLiteral("View"));
    ButtonViewMenu->setToolTip(QStringLiteral("View"));
    ButtonViewMenu->setPopupMode(QToolButton::InstantPopup);
    ButtonViewMenu->setAutoRaise(true);
    ButtonViewMenu->setMenu(PopupMenuView);
    bottom->addWidget(ButtonViewMenu);
    main->addLayout(bottom);

    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Kilvora"));
    TrayIcon1->setContextMenu(PopupMenuTray);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Some trays report only a plain click; the window must come back either way.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            TrayIcon1DblClick();
    });
}

TFrameDisplay *TFormMainOld::DisplayFrame() const { return qobject_cast<TFrameDisplay *>(m_currentFrame.data()); }

void TFormMainOld::RestoreProperties()
{
    QSettings store(m_uiFile, QSettings::IniFormat);
    store.beginGroup(kStoreGroup);
    const auto number = [&store](const char *key, int current) {
        bool ok = false;
        const int value = store.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
        return ok ? value : current;
    };
    // The style first: changing a window flag puts the window back where its
    // position then says, and that position counts the frame in.
    setWindowFlag(Qt::WindowStaysOnTopHint,
                  store.value(QStringLiteral("FormStyle")).toString() == kFsStayOnTop);
    const QRect designed = geometry();
    QRect bounds(number("Left", designed.left()), number("Top", designed.top()), number("Width", designed.width()),
                 number("Height", designed.height()));
    if (bounds.width() < 100 || bounds.height() < 100)
        bounds.setSize(designed.size());
    setGeometry(KeepOnVisibleScreen(bounds, AvailableScreens()));

    // Never back as a minimised window: with no tray it could not be reached.
    if (store.value(QStringLiteral("WindowState")).toString() == kWsMaximized)
        setWindowState(Qt::WindowMaximized);
    else
        setWindowState(Qt::WindowNoState);
}

void TFormMainOld::StoreProperties()
{
    if (m_uiFile.isEmpty())
        return;
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    QRect bounds = normal || normalGeometry().isEmpty() ? geometry() : normalGeometry();
    QString state = kWsNormal;
    if (windowState() & Qt::WindowMinimized)
        state = kWsMinimized;
    else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        state = kWsMaximized;
    // In full screen: the window that leaving it returns to. The full-screen
    // switch itself lives in the system settings and is entered again at start.
    if (const kv::ViewWindowController *view = ViewController(); view && view->isFullScreenEntered()) {
        if (view->FullScreenRestoreClientBounds())
            bounds = *view->FullScreenRestoreClientBounds();
        state =
            view->FullScreenRestoreWindowState() == kv::WindowShowState::Maximized ? kWsMaximized : kWsNormal;
    }

    kv::IniSettings store;
    store.beginGroup(kStoreGroup);
    store.setValue(QStringLiteral("FormStyle"),
                   (windowFlags() & Qt::WindowStaysOnTopHint) ? kFsStayOnTop : kFsNormal);
    store.setValue(QStringLiteral("Height"), bounds.height());
    store.setValue(QStringLiteral("Left"), bounds.left());
    store.setValue(QStringLiteral("Top"), bounds.top());
    store.setValue(QStringLiteral("Width"), bounds.width());
    store.setValue(QStringLiteral("WindowState"), state);
    store.endGroup();
    kv::writeIniFile(m_uiFile, store); // a failure is logged and keeps the old file
}

void TFormMainOld::SetTabIndex(int index)
{
    if (index == m_tabIndex)
        return;
    // Leaving the settings deletes its page: a value it cannot store is
    // corrected or discarded first (not on the way out without asking).
    auto *settings = qobject_cast<TFrameSettings *>(m_currentFrame.data());
    if (settings && index != 1 && !m_exitConfirmed) {
        // The bar goes on showing the Settings tab while the page is asked whether it may go.
        if (cxTabControl1->currentIndex() != m_tabIndex) {
            const QSignalBlocker block(cxTabControl1);
            cxTabControl1->setCurrentIndex(m_tabIndex);
        }
        if (!settings->ConfirmLeavePage())
            return;
    }
    m_tabIndex = index;
    if (index >= 0 && cxTabControl1->currentIndex() != index) {
        const QSignalBlocker block(cxTabControl1);
        cxTabControl1->setCurrentIndex(index);
    }
    cxTabControl1Change();
}

void TFormMainOld::cxTabControl1Change()
{
    if (m_tabIndex == 1) {
        if (DisplayFrame()) {
            delete m_currentFrame; // its engines close their ports
            m_currentFrame = nullptr;
        }
        m_currentFrame = CreateSettingsFrame();
    } else if (m_tabIndex == 0) {
        if (m_currentFrame && !DisplayFrame()) {
            delete m_currentFrame;
            m_currentFrame = nullptr;
        }
        auto *display = new TFrameDisplay(Panel1);
        m_currentFrame = display;
        Panel1->layout()->addWidget(display);
        display->ActionLayoutReset->trigger();
    }
    if (m_currentFrame) {
        if (m_currentFrame->parentWidget() != Panel1)
            m_currentFrame->setParent(Panel1);
        if (Panel1->layout()->indexOf(m_currentFrame) < 0)
            Panel1->layout()->addWidget(m_currentFrame);
        m_currentFrame->show();
    }
}

QWidget *TFormMainOld::CreateSettingsFrame()
{
    auto *settings = new TFrameSettings(Panel1);
    // Pages of features this program does not offer.
    for (const char *name : {"dxNavBar1ItemGeneralPrivacy", "dxNavBar1GroupWeigh", "dxNavBar1GroupDataSource",
                             "dxNavBar1ItemRemoteControl", "dxNavBar1ItemSeaIODevices", "dxNavBar1ItemSeaMAXDevices",
                             "dxNavBar1ItemCardReader", "dxNavBar1ItemSignaturePad"})
        settings->HideNavItem(QLatin1String(name));
    return settings;
}

bool TFormMainOld::HasSystemTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TFormMainOld::FormShow() { SetTabIndex(0); }

void TFormMainOld::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing is the form's showing: a changed window flag
    // (stay on top, full screen) shows the window again, and that must not
    // leave the Settings tab nor rebuild the display. The tray's return shows
    // the form itself.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        m_frameCheckPending = true;
        FormShow();
        // A window manager frames the window a moment after it is shown, and
        // not every desktop tells the window so.
        auto *poll = new QTimer(this);
        poll->setInterval(100);
        connect(poll, &QTimer::timeout, this, [this, poll, tries = 0]() mutable {
            if (!m_frameCheckPending || KeepFrameOnScreen() || ++tries >= 30) {
                m_frameCheckPending = false;
                poll->deleteLater();
            }
        });
        poll->start();
    }
    if (m_frameCheckPending)
        KeepFrameOnScreen();
}

bool TFormMainOld::KeepFrameOnScreen()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized) ||
        windowFlags().testFlag(Qt::FramelessWindowHint))
        return false;
    // The window system's own word on the frame: the widget's copy may still
    // hold the frame of before the window manager took the window.
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (margins.isNull())
        return false; // not framed yet
    m_frameCheckPending = false;
    const QRect client = geometry();
    const QRect frame = client.marginsAdded(margins);
    const QRect kept = KeepOnVisibleScreen(frame, AvailableScreens());
    if (kept != frame)
        setGeometry(kept.marginsRemoved(margins));
    return true;
}

kv::ViewWindowController *TFormMainOld::ViewController() const
{
    return m_systemActions ? &m_systemActions->view() : nullptr;
}

bool TFormMainOld::FormCloseQuery()
{
    if (!m_exitConfirmed) {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Confirmation;
        request.caption = QStringLiteral("Confirm");
        request.text = QStringLiteral("Are you sure you want to exit?");
        request.buttons = {kv::PromptButton::Yes, kv::PromptButton::No};
        if (kv::prompt(request, this) != kv::PromptButton::Yes)
            return false;
        if (auto *settings = qobject_cast<TFrameSettings *>(m_currentFrame.data()); settings && !settings->ConfirmLeavePage())
            return false;
        // A mail on its way: wait for it, or abort it.
        if (!TDMSendMail::ConfirmLeavingWhileSending(this, this, [this] { CloseWithoutAsking(); }))
            return false;
    }
    BeginLeaving();
    // The way out builds the display frame as every return to the tab does;
    // what it cannot read is logged, and the window closes all the same.
    try {
        SetTabIndex(0);
    } catch (...) {
        qWarning("Leaving: the display was not built: %s", qUtf8Printable(ErrorText(std::current_exception())));
    }
    return true;
}

void TFormMainOld::CloseWithoutAsking()
{
    m_exitConfirmed = true;
    // Their event loops must unwind before the window closes.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isModal() && w->isVisible())
            w->close();
    QTimer::singleShot(0, this, &QWidget::close);
}

void TFormMainOld::LeaveWithoutDisplay()
{
    m_exitConfirmed = true;
    // An open dialog's event loop never returns now, so a dialog made on the
    // stack must not be deleted with the window or page it belongs to.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isModal() && w->isVisible() && w->parentWidget())
            w->setParent(nullptr, w->windowFlags());
    // What the close event would do: stores the pending edits.
    FormCloseQuery();
}

void TFormMainOld::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    TrayIcon1->hide();
    emit Closed();
}

void TFormMainOld::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    ForwardWindowPos(kv::WM_WINDOWPOSCHANGED);
    if (isMinimized() && isVisible() && !m_minimizedToTray && HasSystemTray())
        // Not while the state change is still being delivered.
        QTimer::singleShot(0, this, &TFormMainOld::ApplicationEvents1Minimize);
}

void TFormMainOld::ApplicationEvents1Minimize()
{
    if (m_minimizedToTray)
        return;
    m_minimizedToTray = true;
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->show();
    int image = -1;
    if (MenuImages)
        image = MainMenuImage::Information;
    GetDMSystem()->dxAlertWindowManager1->show(QStringLiteral("Info"), kTrayAlertText, image);
}

void TFormMainOld::TrayIcon1DblClick()
{
    m_minimizedToTray = false;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    FormShow(); // the form is shown again: back on the Display tab
    TrayIcon1->hide();
    raise();
    activateWindow();
}

void TFormMainOld::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_frameCheckPending)
        KeepFrameOnScreen();
    ForwardWindowPos(kv::WM_MOVE);
}

void TFormMainOld::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_frameCheckPending)
        KeepFrameOnScreen();
    ForwardWindowPos(kv::WM_SIZE);
}

void TFormMainOld::ForwardWindowPos(int message)
{
    if (qobject_cast<TFrameSettings *>(m_currentFrame.data()))
        QCoreApplication::postEvent(m_currentFrame, new kv::WindowPosEvent(message));
}
