// Requests per second and latency of the status page on loopback, while
// packets are published, without and with a crowd of clients that never
// finish their requests (idle, or sending a byte a second). Every page
// should come well within a second however large the crowd.
// Then a flood of clients that connect, never send, and reconnect whenever the
// server closes them: connections made per second at 1k and at 100k made
// (the cost of one must not grow with those before it), and how long the
// page takes once the flood stops.
// Prints figures; asserts nothing. Usage: kv_bench_status_page [seconds] [clients]
// `kv_bench_status_page --serve [port]` only serves the page, for trying clients by hand.
// `kv_bench_status_page --flood [connections]` runs only the flood.

#include "platform/net/KvStatusServer.h"
#include "scale/StatusPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// From 127.0.0.1, or from 127.0.0.<source> when given.
int connectTo(quint16 port, int source = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source > 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + uint32_t(source - 1));
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request: connect, send, read to the server's close. Size read, or -1.
long fetchOnce(quint16 port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    static const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    long total = 0;
    char buffer[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            total = -1;
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

struct Result
{
    double requestsPerSecond = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    long errors = 0;
    long pageBytes = 0;
};

Result runLoad(quint16 port, int clients, double seconds)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<long> errors{0};
    std::atomic<long> pageBytes{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                const long n = fetchOnce(port);
                const auto t1 = Clock::now();
                if (n <= 0) {
                    ++errors;
                    continue;
                }
                pageBytes = n;
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    for (auto &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.errors = errors;
    r.pageBytes = pageBytes;
    if (!all.empty()) {
        r.requestsPerSecond = double(all.size()) / elapsed;
        r.p50Ms = all[all.size() / 2];
        r.p99Ms = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
        r.maxMs = all.back();
    }
    return r;
}

// A crowd of connections that never finish a request: `idle` ones send a
// request line and then nothing, `trickling` ones send a byte a second. They
// come from eight addresses (127.0.0.2 to .9), so that together they pass
// both the bound per address and the server's cap. A connection the server
// closes stays closed, as a crowd of stuck clients would.
class Crowd
{
public:
    Crowd(quint16 port, int idle, int trickling)
    {
        for (int i = 0; i < idle + trickling; ++i) {
            const int fd = connectTo(port, 2 + i % 8);
            if (fd < 0) {
                ++m_failed;
                continue;
            }
            if (i < idle)
                ::send(fd, "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL);
            m_fds.push_back(fd);
            m_trickles.push_back(i >= idle);
        }
        m_thread = std::thread([this] { keep(); });
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    long failed() const { return m_failed; }
    long closedByServer() const { return m_closed; }

private:
    void keep()
    {
        auto nextTrickle = Clock::now();
        while (!m_stop) {
            if (Clock::now() >= nextTrickle) {
                for (size_t i = 0; i < m_fds.size(); ++i)
                    if (m_trickles[i] && m_fds[i] >= 0)
                        ::send(m_fds[i], "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                nextTrickle += std::chrono::seconds(1);
            }
            std::vector<pollfd> polls;
            for (int fd : m_fds)
                polls.push_back({fd, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < polls.size(); ++i) {
                if (m_fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(m_fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) {
                    ::close(m_fds[i]);
                    m_fds[i] = -1;
                    ++m_closed;
                }
            }
        }
    }

    std::vector<int> m_fds;
    std::vector<bool> m_trickles;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_closed{0};
    long m_failed = 0;
};

// Resident and peak resident size, from /proc.
std::string memoryFigures()
{
    std::string out;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
            out += line.simplified().toStdString() + "  ";
    return out;
}

// Threads that each keep `perThread` idle connections open from 127.0.0.2 to
// .9 and open a new one whenever the server closes one, until `total`
// connections have been made. Records when every thousandth was made.
class Flood
{
public:
    Flood(quint16 port, int threads, int perThread, long total) : m_port(port), m_total(total)
    {
        m_marks.resize(size_t(total / 1000) + 1);
        m_marks[0] = Clock::now();
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t, perThread] { run(t, perThread); });
    }
    ~Flood()
    {
        for (auto &t : m_threads)
            t.join();
    }
    void wait()
    {
        for (auto &t : m_threads)
            t.join();
        m_threads.clear();
    }
    // Connections per second: the median over the thousands made from `from` to `to`.
    double rate(long from, long to) const
    {
        std::vector<double> rates;
        for (size_t i = size_t(from / 1000) + 1; i <= size_t(to / 1000) && i < m_marks.size(); ++i) {
            const double ms = std::chrono::duration<double, std::milli>(m_marks[i] - m_marks[i - 1]).count();
            if (ms > 0)
                rates.push_back(1000.0 * 1000.0 / ms);
        }
        if (rates.empty())
            return 0;
        std::nth_element(rates.begin(), rates.begin() + long(rates.size() / 2), rates.end());
        return rates[rates.size() / 2];
    }
    long failed() const { return m_failed; }

private:
    void made()
    {
        const long n = ++m_made;
        if (n % 1000 == 0 && size_t(n / 1000) < m_marks.size())
            m_marks[size_t(n / 1000)] = Clock::now();
    }
    // Starts a connection without waiting for it: a client whose SYN the
    // full backlog dropped waits for its retry alone, not its whole thread.
    pollfd open(int t, int i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + uint32_t((t * 7 + i) % 8));
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            made();
            return {fd, POLLIN, 0};
        }
        if (errno == EINPROGRESS)
            return {fd, POLLOUT, 0};
        ++m_failed;
        ::close(fd);
        return {-1, 0, 0};
    }
    void run(int t, int perThread)
    {
        std::vector<pollfd> polls;
        for (int i = 0; i < perThread; ++i)
            polls.push_back(open(t, i));
        while (m_made < m_total) {
            if (::poll(polls.data(), polls.size(), 100) < 0)
                continue;
            for (size_t i = 0; i < polls.size() && m_made < m_total; ++i) {
                pollfd &p = polls[i];
                if (p.fd >= 0 && p.events == POLLOUT && (p.revents & POLLOUT)) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error == 0) {
                        made();
                        p.events = POLLIN;
                        continue;
                    }
                    ++m_failed;
                } else if (p.fd >= 0 && !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                // Closed by the server (or refused): a new one in its place.
                if (p.fd >= 0)
                    ::close(p.fd);
                p = open(t, int(i));
            }
        }
        for (const pollfd &p : polls)
            if (p.fd >= 0)
                ::close(p.fd);
    }

    quint16 m_port;
    long m_total;
    std::vector<Clock::time_point> m_marks;
    std::atomic<long> m_made{0};
    std::atomic<long> m_failed{0};
    std::vector<std::thread> m_threads;
};

// Runs the flood against `port` and prints the figures; `other` is a second
// server on the same status thread that must keep serving.
void runFlood(quint16 port, quint16 other, long total)
{
    const auto started = Clock::now();
    Flood flood(port, 4, 1000, total);
    flood.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const auto ended = Clock::now();
    const long page = fetchOnce(port);
    const double pageMs = std::chrono::duration<double, std::milli>(Clock::now() - ended).count();
    const auto otherStart = Clock::now();
    const long otherPage = fetchOnce(other);
    const double otherMs = std::chrono::duration<double, std::milli>(Clock::now() - otherStart).count();
    // Medians over five thousand, so that a client's SYN retry does not make the
    // figure; the first window starts after the clients' own opening rush.
    const double early = flood.rate(5000, 10000), late = flood.rate(total - 5000, total);
    std::printf("flood of 4000 reconnecting idle clients: %ld connections in %.1f s (%ld failed)\n", total,
                seconds, flood.failed());
    std::printf("    connections/s over 5-10k made %9.0f   over %ld-%ldk made %9.0f   ratio %.2f\n", early,
                total / 1000 - 5, total / 1000, late, early > 0 ? late / early : 0.0);
    std::printf("    after the flood: page on its port in %.1f ms (%s), on another port in %.1f ms (%s)\n", pageMs,
                page > 0 ? "served" : "not served", otherMs, otherPage > 0 ? "served" : "not served");
    std::printf("    memory of this process (server and clients): %s\n", memoryFigures().c_str());
    std::fflush(stdout);
}

void print(const char *label, const Result &r)
{
    std::printf("%-44s %9.0f req/s   p50 %7.3f ms   p99 %7.3f ms   max %8.3f ms   errors %ld   page %ld bytes\n",
                label, r.requestsPerSecond, r.p50Ms, r.p99Ms, r.maxMs, r.errors, r.pageBytes);
    std::fflush(stdout);
}

void runWrk(quint16 port, int clients, double seconds, const char *label)
{
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty())
        return;
    QProcess process;
    process.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c%1").arg(clients),
                        QStringLiteral("-d%1s").arg(int(seconds)), QStringLiteral("--latency"),
                        QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    if (!process.waitForFinished(int(seconds * 1000) + 30000)) {
        process.kill();
        process.waitForFinished();
        return;
    }
    std::printf("wrk %s:\n", label);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines)
        if (line.contains("Requests/sec") || line.contains(" 50%") || line.contains(" 99%")
            || line.contains("Socket errors") || line.contains("Non-2xx") || line.contains("requests in"))
            std::printf("    %s\n", line.trimmed().constData());
    std::fflush(stdout);
}

TStatusValues sampleValues(quint16 port, int n)
{
    TStatusValues v;
    v.ScaleName = QStringLiteral("Truck scale");
    v.DisplayText = QString::number(n % 100000 / 10.0, 'f', 1);
    v.RawPacket = QStringLiteral("\x02+%1\r\n").arg(v.DisplayText, 7, QLatin1Char('0'));
    v.InputOpen = true;
    v.ServerPort = port;
    v.ServerUpdateInterval = 1000;
    v.ComputerName = QStringLiteral("bench");
    v.IPAddress = QStringLiteral("127.0.0.1");
    return v;
}

// Serves until killed, printing the counters every second.
int serve(quint16 port)
{
    kv::StatusServer server;
    if (!server.start(QHostAddress::Any, port)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("serving on port %u\n", server.serverPort());
    std::fflush(stdout);
    int n = 0;
    QTimer publish;
    QObject::connect(&publish, &QTimer::timeout, &server, [&] {
        server.publish(sampleValues(server.serverPort(), ++n), StatusPageTextNow);
        if (n % 100 == 0) {
            std::printf("connections %d, pages %lld, dropped %lld\n", server.connectionCount(),
                        static_cast<long long>(server.pagesServed()),
                        static_cast<long long>(server.connectionsDropped()));
            std::fflush(stdout);
        }
    });
    publish.start(10);
    return QCoreApplication::exec();
}

} // namespace

// Two servers on the one status thread; the flood goes to the first.
int flood(long total)
{
    kv::StatusServer server, other;
    if (!server.start(QHostAddress::LocalHost, 0) || !other.start(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    server.publish(sampleValues(server.serverPort(), 1), StatusPageTextNow);
    other.publish(sampleValues(other.serverPort(), 1), StatusPageTextNow);
    runFlood(server.serverPort(), other.serverPort(), total);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc > 2 ? quint16(std::atoi(argv[2])) : 0);
    if (argc > 1 && std::strcmp(argv[1], "--flood") == 0)
        return flood(argc > 2 ? std::atol(argv[2]) : 100000);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;

    kv::StatusServer server;
    if (!server.start(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    const quint16 port = server.serverPort();

    // Packets flow: a new snapshot every 10 ms, as a busy indicator gives them.
    std::atomic<bool> stopPublishing{false};
    std::thread publisher([&] {
        for (int n = 0; !stopPublishing; ++n) {
            server.publish(sampleValues(port, n), StatusPageTextNow);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::printf("status page on 127.0.0.1:%u, %d client threads, %.0f s per run\n", port, clients, seconds);
    print("one page, no crowd", runLoad(port, clients, seconds));
    runWrk(port, clients, seconds, "no crowd");

    // Descriptors for the crowd, the server's side of it and some to spare.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int room = int(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 1024;
    struct CrowdRun
    {
        int idle, trickling;
        const char *label;
    };
    for (const CrowdRun &run : {CrowdRun{10000, 0, "10000 idle connections"},
                                CrowdRun{0, 400, "400 clients sending a byte a second"},
                                CrowdRun{200, 200, "200 idle and 200 trickling"}}) {
        const int idle = std::min(run.idle, room);
        const int trickling = std::min(run.trickling, room - idle);
        if (idle != run.idle || trickling != run.trickling)
            std::printf("(descriptor limit %ld: crowd cut to %d idle, %d trickling)\n", long(files.rlim_cur), idle,
                        trickling);
        const qint64 evictedBefore = server.connectionsEvicted();
        const auto opening = Clock::now();
        Crowd crowd(port, idle, trickling);
        const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("crowd of %s: opened in %.0f ms (%ld failed), server holds %d, %lld made way\n", run.label,
                    openMs, crowd.failed(), server.connectionCount(),
                    static_cast<long long>(server.connectionsEvicted() - evictedBefore));
        const std::string label = std::string("one page, ") + run.label;
        print(label.c_str(), runLoad(port, clients, seconds));
        runWrk(port, clients, seconds, run.label);
        std::printf("crowd connections closed by the server: %ld\n", crowd.closedByServer());
    }
    std::printf("pages served %lld, connections dropped %lld\n", static_cast<long long>(server.pagesServed()),
                static_cast<long long>(server.connectionsDropped()));
    {
        kv::StatusServer other;
        other.start(QHostAddress::LocalHost, 0);
        other.publish(sampleValues(other.serverPort(), 1), StatusPageTextNow);
        runFlood(port, other.serverPort(), 100000);
    }

    stopPublishing = true;
    publisher.join();
    server.stop();
    return 0;
}
