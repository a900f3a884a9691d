/*
 * Carries a signal from its handler to the Qt event loop through a non-blocking pipe. The handler
 * can reach only file-level state, so the pipe and the first signal's number live there, and an
 * open pipe also marks that an instance is active.
 */
#include "KvExitSignals.h"

#include "platform/base/KvExitRequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

// Only async-signal-safe calls here.
extern "C" void onExitSignal(int signalNumber)
{
    if (g_received != 0) {
        // Asked twice: no more waiting for the orderly end.
        std::signal(signalNumber, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action takes effect on
        // return.
        std::raise(signalNumber);
        return;
    }
    g_received = signalNumber;
    const int savedErrno = errno;
    // A wait for a lock that runs now ends soon, not when the loop reads the pipe.
    kv::noteExitRequested();
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ExitSignals::ExitSignals(QObject *parent) : QObject(parent)
{
    // An open pipe belongs to another instance; m_notifier then stays null, and the destructor
    // leaves that instance's pipe and handlers alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("The end signals are not watched: %s", g_pipe[0] >= 0 ? "watched already" : std::strerror(errno));
        return;
    }
    g_received = 0;
    kv::clearExitRequest();
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readSignal);

    // Installed last, so the handler finds the pipe open and the state reset.
    struct sigaction action = {};
    action.sa_handler = &onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kExitSignals)
        ::sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

ExitSignals::~ExitSignals()
{
    if (!m_notifier)
        return;
    // Reverse order: handlers go before the pipe they write to, and the notifier before the
    // descriptor it watches.
    for (const int s : kExitSignals)
        std::signal(s, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ExitSignals::readSignal()
{
    char byte = 0;
    // Drains the pipe; being non-blocking, it ends the loop when empty.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit exitRequested(int(static_cast<unsigned char>(byte)));
}

} // namespace kv
