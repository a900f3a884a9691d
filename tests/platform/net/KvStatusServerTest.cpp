#include "platform/net/KvStatusServer.h"

#include "KvTestDescriptors.h"
#include "KvTestFlood.h"
#include "KvTestSupport.h"
#include "KvTestThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using kv::StatusServer;
using kvtest::ReconnectingFlood;

namespace kv {

// A failed assertion names the start error rather than showing its bytes.
void PrintTo(StatusServer::StartError error, std::ostream *out)
{
    switch (error) {
    case StatusServer::StartError::None:
        *out << "StartError::None";
        return;
    case StatusServer::StartError::Thread:
        *out << "StartError::Thread";
        return;
    case StatusServer::StartError::Listen:
        *out << "StartError::Listen";
        return;
    }
    *out << "StartError(" << int(error) << ')';
}

} // namespace kv

namespace {

// A plain blocking client, usable from any thread, every wait bounded.
class RawClient
{
public:
    // Without `connectNow` the socket is made and connects at connect().
    explicit RawClient(quint16 port, bool connectNow = true) : m_port(port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (connectNow)
            connect();
    }
    bool connect()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        return m_connected;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }
    // Ends our side of the stream; the server's side stays readable.
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }
    // Closes with a reset instead of an orderly end.
    void reset()
    {
        const linger abortive{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close();
    }
    // True when the server closed (or reset) the connection within the time;
    // whatever it sent before is read and thrown away.
    bool closedByServer(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Sends what the peer takes within the time; false when it stopped taking.
    bool send(const std::string &bytes, int timeoutMs = 5000)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? true : false;
            done += size_t(n);
        }
        return true;
    }
    // Everything until the server closes; nothing when it does not close in time.
    std::optional<std::string> readToEnd(int timeoutMs = 10000)
    {
        std::string out;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                return std::nullopt;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0)
                return out;
            if (n < 0)
                return out.empty() ? std::nullopt : std::optional<std::string>(out);
            out.append(buffer, size_t(n));
        }
    }

private:
    quint16 m_port;
    int m_fd = -1;
    bool m_connected = false;
};

std::optional<std::string> fetch(quint16 port, const std::string &request = "GET / HTTP/1.0\r\n\r\n")
{
    RawClient client(port);
    if (!client.connected() || !client.send(request))
        return std::nullopt;
    return client.readToEnd();
}

struct Values
{
    QString name;
    int a = 0;
    int b = 0;
};

QByteArray renderValues(const Values &v)
{
    return "PAGE " + v.name.toUtf8() + " a=" + QByteArray::number(v.a) + " b=" + QByteArray::number(v.b) + "\r\n";
}

// Runs the client work on a thread while the main thread keeps its event loop
// turning (the server itself never needs it, but the test's objects do). Past
// the time the test fails, and work that takes a stop token is told to stop,
// so that the test ends; other work is bounded by its own waits.
template <class F>
void runOffMain(F work, int timeoutMs = 60000)
{
    std::atomic<bool> done{false};
    std::jthread t([&](std::stop_token stop) {
        if constexpr (std::is_invocable_v<F &, std::stop_token>)
            work(stop);
        else
            work();
        done = true;
    });
    if (!kvtest::waitFor([&] { return done.load(); }, timeoutMs)) {
        ADD_FAILURE() << "the clients were not done within " << timeoutMs << " ms";
        t.request_stop();
    }
    t.join();
}

class StatusServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.publish(Values{QStringLiteral("Scale 1"), 1, 1}, renderValues);
    }
    void startServer()
    {
        ASSERT_TRUE(server.start(QHostAddress::LocalHost, 0)) << server.errorString().toStdString();
        port = server.serverPort();
        ASSERT_NE(port, 0);
    }
    StatusServer server;
    quint16 port = 0;
};

} // namespace

TEST_F(StatusServerTest, everyRequestGetsTheNewestPublishedPage)
{
    startServer();
    const std::string expected = "PAGE Scale 1 a=1 b=1\r\n";
    const std::string requests[] = {
        "GET / HTTP/1.0\r\n\r\n",
        "POST /anything?x=1 HTTP/1.1\r\nHost: example\r\nContent-Length: 3\r\n\r\nabc",
        "BREW /pot HTCPCP/1.0\n\n",
        "\r\n",
    };
    std::vector<std::optional<std::string>> pages;
    runOffMain([&] {
        for (const auto &request : requests)
            pages.push_back(fetch(port, request));
    });
    for (const auto &page : pages) {
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(*page, expected);
    }

    server.publish(Values{QStringLiteral("Scale 1"), 2, 2}, renderValues);
    std::optional<std::string> page;
    runOffMain([&] { page = fetch(port); });
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=2 b=2\r\n");
}

// A client that ends its side of the stream once it has sent what it will,
// as `nc -N`, socat and many scripts do.
struct HalfClose
{
    const char *name;
    std::string request;
    int pageBytes;
};

// Test names and failure messages show a case by its name, never its bytes
// (which hold addresses and so change from run to run).
void PrintTo(const HalfClose &c, std::ostream *out) { *out << c.name; }

class HalfCloseTest : public StatusServerTest, public ::testing::WithParamInterface<HalfClose>
{
};

TEST_P(HalfCloseTest, theClientStillGetsTheWholePage)
{
    const HalfClose &c = GetParam();
    std::string expected = "PAGE ";
    while (int(expected.size()) < c.pageBytes)
        expected += "0123456789abcdef"[expected.size() % 16];
    server.publish(expected, [](const std::string &page) { return QByteArray::fromStdString(page); });
    startServer();
    std::optional<std::string> page;
    runOffMain([&] {
        RawClient client(port);
        client.send(c.request);
        client.shutdownWrite();
        page = client.readToEnd(20000);
    });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), expected.size());
    EXPECT_TRUE(*page == expected);
    EXPECT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(server.pagesServed(), 1);
    EXPECT_EQ(server.connectionsDropped(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    StatusServer, HalfCloseTest,
    ::testing::Values(HalfClose{"wholeRequest", "GET / HTTP/1.0\r\n\r\n", 100},
                      HalfClose{"requestLineOnly", "GET / HTTP/1.0\r\n", 100},
                      HalfClose{"unfinishedLine", "GET / HTTP/1.0", 100}, HalfClose{"nothing", "", 100},
                      // Far more than the system buffers: written after the client's end.
                      HalfClose{"wholeRequestLargePage", "GET / HTTP/1.0\r\n\r\n", 4 << 20},
                      HalfClose{"requestLineOnlyLargePage", "GET / HTTP/1.0\r\n", 4 << 20}),
    [](const ::testing::TestParamInfo<HalfClose> &param) { return param.param.name; });

TEST_F(StatusServerTest, aClientThatResetsIsDroppedWithoutHarm)
{
    startServer();
    RawClient resetting(port);
    resetting.send("GET / HTTP/1.0\r\n");
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 1; }));
    resetting.reset();
    EXPECT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(server.connectionsDropped(), 1);
    std::optional<std::string> page;
    runOffMain([&] { page = fetch(port); });
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
}

TEST_F(StatusServerTest, aClientThatNeverEndsItsRequestGetsThePageAfterTheReadTime)
{
    StatusServer::Limits limits;
    limits.requestTimeoutMs = 300;
    server.setLimits(limits);
    startServer();
    std::optional<std::string> slowPage, normalPage;
    runOffMain([&] {
        RawClient slow(port);
        slow.send("GET / HTTP/1.0\r\nX-Never: ending");
        // Another client is served meanwhile.
        normalPage = fetch(port);
        slowPage = slow.readToEnd();
    });
    ASSERT_TRUE(normalPage);
    EXPECT_EQ(*normalPage, "PAGE Scale 1 a=1 b=1\r\n");
    ASSERT_TRUE(slowPage);
    EXPECT_EQ(*slowPage, "PAGE Scale 1 a=1 b=1\r\n");
}

TEST_F(StatusServerTest, aMegabyteOfHeadersIsCutShortWhileOthersAreServed)
{
    startServer();
    std::optional<std::string> bigPage, normalPage;
    runOffMain([&] {
        RawClient big(port);
        std::string request = "GET / HTTP/1.0\r\n";
        while (request.size() < 1024 * 1024)
            request += "X-Filler: " + std::string(100, 'x') + "\r\n";
        request += "\r\n";
        std::thread sender([&] { big.send(request, 3000); });
        normalPage = fetch(port);
        bigPage = big.readToEnd();
        sender.join();
    });
    ASSERT_TRUE(normalPage);
    EXPECT_EQ(*normalPage, "PAGE Scale 1 a=1 b=1\r\n");
    ASSERT_TRUE(bigPage);
    EXPECT_EQ(*bigPage, "PAGE Scale 1 a=1 b=1\r\n");
}

TEST_F(StatusServerTest, twoHundredConcurrentClientsAreAllServed)
{
    // Loopback clients share one address; here they stand for many hosts.
    StatusServer::Limits limits;
    limits.maxConnectionsPerAddress = limits.maxConnections;
    server.setLimits(limits);
    startServer();
    constexpr int clients = 200;
    std::atomic<int> good{0};
    runOffMain([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                const auto page = fetch(port);
                if (page && *page == "PAGE Scale 1 a=1 b=1\r\n")
                    ++good;
            });
        for (auto &t : threads)
            t.join();
    });
    EXPECT_EQ(good.load(), clients);
}

TEST_F(StatusServerTest, pagesAreServedWhileTheMainThreadIsBlocked)
{
    startServer();
    std::atomic<int> served{0};
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (int i = 0; i < 5; ++i)
            if (fetch(port))
                ++served;
        done = true;
    });
    // Block the main thread without turning its event loop until the client
    // is done; the bound is only for pages that never come.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int servedWhileBlocked = served.load();
    client.join();
    EXPECT_EQ(servedWhileBlocked, 5);
}

TEST_F(StatusServerTest, stopDropsHungClientsAndFreesThePort)
{
    startServer();
    std::vector<std::unique_ptr<RawClient>> hung;
    for (int i = 0; i < 20; ++i) {
        hung.push_back(std::make_unique<RawClient>(port));
        hung.back()->send("GET / HTTP/1.0\r\n");
    }
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 20; }));
    server.stop();
    EXPECT_FALSE(server.isActive());
    EXPECT_EQ(server.connectionCount(), 0);
    for (auto &client : hung) {
        const auto rest = client->readToEnd(2000);
        // Closed without a page.
        EXPECT_TRUE(!rest || rest->empty());
    }
    // The same port can be listened on again at once.
    EXPECT_TRUE(server.start(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
}

TEST_F(StatusServerTest, aClientThatNeverTakesItsPageIsDropped)
{
    StatusServer::Limits limits;
    limits.lingerTimeoutMs = 200;
    server.setLimits(limits);
    startServer();
    RawClient sleeper(port);
    sleeper.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(kvtest::waitFor([&] { return server.connectionsDropped() == 1 && server.connectionCount() == 0; }));
}

// What the clients that fill the server have sent.
struct Occupants
{
    const char *name;
    std::string request;
    bool complete;   // then each has its page and the end of it, and only the server knows which it let go
};

void PrintTo(const Occupants &o, std::ostream *out) { *out << o.name; }

class ServerFullTest : public StatusServerTest, public ::testing::WithParamInterface<Occupants>
{
};

TEST_P(ServerFullTest, aNewcomerTakesThePlaceOfTheOldestConnection)
{
    StatusServer::Limits limits;
    limits.maxConnections = 2;
    limits.maxConnectionsPerAddress = 2;
    limits.requestTimeoutMs = limits.busyRequestTimeoutMs = 60000;
    limits.lingerTimeoutMs = limits.busyLingerTimeoutMs = 60000;
    server.setLimits(limits);
    startServer();
    RawClient oldest(port);
    oldest.send(GetParam().request);
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 1; }));
    RawClient younger(port);
    younger.send(GetParam().request);
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 2; }));

    std::optional<std::string> page;
    bool oldestClosed = false, youngerClosed = true;
    runOffMain([&] {
        page = fetch(port);
        oldestClosed = oldest.closedByServer(5000);
        youngerClosed = younger.closedByServer(300);
    });
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
    if (!GetParam().complete) {
        EXPECT_TRUE(oldestClosed);
        EXPECT_FALSE(youngerClosed);
    }
    EXPECT_EQ(server.connectionsEvicted(), 1);
    EXPECT_LE(server.connectionCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(StatusServer, ServerFullTest,
                         ::testing::Values(Occupants{"idle", "", false},
                                           Occupants{"requestNeverEnded", "GET / HTTP/1.0\r\n", false},
                                           Occupants{"pageNeverTaken", "GET / HTTP/1.0\r\n\r\n", true}),
                         [](const ::testing::TestParamInfo<Occupants> &param) { return param.param.name; });

// A crowd that holds connections without finishing a request, larger than the
// server takes; a normal client arrives while all of it is connected.
struct Crowd
{
    const char *name;
    int maxConnections;
    int maxPerAddress;
    int idle;        // send a request line and then nothing
    int trickling;   // send a byte now and then, never ending the request
};

void PrintTo(const Crowd &c, std::ostream *out) { *out << c.name; }

class CrowdTest : public StatusServerTest, public ::testing::WithParamInterface<Crowd>
{
};

TEST_P(CrowdTest, aNormalClientIsServedWhileTheCrowdIsConnected)
{
    const Crowd &crowd = GetParam();
    StatusServer::Limits limits;
    limits.maxConnections = crowd.maxConnections;
    limits.maxConnectionsPerAddress = crowd.maxPerAddress;
    // The crowd is never timed out here: only making way can serve the newcomer.
    limits.requestTimeoutMs = limits.busyRequestTimeoutMs = 120000;
    server.setLimits(limits);
    startServer();
    const int held = std::min(crowd.maxConnections, crowd.maxPerAddress);
    const int crowdSize = crowd.idle + crowd.trickling;

    std::vector<std::unique_ptr<RawClient>> idle, trickling;
    std::atomic<bool> stopTrickle{false};
    std::atomic<int> trickled{0};
    std::thread trickler;
    std::optional<std::string> page;
    qint64 evictedBefore = 0;
    int stillOpen = 0;
    runOffMain([&] {
        for (int i = 0; i < crowd.idle; ++i) {
            idle.push_back(std::make_unique<RawClient>(port));
            idle.back()->send("GET / HTTP/1.0\r\n");
        }
        for (int i = 0; i < crowd.trickling; ++i)
            trickling.push_back(std::make_unique<RawClient>(port));
        trickler = std::thread([&] {
            while (!stopTrickle) {
                for (auto &client : trickling)
                    client->send("X", 0);
                ++trickled;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    });
    // Every member of the crowd has been taken in, and all but `held` made way.
    // The last one's place is counted just after the eviction it caused.
    ASSERT_TRUE(kvtest::waitFor(
        [&] { return server.connectionsEvicted() == crowdSize - held && server.connectionCount() == held; }, 30000))
        << server.connectionsEvicted() << " evicted, " << server.connectionCount() << " held";
    // The trickle has gone round a few times over the held connections.
    ASSERT_TRUE(kvtest::waitFor([&] { return trickled.load() >= 3; }));
    evictedBefore = server.connectionsEvicted();

    runOffMain([&] {
        page = fetch(port);
        for (auto &client : idle)
            stillOpen += client->closedByServer(0) ? 0 : 1;
        for (auto &client : trickling)
            stillOpen += client->closedByServer(0) ? 0 : 1;
    });
    stopTrickle = true;
    trickler.join();

    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
    // Served while the crowd stayed connected: only one of them made way.
    EXPECT_EQ(server.connectionsEvicted(), evictedBefore + 1);
    EXPECT_EQ(stillOpen, held - 1);
    EXPECT_EQ(server.pagesServed(), 1);
}

INSTANTIATE_TEST_SUITE_P(StatusServer, CrowdTest,
                         ::testing::Values(Crowd{"idleBeyondTheCap", 16, 16, 60, 0},
                                           Crowd{"tricklingBeyondTheCap", 16, 16, 0, 60},
                                           Crowd{"mixedBeyondTheAddressBound", 256, 64, 150, 150}),
                         [](const ::testing::TestParamInfo<Crowd> &param) { return param.param.name; });

TEST_F(StatusServerTest, aCrowdedServerShortensTheReadTime)
{
    StatusServer::Limits limits;
    limits.maxConnections = 4;
    limits.requestTimeoutMs = 120000;
    limits.busyRequestTimeoutMs = 200;
    server.setLimits(limits);
    startServer();
    std::optional<std::string> first, second;
    runOffMain([&] {
        RawClient a(port), b(port);
        a.send("GET / HTTP/1.0\r\n");
        b.send("GET / HTTP/1.0\r\n");
        // Half of the cap is taken: both get their page long before the usual read time.
        first = a.readToEnd(20000);
        second = b.readToEnd(20000);
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "PAGE Scale 1 a=1 b=1\r\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "PAGE Scale 1 a=1 b=1\r\n");
}

TEST_F(StatusServerTest, aPortInUseIsReported)
{
    startServer();
    StatusServer second;
    EXPECT_FALSE(second.start(QHostAddress::LocalHost, port));
    EXPECT_FALSE(second.isActive());
    EXPECT_TRUE(second.errorString().contains(QString::number(port))) << second.errorString().toStdString();
}

// A status thread the system refuses (it is out of threads, processes or
// memory for a stack) is a failed start, told at once rather than waited on;
// the next start, once a thread can be had, serves. The process's first start
// makes the thread, so this runs in a child of its own.
TEST_F(StatusServerTest, aStatusThreadThatCannotBeMadeFailsTheStartAndTheNextStartServes)
{
    if (qEnvironmentVariableIsSet("KV_NO_THREAD_CHILD")) {
        {
            kvtest::NoRoomForAThread noThread;
            if (!noThread.holds())
                GTEST_SKIP() << noThread.why();
            EXPECT_FALSE(server.start(QHostAddress::LocalHost, 0));
            EXPECT_FALSE(server.isActive());
            EXPECT_EQ(server.serverPort(), 0);
            EXPECT_EQ(server.startError(), StatusServer::StartError::Thread);
            EXPECT_EQ(server.errorString().toStdString(),
                      "Cannot start the status page's thread: the system refused a new thread");
        }
        startServer();
        EXPECT_EQ(server.startError(), StatusServer::StartError::None);
        EXPECT_EQ(fetch(port), "PAGE Scale 1 a=1 b=1\r\n");
        return;
    }
    QByteArray out;
    const int code = kvtest::runThisTestInAChild({{QStringLiteral("KV_NO_THREAD_CHILD"), QStringLiteral("1")}}, {}, &out);
    if (out.contains("[  SKIPPED ]"))
        GTEST_SKIP() << out.toStdString();
    EXPECT_EQ(code, 0) << out.toStdString();
}

TEST_F(StatusServerTest, everyPageShowsValuesFromOneMoment)
{
    startServer();
    std::atomic<bool> stopClients{false};
    std::atomic<int> pages{0}, torn{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            static const QRegularExpression values(QStringLiteral("a=(\\d+) b=(\\d+)"));
            while (!stopClients) {
                const auto page = fetch(port);
                if (!page)
                    continue;
                const auto match = values.match(QString::fromStdString(*page));
                ++pages;
                if (!match.hasMatch() || match.captured(1) != match.captured(2))
                    ++torn;
            }
        });
    for (int n = 2; n < 20000 && pages.load() < 400; ++n) {
        server.publish(Values{QStringLiteral("Scale %1").arg(n), n, n}, renderValues);
        if (n % 50 == 0)
            QCoreApplication::processEvents();
    }
    kvtest::waitFor([&] { return pages.load() >= 400; }, 20000);
    stopClients = true;
    for (auto &t : clients)
        t.join();
    EXPECT_GT(pages.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

namespace {

// The flood of the tests below: many more clients than a page takes.
constexpr int FloodThreads = 4;
constexpr int FloodPerThread = 400;

// Descriptors a flood needs in this process: the clients' own and the
// server's for them, kept clear of the few the server leaves to the rest of
// the program, so that only the flood's own coming and going is tested.
int floodDescriptors(const StatusServer &server)
{
    return FloodThreads * FloodPerThread + server.limits().maxConnections + StatusServer::AcceptsPerWakeUp + 256;
}

} // namespace

TEST_F(StatusServerTest, aFloodOfReconnectingClientsLeavesEveryPageServed)
{
    kvtest::DescriptorRoom room(floodDescriptors(server));
    if (!room.enough())
        GTEST_SKIP() << room.shortage();
    startServer();
    // Another scale's page, served by the same status thread.
    StatusServer other;
    other.publish(Values{QStringLiteral("Scale 2"), 2, 2}, renderValues);
    ASSERT_TRUE(other.start(QHostAddress::LocalHost, 0)) << other.errorString().toStdString();
    const int cap = server.limits().maxConnections;

    constexpr long connections = 30000;
    int mostHeld = 0;
    long made = 0;
    std::optional<std::string> pageDuringFlood;
    runOffMain(
        [&](std::stop_token stop) {
            ReconnectingFlood flood(port, FloodThreads, FloodPerThread, connections);
            while (flood.made() < connections && !stop.stop_requested()) {
                mostHeld = std::max(mostHeld, server.connectionCount());
                if (!pageDuringFlood && flood.made() > connections / 2)
                    pageDuringFlood = fetch(other.serverPort());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            made = flood.made();
        },
        120000);
    ASSERT_GE(made, connections) << "the flood made only " << made << " connections";
    EXPECT_LE(mostHeld, cap);
    // What the flood closed is freed as fast as it comes: besides the cap, the
    // server never keeps more than the newcomers of one wake-up.
    EXPECT_LE(server.mostConnectionObjects(), cap + StatusServer::AcceptsPerWakeUp);
    ASSERT_TRUE(pageDuringFlood);
    EXPECT_EQ(*pageDuringFlood, "PAGE Scale 2 a=2 b=2\r\n");

    // The flood has gone: both pages come at once, and every place it took is given back.
    std::optional<std::string> page, otherPage;
    runOffMain([&] {
        page = fetch(port);
        otherPage = fetch(other.serverPort());
    });
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
    ASSERT_TRUE(otherPage);
    EXPECT_EQ(*otherPage, "PAGE Scale 2 a=2 b=2\r\n");
    EXPECT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 0 && other.connectionCount() == 0; }))
        << server.connectionCount();
    EXPECT_TRUE(kvtest::waitFor([&] { return server.connectionObjects() == 0; })) << server.connectionObjects();
}

TEST_F(StatusServerTest, stoppingDuringAFloodClosesEverythingAndFreesThePort)
{
    kvtest::DescriptorRoom room(floodDescriptors(server));
    if (!room.enough())
        GTEST_SKIP() << room.shortage();
    startServer();
    StatusServer other;
    other.publish(Values{QStringLiteral("Scale 2"), 2, 2}, renderValues);
    ASSERT_TRUE(other.start(QHostAddress::LocalHost, 0)) << other.errorString().toStdString();
    const quint16 otherPort = other.serverPort();
    {
        ReconnectingFlood flood(port, FloodThreads, FloodPerThread, std::numeric_limits<long>::max());
        ASSERT_TRUE(kvtest::waitFor([&] { return flood.made() > 5000; }, 60000))
            << "the flood made only " << flood.made() << " connections";
        // Both stop while the flood is still knocking.
        server.stop();
        other.stop();
        EXPECT_FALSE(server.isActive());
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_EQ(other.connectionCount(), 0);
        EXPECT_EQ(server.connectionObjects(), 0);
        // Up to the stop, closed connections never piled up waiting to be freed.
        EXPECT_LE(server.mostConnectionObjects(), server.limits().maxConnections + StatusServer::AcceptsPerWakeUp);
    }
    EXPECT_TRUE(server.start(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
    EXPECT_TRUE(other.start(QHostAddress::LocalHost, otherPort)) << other.errorString().toStdString();
    std::optional<std::string> page;
    runOffMain([&] { page = fetch(port); });
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
}

namespace {

// The listening socket of `port` in this process, or -1.
int listeningSocket(quint16 port)
{
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        if ((address.ss_family == AF_INET || address.ss_family == AF_INET6) && ntohs(in->sin_port) == port)
            return fd;
    }
    return -1;
}

// The warnings of the status server, from any thread.
class StatusServerLog
{
public:
    StatusServerLog()
    {
        {
            std::lock_guard lock(s_mutex);
            s_current = this;
        }
        m_previous = qInstallMessageHandler(&StatusServerLog::handle);
    }
    ~StatusServerLog()
    {
        qInstallMessageHandler(m_previous);
        // A handler running on the status thread ends before this goes.
        std::lock_guard lock(s_mutex);
        s_current = nullptr;
    }
    StatusServerLog(const StatusServerLog &) = delete;
    StatusServerLog &operator=(const StatusServerLog &) = delete;

    // A copy of its own: the handler may add a line as soon as the lock goes.
    QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return QStringList(m_lines.cbegin(), m_lines.cend());
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (!context.category || QByteArray(context.category) != "kv.statusserver")
            return;
        std::lock_guard lock(s_mutex);
        if (s_current)
            s_current->m_lines.append(message);
    }
    // Guards the current log and its lines: the handler runs on any thread.
    static inline std::mutex s_mutex;
    static inline StatusServerLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace

// The listening socket fails under the server (here: shut down, so every
// accept is refused with EINVAL): the failure is logged once, the listener
// rests instead of asking again and again, and then listens again; the other
// port serves all the while.
TEST_F(StatusServerTest, aListenerThatFailsIsLoggedOnceAndOpenedAgainWithoutSpinning)
{
    StatusServerLog log;
    startServer();
    StatusServer other;
    other.publish(Values{QStringLiteral("Scale 2"), 2, 2}, renderValues);
    ASSERT_TRUE(other.start(QHostAddress::LocalHost, 0)) << other.errorString().toStdString();
    const int listener = listeningSocket(port);
    ASSERT_GE(listener, 0);
    const qint64 attemptsBefore = server.acceptAttempts();

    ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
    std::optional<std::string> otherPage, page;
    runOffMain([&] {
        otherPage = fetch(other.serverPort());
        for (int i = 0; i < 100 && !page; ++i) {
            page = fetch(port);
            if (!page)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(otherPage);
    EXPECT_EQ(*otherPage, "PAGE Scale 2 a=2 b=2\r\n");
    ASSERT_TRUE(page) << "the port never listened again";
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
    // The failed accept, the page's own and perhaps a look that found nobody waiting.
    EXPECT_LE(server.acceptAttempts() - attemptsBefore, 5);
    const QStringList lines = log.lines().filter(QStringLiteral("port %1: the listener failed").arg(port));
    EXPECT_EQ(lines.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

namespace {

// Takes every descriptor the process may still open, as a program whose other
// parts use up its limit; gives them back when it goes.
class DescriptorHog
{
public:
    DescriptorHog()
    {
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        for (int fd = first; fd >= 0; fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0))
            m_taken.push_back(fd);
        m_exhausted = errno == EMFILE;
    }
    ~DescriptorHog()
    {
        for (const int fd : m_taken)
            ::close(fd);
    }
    bool exhausted() const { return m_exhausted; }

private:
    std::vector<int> m_taken;
    bool m_exhausted = false;
};

} // namespace

// The process has no descriptor left when a client arrives, so the system
// refuses the listener one: a connection of the page that has waited longest
// makes way, and the newcomer gets its descriptor and its page.
TEST_F(StatusServerTest, aNewcomerIsServedWhenTheProcessHasNoDescriptorLeft)
{
    StatusServerLog log;
    StatusServer::Limits limits;
    // Nothing is timed out here: only making way can serve the newcomer.
    limits.requestTimeoutMs = limits.busyRequestTimeoutMs = 120000;
    server.setLimits(limits);
    startServer();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        idle.back()->send("GET / HTTP/1.0\r\n");
    }
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 3; }));
    // The newcomer's own socket is made while there are descriptors.
    RawClient newcomer(port, false);

    std::optional<std::string> page;
    bool oldestClosed = false;
    int othersOpen = 0;
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        runOffMain([&] {
            if (newcomer.connect() && newcomer.send("GET / HTTP/1.0\r\n\r\n"))
                page = newcomer.readToEnd(20000);
            oldestClosed = idle[0]->closedByServer(5000);
            for (size_t i = 1; i < idle.size(); ++i)
                othersOpen += idle[i]->closedByServer(0) ? 0 : 1;
        });
    }
    ASSERT_TRUE(page) << "the newcomer was never served";
    EXPECT_EQ(*page, "PAGE Scale 1 a=1 b=1\r\n");
    EXPECT_TRUE(oldestClosed);
    EXPECT_EQ(othersOpen, 2);
    EXPECT_EQ(server.connectionsEvicted(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("no descriptor to spare")).size(), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// A client arrives while the process has no descriptor left and the page
// holds no connection that could make way: it waits, and it is served as soon
// as descriptors are free again, as is every client after it.
TEST_F(StatusServerTest, aPageWithoutDescriptorsServesAgainOnceTheyAreFree)
{
    StatusServerLog log;
    startServer();
    RawClient first(port, false), second(port, false);
    std::optional<std::string> firstPage, secondPage;
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        ASSERT_TRUE(first.connect());
        ASSERT_TRUE(first.send("GET / HTTP/1.0\r\n\r\n"));
        ASSERT_TRUE(kvtest::waitFor([&] { return !log.lines().filter(QStringLiteral("no descriptor")).isEmpty(); }));
    }
    runOffMain([&] {
        firstPage = first.readToEnd(20000);
        if (second.connect() && second.send("GET / HTTP/1.0\r\n\r\n"))
            secondPage = second.readToEnd(20000);
    });
    ASSERT_TRUE(firstPage);
    EXPECT_EQ(*firstPage, "PAGE Scale 1 a=1 b=1\r\n");
    ASSERT_TRUE(secondPage);
    EXPECT_EQ(*secondPage, "PAGE Scale 1 a=1 b=1\r\n");
    EXPECT_EQ(server.connectionsDropped(), 0);
}

// A crowd connecting at once waits in the listen queue: it is as long as the
// system allows (for a listening socket, TCP_INFO reports its length).
TEST_F(StatusServerTest, theListenQueueIsTheLongestTheSystemAllows)
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    bool ok = false;
    const unsigned largest = file.readAll().trimmed().toUInt(&ok);
    ASSERT_TRUE(ok);
    startServer();
    const int listener = listeningSocket(port);
    ASSERT_GE(listener, 0);
    tcp_info info{};
    socklen_t size = sizeof info;
    ASSERT_EQ(::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
    EXPECT_EQ(info.tcpi_sacked, largest);
}
