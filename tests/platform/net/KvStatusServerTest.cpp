#include "platform/net/KvStatusServer.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using kv::StatusServer;

namespace {

// A plain blocking client, usable from any thread, every wait bounded.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }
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
// turning (the server itself never needs it, but the test's objects do).
template <class F>
void runOffMain(F work, int timeoutMs = 60000)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    kvtest::waitFor([&] { return done.load(); }, timeoutMs);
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
    std::thread client([&] {
        for (int i = 0; i < 5; ++i)
            if (fetch(port))
                ++served;
    });
    // Block the main thread without turning its event loop.
    std::this_thread::sleep_for(std::chrono::seconds(2));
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

TEST_F(StatusServerTest, connectionsBeyondTheCapWaitForAFreeSlot)
{
    StatusServer::Limits limits;
    limits.maxConnections = 2;
    limits.requestTimeoutMs = 60000;
    server.setLimits(limits);
    startServer();
    RawClient idle1(port), idle2(port);
    ASSERT_TRUE(kvtest::waitFor([&] { return server.connectionCount() == 2; }));

    std::atomic<bool> served{false};
    std::thread waiting([&] { served = fetch(port).has_value(); });
    kvtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_FALSE(served.load());

    idle1.close();
    EXPECT_TRUE(kvtest::waitFor([&] { return served.load(); }, 10000));
    waiting.join();
}

TEST_F(StatusServerTest, aPortInUseIsReported)
{
    startServer();
    StatusServer second;
    EXPECT_FALSE(second.start(QHostAddress::LocalHost, port));
    EXPECT_FALSE(second.isActive());
    EXPECT_TRUE(second.errorString().contains(QString::number(port))) << second.errorString().toStdString();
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
