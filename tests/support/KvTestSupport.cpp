#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

void runEventsFor(int ms)
{
    waitFor([] { return false; }, ms);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

int runThisTestInAChild(const QMap<QString, QString> &env, const QStringList &args, QByteArray *out, int limitMs)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return -1;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    child.setProcessEnvironment(environment);
    // Kept rather than passed straight on, so a child that has to be killed
    // still shows what it wrote.
    child.setProcessChannelMode(out ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
    const QString name = QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()));
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--gtest_filter=") + name} + args);
    const bool ended = child.waitForFinished(limitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray written = child.readAllStandardOutput();
    if (out)
        *out = written;
    else
        std::fwrite(written.constData(), 1, std::size_t(written.size()), stdout);
    if (ended && child.exitStatus() == QProcess::NormalExit)
        return child.exitCode();
    const std::string how =
        ended ? "crashed" : "did not end within " + std::to_string(limitMs / 1000) + " s and was killed";
    ADD_FAILURE() << "The child run of " << name.toStdString() << ' ' << how << ". It had written:\n"
                  << written.toStdString();
    return -1;
}

namespace {

// Ports 20000-31999 sit below Linux's ephemeral range (32768 up). Each process
// starts at a place of its own (or where KVTEST_FIRST_PORT says).
constexpr int FirstPort = 20000;
constexpr int PortCount = 12000;

int firstOffset()
{
    bool set = false;
    const int first = qEnvironmentVariableIntValue("KVTEST_FIRST_PORT", &set);
    if (set && first >= FirstPort && first < FirstPort + PortCount)
        return first - FirstPort;
    return int((::getpid() * 97) % PortCount);
}

// Test programs run side by side (CTest starts a process per test), and a port
// handed out is often left unbound ("nobody listens here") or bound only later.
// So every process holds a write lock on the byte at offset `port` of one
// shared file for each port it hands out, and skips ports whose byte another
// process holds. The locks are the process's own (not inherited by a fork) and
// the kernel drops them when it ends, however it ends. Nothing else in the
// process opens the file, whose closing would drop them.
int portLockFile()
{
    static const int file = [] {
        const char *shared = "/tmp/kvtest-ports.lock";
        for (int tries = 0; tries < 3; ++tries) {
            // An existing file is opened without O_CREAT: a sticky /tmp refuses
            // O_CREAT on a file of another user (fs.protected_regular).
            int fd = ::open(shared, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0)
                return fd;
            if (errno != ENOENT)
                break;
            fd = ::open(shared, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                ::fchmod(fd, 0666); // every user's test programs share it, whatever the umask
                return fd;
            }
            if (errno != EEXIST)
                break;
        }
        // Not usable (another user's, made before the mode was set): one per user.
        const QByteArray own = "/tmp/kvtest-ports-" + QByteArray::number(::getuid()) + ".lock";
        return ::open(own.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }();
    return file;
}

// False when another process holds the port; true when it is now this
// process's (or no lock file could be had: then the bind check alone decides).
bool reserve(quint16 port)
{
    const int fd = portLockFile();
    if (fd < 0)
        return true;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 1;
    while (::fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno == EINTR)
            continue;
        return errno != EACCES && errno != EAGAIN;
    }
    return true;
}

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

// Free for both TCP and UDP, so a test may use it for either; reserved for
// this process until it ends, so no test program beside it gets it.
quint16 nextFreePort()
{
    static std::atomic<int> next{firstOffset()};
    for (int tries = 0; tries < PortCount; ++tries) {
        const auto port = quint16(FirstPort + next.fetch_add(1) % PortCount);
        if (reserve(port) && canBind(SOCK_STREAM, port) && canBind(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

} // namespace

quint16 freeTcpPort() { return nextFreePort(); }
quint16 freeUdpPort() { return nextFreePort(); }

namespace {

// This process's UDP sockets on local port `port` (IPv4 or IPv6): each one's
// descriptor and the datagrams the system dropped for want of room in its
// receive queue. The socket is told by its inode among this process's
// descriptors: another program may have the same port on another address.
struct OwnUdpSocket
{
    int fd;
    quint64 drops;
};

std::vector<OwnUdpSocket> ownUdpSockets(quint16 port)
{
    std::map<std::string, int> own; // inode -> descriptor
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (const dirent *fd = ::readdir(fds)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            const std::string text(target, n > 0 ? std::size_t(n) : 0);
            if (text.size() > 9 && text.rfind("socket:[", 0) == 0 && text.back() == ']')
                own.emplace(text.substr(8, text.size() - 9), std::atoi(fd->d_name));
        }
        ::closedir(fds);
    }
    std::vector<OwnUdpSocket> sockets;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line)) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
            std::istringstream fields(line);
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
            const auto inode = f.size() >= 13 ? own.find(f[9]) : own.end();
            if (inode == own.end())
                continue;
            const std::size_t colon = f[1].rfind(':');
            if (colon == std::string::npos || std::stoul(f[1].substr(colon + 1), nullptr, 16) != port)
                continue;
            sockets.push_back({inode->second, std::stoull(f[12])});
        }
    }
    return sockets;
}

} // namespace

std::optional<quint64> udpReceiveDrops(quint16 port)
{
    std::optional<quint64> drops;
    for (const OwnUdpSocket &socket : ownUdpSockets(port))
        drops = drops.value_or(0) + socket.drops;
    return drops;
}

std::optional<int> udpQueuedDatagrams(quint16 port)
{
    const std::vector<OwnUdpSocket> sockets = ownUdpSockets(port);
    if (sockets.size() != 1)
        return std::nullopt;
    // With a peek offset set, each peek moves on past the datagram it saw, so
    // the queue is walked without taking anything off it; then peeking goes
    // back to the first datagram as the reader expects.
    const int fd = sockets.front().fd;
    int offset = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) != 0)
        return std::nullopt;
    std::vector<char> buffer(65536);
    int count = 0;
    while (::recv(fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT) > 0)
        ++count;
    offset = -1;
    ::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset);
    return count;
}

} // namespace kvtest
