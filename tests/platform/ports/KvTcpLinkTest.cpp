/*
 * The two TCP links are tested over loopback against plain Qt sockets or a raw listener. The
 * client link connects in the background: open() only starts the attempt, and success, refusal or
 * timeout comes later through the event loop. The server link counts as open as soon as it
 * listens, and talks to one peer at a time. Both report through the same signals and error codes,
 * so the tests check how often each signal fires as well as the final state.
 */
#include "platform/ports/KvTcpClientLink.h"
#include "platform/ports/KvTcpServerLink.h"

#include "KvTestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using kv::PortLink;
using kv::TcpClientLink;
using kv::TcpServerLink;

namespace {

QString portText(quint16 port) { return QString::number(port); }

// A loopback port that nobody listens on.
quint16 closedPort() { return kvtest::freeTcpPort(); }

} // namespace

TEST(TcpClientLinkTest, connectsInTheBackgroundAndCarriesBytesBothWays)
{
    QTcpServer indicator;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    ASSERT_TRUE(indicator.listen(QHostAddress::LocalHost, 0));
    TcpClientLink link(QStringLiteral("127.0.0.1"), portText(indicator.serverPort()));
    QSignalSpy opened(&link, &PortLink::opened);
    QSignalSpy closed(&link, &PortLink::closed);
    QByteArray received;
    QObject::connect(&link, &PortLink::dataReceived, &link, [&received](const QByteArray &d) { received += d; });

    ASSERT_TRUE(link.open());
    // Even on loopback the link is not yet open when open() returns.
    EXPECT_EQ(link.state(), PortLink::State::Opening);
    // The two ends learn of the connection separately, so both are waited for before the peer is
    // fetched.
    ASSERT_TRUE(kvtest::waitFor([&] { return link.isOpen() && indicator.hasPendingConnections(); }));
    EXPECT_EQ(opened.count(), 1);
    QTcpSocket *peer = indicator.nextPendingConnection();

    const QByteArray packet("\x02+0012.5\x80\xff\r\n", 11);
    peer->write(packet);
    ASSERT_TRUE(kvtest::waitFor([&] { return received.size() >= packet.size(); }));
    EXPECT_EQ(received, packet);

    EXPECT_EQ(link.write("Z\r\n"), 3);
    ASSERT_TRUE(kvtest::waitFor([&] { return peer->bytesAvailable() >= 3; }));
    EXPECT_EQ(peer->readAll(), QByteArray("Z\r\n"));

    peer->close();
    ASSERT_TRUE(kvtest::waitFor([&] { return !link.isOpen(); }));
    EXPECT_EQ(closed.count(), 1);
    // A peer that closes in the normal way ends the link without an error.
    EXPECT_EQ(link.error(), PortLink::Error::NoError);
}

TEST(TcpClientLinkTest, refusedConnectionIsReportedWithoutBlocking)
{
    TcpClientLink link(QStringLiteral("127.0.0.1"), portText(closedPort()));
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    QSignalSpy opened(&link, &PortLink::opened);
    QSignalSpy closed(&link, &PortLink::closed);
    EXPECT_TRUE(link.open());
    // open() came back before the answer: the refusal arrives through the event loop.
    EXPECT_EQ(link.state(), PortLink::State::Opening);
    ASSERT_TRUE(kvtest::waitFor([&] { return errors.count() > 0; }));
    EXPECT_EQ(link.error(), PortLink::Error::ConnectionRefused);
    EXPECT_EQ(link.state(), PortLink::State::Closed);
    EXPECT_FALSE(link.errorString().isEmpty());
    EXPECT_TRUE(link.errorString().startsWith(QStringLiteral("127.0.0.1:"))) << link.errorString().toStdString();
    EXPECT_EQ(opened.count(), 0);
    // The link was never open, so there is nothing to report as closed: a failed attempt gives one
    // error and no other signal.
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(errors.count(), 1);
}

TEST(TcpClientLinkTest, unansweredConnectTimesOut)
{
    // A listener with a full accept queue lets further handshakes hang.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays 0 from the initialiser, so bind() picks one, and getsockname() has to read it
    // back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The smallest queue there is. Nothing ever calls accept(), so a connection that gets in stays
    // there.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since the connects that find the queue full would otherwise hang the test
        // itself.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Kept open until the end: the queue has to stay full while the link tries to connect.
        fillers.push_back(c);
    }

    TcpClientLink link(QStringLiteral("127.0.0.1"), portText(port));
    // Far below the 10 seconds allowed for the wait, so the error comes from the link's own limit.
    link.setConnectTimeout(300);
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(kvtest::waitFor([&] { return errors.count() > 0; }, 10000));
    EXPECT_EQ(link.error(), PortLink::Error::ConnectTimeout);
    EXPECT_EQ(link.state(), PortLink::State::Closed);

    for (int c : fillers)
        ::close(c);
    ::close(fd);
}

TEST(TcpClientLinkTest, badSettingsFailAtOnce)
{
    struct Case
    {
        const char *host, *port;
        PortLink::Error error;
    };
    // Port 0 is a valid number to the resolver, but a client cannot connect to it. An empty host
    // counts as not found, not as a bad setting.
    const Case cases[] = {
        {"127.0.0.1", "no-such-service-kv", PortLink::Error::InvalidSettings},
        {"127.0.0.1", "", PortLink::Error::InvalidSettings},
        {"127.0.0.1", "0", PortLink::Error::InvalidSettings},
        {"", "23", PortLink::Error::HostNotFound},
    };
    for (const Case &c : cases) {
        TcpClientLink link(QString::fromLatin1(c.host), QString::fromLatin1(c.port));
        QSignalSpy errors(&link, &PortLink::errorOccurred);
        EXPECT_FALSE(link.open()) << c.port;
        EXPECT_EQ(link.error(), c.error) << c.port;
        EXPECT_EQ(link.state(), PortLink::State::Closed);
        // Already counted here without turning the event loop: these errors are signalled inside
        // open().
        EXPECT_EQ(errors.count(), 1);
    }
}

TEST(TcpClientLinkTest, closeWhileConnectingIsQuiet)
{
    QTcpServer indicator;
    ASSERT_TRUE(indicator.listen(QHostAddress::LocalHost, 0));
    TcpClientLink link(QStringLiteral("127.0.0.1"), portText(indicator.serverPort()));
    QSignalSpy opened(&link, &PortLink::opened);
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    ASSERT_TRUE(link.open());
    // The attempt is still under way, as no event has been handled since open().
    link.close();
    EXPECT_EQ(link.state(), PortLink::State::Closed);
    // Time for a late connect or error event to show up, if close() had left one behind.
    kvtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST(TcpClientLinkTest, outputToAPeerThatDoesNotReadStaysBounded)
{
    QTcpServer display;
    ASSERT_TRUE(display.listen(QHostAddress::LocalHost, 0));
    TcpClientLink link(QStringLiteral("127.0.0.1"), portText(display.serverPort()));
    link.setOutputLimit(64 * 1024);
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(kvtest::waitFor([&] { return link.isOpen() && display.hasPendingConnections(); }));
    QTcpSocket *peer = display.nextPendingConnection();
    // Qt stops reading once its one-byte buffer is full, so the system's socket buffers fill up
    // and the link's own queue starts to grow.
    peer->setReadBufferSize(1);   // the display takes nothing
    const QByteArray chunk(1024, 'w');
    // 20,000 chunks of 1024 bytes are about 20 MB against a limit of 64 chunks, more than the
    // socket buffers are expected to swallow.
    for (int i = 0; i < 20000; ++i) {
        link.write(chunk);
        EXPECT_LE(link.bytesToWrite(), 64 * 1024);
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_GT(link.droppedOutputBytes(), 0);
    // Dropping output is no reason to give up the connection.
    EXPECT_TRUE(link.isOpen());
}

TEST(TcpServerLinkTest, talksToThePeerThatConnected)
{
    TcpServerLink link(QHostAddress::LocalHost, QStringLiteral("0"));
    QSignalSpy opened(&link, &PortLink::opened);
    ASSERT_TRUE(link.open()) << link.errorString().toStdString();
    // Open means listening here, where a client link is open only once it is connected.
    EXPECT_TRUE(link.isOpen());
    EXPECT_EQ(opened.count(), 1);
    // Nobody connected yet: output has nowhere to go.
    EXPECT_EQ(link.write("early"), 0);

    QByteArray received;
    QObject::connect(&link, &PortLink::dataReceived, &link, [&received](const QByteArray &d) { received += d; });
    QTcpSocket indicator;
    indicator.connectToHost(QHostAddress::LocalHost, link.listeningPort());
    ASSERT_TRUE(kvtest::waitFor([&] { return link.hasPeer(); }));
    indicator.write("\x02 12.5 kg\r\n");
    ASSERT_TRUE(kvtest::waitFor([&] { return received.size() >= 11; }));
    EXPECT_EQ(received, QByteArray("\x02 12.5 kg\r\n"));

    link.write("T\r\n");
    ASSERT_TRUE(kvtest::waitFor([&] { return indicator.bytesAvailable() >= 3; }));
    EXPECT_EQ(indicator.readAll(), QByteArray("T\r\n"));

    // A reconnecting indicator replaces its old connection.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, link.listeningPort());
    // The old connection must be gone first, or hasPeer() below could still be true because of it.
    ASSERT_TRUE(kvtest::waitFor([&] { return indicator.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(kvtest::waitFor([&] { return link.hasPeer(); }));
    link.write("G");
    ASSERT_TRUE(kvtest::waitFor([&] { return second.bytesAvailable() >= 1; }));
    EXPECT_EQ(second.readAll(), QByteArray("G"));

    link.close();
    EXPECT_FALSE(link.isOpen());
    // Closing the link drops the connected peer too, not just the listening socket.
    ASSERT_TRUE(kvtest::waitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(TcpServerLinkTest, portInUseFailsWithBindError)
{
    // Holds the port for the whole test, so the link's bind has to fail.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    TcpServerLink link(QHostAddress::LocalHost, portText(other.serverPort()));
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    EXPECT_FALSE(link.open());
    EXPECT_EQ(link.error(), PortLink::Error::BindFailed);
    // The message names the port, so a user can tell which one is taken.
    EXPECT_TRUE(link.errorString().contains(portText(other.serverPort())));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(link.isOpen());
}
