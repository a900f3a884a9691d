#include "KvStatusServer.h"

#include "KvStatusServerWorker.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <mutex>

namespace kv {

namespace {

// One thread serves the status pages of every server in the process.
QThread *g_statusThread = nullptr;

// Runs when the application object goes. The thread object itself stays, so a
// server stopped later still sees that its thread has ended and cleans up
// on its own thread.
void stopStatusThread()
{
    if (!g_statusThread)
        return;
    g_statusThread->quit();
    g_statusThread->wait();
}

// The status thread, started if it is not running; nullptr, with `error`,
// when the system cannot make it (out of threads, processes or memory for its
// stack). It is tried again at the next call.
QThread *statusThread(QString *error)
{
    if (!g_statusThread) {
        g_statusThread = new QThread;
        g_statusThread->setObjectName(QStringLiteral("StatusServerThread"));
        qAddPostRoutine(stopStatusThread);
    }
    // Ended with the application: as before, a server then has no thread to serve on.
    if (g_statusThread->isRunning() || g_statusThread->isFinished())
        return g_statusThread;
    // The thread makes its event dispatcher, which takes descriptors of its
    // own, before it reports having started. A server is started only after
    // that, so a process that uses up its descriptors later cannot stop the
    // thread from being made, which would abort the program.
    const auto started = std::make_shared<QSemaphore>();
    const QMetaObject::Connection connection = QObject::connect(
        g_statusThread, &QThread::started, g_statusThread, [started] { started->release(); },
        Qt::DirectConnection);
    g_statusThread->start();
    // A thread that could not be made never reports; one that runs reports
    // before anything else, so the wait ends either way.
    bool running = g_statusThread->isRunning();
    while (running && !started->tryAcquire(1, 50))
        running = g_statusThread->isRunning();
    QObject::disconnect(connection);
    if (!running) {
        *error = QStringLiteral("Cannot start the status page's thread: the system refused a new thread");
        return nullptr;
    }
    return g_statusThread;
}

} // namespace

StatusServer::StatusServer(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<detail::StatusServerShared>())
{
}

StatusServer::~StatusServer()
{
    stop();
}

bool StatusServer::start(const QHostAddress &address, quint16 port)
{
    stop();
    m_errorString.clear();
    m_startError = StartError::None;
    QThread *thread = statusThread(&m_errorString);
    if (!thread) {
        m_startError = StartError::Thread;
        return false;
    }
    // Bind here so a failure is known at once; the listener then moves to the
    // status thread, where all its sockets are served.
    auto *worker = new detail::StatusServerWorker(m_shared, m_limits);
    if (!worker->listen(address, port)) {
        m_errorString = QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(worker->errorString());
        m_startError = StartError::Listen;
        delete worker;
        return false;
    }
    m_port = worker->serverPort();
    worker->moveToThread(thread);
    m_worker = worker;
    return true;
}

void StatusServer::stop()
{
    if (!m_worker)
        return;
    detail::StatusServerWorker *worker = m_worker;
    m_worker = nullptr;
    m_port = 0;
    QThread *thread = worker->thread();
    if (thread && thread->isRunning() && thread != QThread::currentThread()) {
        // The status thread never waits for this one and never blocks on a
        // socket, so this returns as soon as it has closed everything.
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    } else {
        delete worker;
    }
}

void StatusServer::publishSource(std::shared_ptr<const StatusPageSource> source)
{
    // Swap under the lock; the old snapshot dies outside it.
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->source.swap(source);
    }
}

int StatusServer::connectionCount() const
{
    return m_shared->connections.load();
}

qint64 StatusServer::pagesServed() const
{
    return m_shared->served.load();
}

qint64 StatusServer::connectionsDropped() const
{
    return m_shared->dropped.load();
}

qint64 StatusServer::connectionsEvicted() const
{
    return m_shared->evicted.load();
}

int StatusServer::connectionObjects() const
{
    return m_shared->objects.load();
}

int StatusServer::mostConnectionObjects() const
{
    return m_shared->mostObjects.load();
}

qint64 StatusServer::acceptAttempts() const
{
    return m_shared->acceptCalls.load();
}

} // namespace kv
