/*
 * Holds the state, last error and output budget common to the transports, which report changes
 * through setState() and ask admitOutput() before queueing bytes.
 */
#include "KvPortLink.h"

namespace kv {

PortLink::PortLink(QObject *parent) : QObject(parent) {}

PortLink::~PortLink() = default;

void PortLink::setState(State state)
{
    if (state == m_state)
        return;
    const State previous = m_state;
    // Stored before the signals, so a slot sees the new state; Opening to Closed emits nothing.
    m_state = state;
    if (state == State::Open)
        Q_EMIT opened();
    else if (previous == State::Open)
        Q_EMIT closed();
}

void PortLink::reportError(Error error, const QString &message)
{
    setError(error, message);
    Q_EMIT errorOccurred(error, message);
}

void PortLink::setError(Error error, const QString &message)
{
    m_error = error;
    m_errorString = message;
}

void PortLink::clearError()
{
    m_error = Error::NoError;
    m_errorString.clear();
}

bool PortLink::admitOutput(qint64 size)
{
    // With limit 100, 80 pending and 30 new make 110, so pending bytes are discarded first.
    if (m_outputLimit <= 0 || bytesToWrite() + size <= m_outputLimit)
        return true;
    const qint64 pending = bytesToWrite();
    if (discardPendingOutput()) {
        m_droppedOutput += pending - bytesToWrite();
        if (bytesToWrite() + size <= m_outputLimit)
            return true;
    }
    // A single write above the limit ends here even when nothing is pending.
    m_droppedOutput += size;
    return false;
}

} // namespace kv
