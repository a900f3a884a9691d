#include "KvWinMain.h"

#include "KvErrorBox.h"
#include "KvFormMain_Kilvora.h"
#include "core/DMSystem.h"
#include "core/KvDMSendMail.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvSettingsFile.h"
#include "platform/db/Connection.h"
#include "platform/system/KvDisplayLoss.h"
#include "platform/system/KvExitSignals.h"
#include "scalesettings/DMScaleSettingsAP.h"

#include <QFont>
#include <QFontDatabase>
#include <QScreen>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <QThread>

#include <exception>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace {

const QString kSegoeUi = QStringLiteral("Segoe UI");

// Events being delivered on the main thread, nested ones counted; only the
// main thread touches it.
int g_dispatchDepth = 0;

// What a person does: each starts an action of its own, also inside a dialog's loop.
bool IsOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::Close:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

DefaultFontChoice DefaultFontRule(const QStringList &families, int logicalDpi, int screenWidth)
{
    DefaultFontChoice choice;
    if (!families.contains(kSegoeUi, Qt::CaseInsensitive))
        return choice;
    choice.change = true;
    choice.family = kSegoeUi;
    if (logicalDpi == 96)
        choice.pointSize = screenWidth > 1919 ? 10 : 9;
    return choice;
}

TKvApplication::TKvApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TKvApplication::notify(QObject *receiver, QEvent *event)
{
    // One event handled from the loop is one action: the waits for another
    // program's lock that it meets take one busy time-out in all, so the
    // window is never frozen for longer.
    const bool mainThread = QThread::currentThread() == thread();
    std::optional<kvdb::WaitBudget> action;
    if (mainThread && (g_dispatchDepth == 0 || IsOperatorInput(event->type())))
        action.emplace();
    // The count is the main thread's alone: the status pages' threads, whose
    // events pass here too, neither read nor write it.
    struct Depth
    {
        bool counted;
        explicit Depth(bool c) : counted(c)
        {
            if (counted)
                ++g_dispatchDepth;
        }
        ~Depth()
        {
            if (counted)
                --g_dispatchDepth;
        }
    } depth(mainThread);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowExceptionBox(std::current_exception());
    }
    return false;
}

namespace {

void ApplyDefaultFont()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const DefaultFontChoice choice = DefaultFontRule(QFontDatabase::families(), qRound(screen->logicalDotsPerInch()),
                                                     screen->geometry().width());
    if (!choice.change)
        return;
    QFont font = QApplication::font();
    font.setFamily(choice.family);
    if (choice.pointSize > 0)
        font.setPointSize(choice.pointSize);
    QApplication::setFont(font);
    if (choice.pointSize > 0) {
        QFont message = QApplication::font("QMessageBox");
        message.setPointSize(choice.pointSize);
        QApplication::setFont(message, "QMessageBox");
    }
}

// Each status page may hold hundreds of clients; the desktop's soft limit
// on open files (often 1024) is meant for programs that serve nobody.
void RaiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

} // namespace

int WinMain(int argc, char *argv[])
{
    RaiseOpenFileLimit();
    std::unique_ptr<TKvApplication> app;
    try {
        app = std::make_unique<TKvApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("kilvora12"));
        QApplication::setApplicationDisplayName(QStringLiteral("Kilvora"));
        // The main window may hide to the tray while an alert window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        ApplyDefaultFont();

        // From here on an end signal leaves in order; before, it ends the program as ever.
        kv::ExitSignals exitSignals;

        auto images = std::make_unique<TMenuImages>();
        auto form = std::make_unique<TFormMainOld>();
        QObject::connect(form.get(), &TFormMainOld::Closed, app.get(), [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        QObject::connect(&exitSignals, &kv::ExitSignals::exitRequested, form.get(), &TFormMainOld::CloseWithoutAsking);
#if QT_CONFIG(sessionmanager)
        // The session manager's close of the windows that follows asks nothing.
        QObject::connect(app.get(), &QGuiApplication::commitDataRequest, form.get(),
                         [form = form.get()](QSessionManager &) { form->SessionEnding(); });
#endif
        // Once the window has closed, or in its place.
        const auto leave = [&] {
            // However the loop ended, what follows asks nobody and waits little.
            BeginLeaving();
            // A mail still on its way must not hold the program: it is cut off.
            TDMSendMail::AbortPendingSMTPSends();
            // The window takes its frames with it: engines close their ports, the
            // layout and "_ui.ini" files are written.
            form.reset();
            // The last open scale edits are stored.
            ReleaseScaleSettings();
            // The service object's alert windows use the image lists and need the
            // window system: it goes before both.
            FreeDMSystem();
            images.reset();
        };
        form->show();
        {
            // The display gone (the X server ended under the program): the
            // window leaves as on an end signal, but at once, since Qt ends the
            // process right after; it ends well only with every file written.
            kv::DisplayLoss displayLoss([&] {
                const int failedWrites = kv::failedSettingsFileWrites();
                try {
                    form->LeaveWithoutDisplay();
                    leave();
                } catch (...) {
                    qWarning("Leaving without the display: %s",
                             qUtf8Printable(ErrorText(std::current_exception())));
                    FreeDMSystem();
                    return false;
                }
                // What the way out left for the event loop that will not come:
                // refused edits, logged (nobody is asked any more).
                QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
                return kv::failedSettingsFileWrites() == failedWrites;
            });
            QApplication::exec();
        }
        leave();
        return 0;
    } catch (const kv::Exception &e) {
        if (app)
            ShowExceptionBox(e.message());
        else
            qCritical("%s", qUtf8Printable(e.message()));
    } catch (const std::exception &e) {
        if (app)
            ShowExceptionBox(QString::fromLocal8Bit(e.what()));
        else
            qCritical("%s", e.what());
    } catch (...) {
        if (app)
            ShowExceptionBox(QString());
    }
    if (app)
        FreeDMSystem();
    return 1;
}
