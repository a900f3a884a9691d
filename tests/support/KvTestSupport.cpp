#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace kvtest {

QString sourceDir() { return QStringLiteral(KV_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(KV_BINARY_DIR); }

QString fixturePath(const QString &relative)
{
    return QDir(sourceDir()).filePath(QStringLiteral("tests/fixtures/") + relative);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {

// Ports 20000-31999 sit below Linux's ephemeral range (32768 up). Each process
// starts at a place of its own, so test programs run side by side rarely meet.
constexpr int FirstPort = 20000;
constexpr int PortCount = 12000;

bool canBind(int type, quint16 port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY); // the status page listens on every address
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Free for both TCP and UDP, so a test may use it for either.
quint16 nextFreePort()
{
    static std::atomic<int> next{int((::getpid() * 97) % PortCount)};
    for (int tries = 0; tries < PortCount; ++tries) {
        const auto port = quint16(FirstPort + next.fetch_add(1) % PortCount);
        if (canBind(SOCK_STREAM, port) && canBind(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

} // namespace

quint16 freeTcpPort() { return nextFreePort(); }
quint16 freeUdpPort() { return nextFreePort(); }

} // namespace kvtest
