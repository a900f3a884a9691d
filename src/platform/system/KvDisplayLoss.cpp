#include "KvDisplayLoss.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace kv {

namespace {

#if QT_CONFIG(xcb)

xcb_connection_t *g_connection = nullptr; // the main thread's alone, as all below
std::function<bool()> g_leave;
bool g_ending = false;

void leaveWithoutDisplay()
{
    g_ending = true;
    qWarning("The display has gone: the program stores its work and ends");
    bool done = false;
    try {
        done = g_leave();
    } catch (...) {
    }
    // Not on into exit(): Qt's teardown would talk to the display that is
    // gone while its reader thread still runs. What the program keeps is
    // written by now.
    std::fflush(nullptr);
    std::_Exit(done ? 0 : 1);
}

// exit() destroys the objects of the calling thread's storage before it
// destroys any static object or calls any atexit function: on the main thread
// this runs in Qt's exit(1) with the program and Qt as the event loop left
// them. Qt's message before it may be dropped by the logging rules or a
// message handler, so the connection itself says whether the display has gone.
struct MainThreadEnd
{
    ~MainThreadEnd()
    {
        if (g_connection && g_leave && !g_ending && xcb_connection_has_error(g_connection) != 0)
            leaveWithoutDisplay();
    }
};

#endif

} // namespace

DisplayLoss::DisplayLoss(std::function<bool()> leave)
{
#if QT_CONFIG(xcb)
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    // Made on the first use; ends with the main thread.
    static thread_local MainThreadEnd end;
    g_connection = x11->connection();
    g_leave = std::move(leave);
    g_ending = false;
#else
    Q_UNUSED(leave);
#endif
}

DisplayLoss::~DisplayLoss()
{
#if QT_CONFIG(xcb)
    g_connection = nullptr;
    g_leave = nullptr;
#endif
}

} // namespace kv
