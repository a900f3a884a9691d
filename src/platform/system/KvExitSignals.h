#pragma once

#include <QObject>

class QSocketNotifier;

namespace kv {

// The requests to end that reach a Linux program as signals: SIGTERM (what
// systemd and a logout send), SIGINT (Ctrl+C) and SIGHUP (a closed terminal).
// The handler notes the request (kv::noteExitRequested, which cuts waits for
// database locks short) and writes one byte into a pipe; the byte is read on
// the main thread and becomes exitRequested there. A second such signal after the
// first ends the process at once, as that signal would without a handler.
// SIGPIPE is ignored, so a gone terminal pipe cannot end the program while it
// writes its files. One instance per process; it restores the default
// handling when it goes.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void exitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kv
