#include "KvDisplayLoss.h"

#include <QGuiApplication>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace kv {

namespace {

// Qt's X11 platform says this just before its exit(1), in both of its ways to
// find the connection broken: its own check and Xlib's I/O error handler. Both
// run on the main thread in the event loop's dispatch of window-system events,
// so that thread is between two events, as in any slot. Seeing the connection
// go by other means (its socket, say) would race with Qt's check, which runs
// after every pass of the event loop.
const QLatin1String kConnectionBroke("The X11 connection broke");

std::atomic<QtMessageHandler> g_previous = nullptr;
std::atomic<std::thread::id> g_mainThread;
std::function<bool()> g_leave; // the main thread's alone
bool g_ending = false;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
    else // only while the handler is being put in place
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtWarningMsg || std::this_thread::get_id() != g_mainThread.load() || g_ending || !g_leave ||
        !message.startsWith(kConnectionBroke) || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    g_ending = true;
    qWarning("The display has gone: the program stores its work and ends");
    bool done = false;
    try {
        done = g_leave();
    } catch (...) {
    }
    // Not exit(): Qt's teardown would talk to the display that is gone while
    // its reader thread still runs. What the program keeps is written by now.
    std::fflush(nullptr);
    std::_Exit(done ? 0 : 1);
}

} // namespace

DisplayLoss::DisplayLoss(std::function<bool()> leave)
{
    g_leave = std::move(leave);
    g_ending = false;
    g_mainThread.store(std::this_thread::get_id());
    g_previous.store(qInstallMessageHandler(&onMessage));
}

DisplayLoss::~DisplayLoss()
{
    qInstallMessageHandler(g_previous.load());
    g_mainThread.store(std::thread::id());
    g_leave = nullptr;
}

} // namespace kv
