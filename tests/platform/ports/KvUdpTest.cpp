#include "platform/ports/KvUdpClient.h"
#include "platform/ports/KvUdpListener.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using kv::PortLink;
using kv::UdpClient;
using kv::UdpListener;

namespace {

QByteArray highBytes()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xff; ++b)
        bytes.append(char(b));
    return bytes;
}

// Sends the datagrams "0", "1", ... to a loopback port from a thread of its
// own, as a scale on the network does whatever the reading thread is doing:
// one about every `gapUs`, the last `lastBurst` of them at once.
class NumberedSender
{
public:
    NumberedSender(quint16 port, int count, int gapUs, int lastBurst = 0)
        : m_thread([this, port, count, gapUs, lastBurst] {
              const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
              sockaddr_in to{};
              to.sin_family = AF_INET;
              to.sin_port = htons(port);
              to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              for (int i = 0; i < count; ++i) {
                  const QByteArray packet = QByteArray::number(i);
                  // A send the system refuses for the moment is tried again.
                  for (int tries = 0; tries < 100; ++tries) {
                      if (::sendto(fd, packet.constData(), size_t(packet.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&to), sizeof to) >= 0) {
                          ++m_sent;
                          break;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  if (gapUs > 0 && i < count - lastBurst)
                      std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
              }
              ::close(fd);
              m_done = true;
          })
    {
    }
    ~NumberedSender() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool finished() const { return m_done; }
    // The datagrams the system took.
    qint64 sent() const { return m_sent; }

private:
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Every datagram sent was read or dropped by the system. A loaded machine
// drops some of a dense stream while the reading thread waits for a core;
// without a count of those, the whole stream must be read.
bool allReadOrDropped(qint64 read, const NumberedSender &sender, quint16 port)
{
    return sender.finished() && read + qint64(kvtest::udpReceiveDrops(port).value_or(0)) >= sender.sent();
}

std::string readAndDropped(qint64 read, const NumberedSender &sender, quint16 port)
{
    const std::optional<quint64> dropped = kvtest::udpReceiveDrops(port);
    return std::to_string(read) + " read, " + (dropped ? std::to_string(*dropped) : std::string("unknown")) +
           " dropped of " + std::to_string(sender.sent()) + " sent";
}

// A reader that keeps up loses little of a stream even when its thread waits
// for a core now and then (a few dozen of 2000 with a second test suite
// beside it); one that reads too little per wake-up makes the system drop
// most of it. The bound is far from both.
bool fewDropped(quint64 dropped, qint64 arrived)
{
    return dropped * 4 <= quint64(arrived);
}

// Counts what each wake-up of this thread's listeners delivers, from the hook
// that runs when a wake-up's reading ends.
class WakeupShares
{
public:
    explicit WakeupShares(UdpListener &listener)
        : m_counting(QObject::connect(&listener, &PortLink::dataReceived, &listener, [this] { ++m_thisWakeup; }))
    {
        s_current = this;
        UdpListener::setAfterReading(&WakeupShares::wakeupEnded);
    }
    ~WakeupShares()
    {
        UdpListener::setAfterReading(nullptr);
        s_current = nullptr;
        QObject::disconnect(m_counting);
    }
    WakeupShares(const WakeupShares &) = delete;
    WakeupShares &operator=(const WakeupShares &) = delete;

    const std::vector<int> &shares() const { return m_shares; }

private:
    static void wakeupEnded()
    {
        if (s_current)
            s_current->m_shares.push_back(std::exchange(s_current->m_thisWakeup, 0));
    }
    static inline WakeupShares *s_current = nullptr;
    QMetaObject::Connection m_counting;
    int m_thisWakeup = 0;
    std::vector<int> m_shares;
};

// The numbered datagrams read are in order, each once, and none other.
void expectRisingNumbers(const QList<QByteArray> &packets, int count)
{
    int previous = -1;
    for (const QByteArray &packet : packets) {
        bool number = false;
        const int n = packet.toInt(&number);
        ASSERT_TRUE(number && n > previous && n < count) << packet.constData() << " after " << previous;
        previous = n;
    }
}

} // namespace

TEST(UdpListenerTest, everyDatagramIsOnePacketWithItsBytesIntact)
{
    UdpListener listener(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener.open()) << listener.errorString().toStdString();
    QList<QByteArray> packets;
    QObject::connect(&listener, &PortLink::dataReceived, &listener,
                     [&packets](const QByteArray &d) { packets.append(d); });

    const QList<QByteArray> sent = {highBytes(), QByteArray("\x02+0012.5\r\n\x02+0013.0\r\n"),
                                    QByteArray("\x00\x01 kg", 5)};
    QUdpSocket sender;
    for (const QByteArray &d : sent)
        sender.writeDatagram(d, QHostAddress::LocalHost, listener.boundPort());
    ASSERT_TRUE(kvtest::waitFor([&] { return packets.size() >= sent.size(); }));
    EXPECT_EQ(packets, sent);
}

// Datagrams already waiting when the loop comes round are read one wake-up's
// share at a turn: a flood cannot hold the thread, and nothing waits for a
// datagram behind it to be read. The whole burst is in the queue before the
// loop turns, so no timing plays a part.
TEST(UdpListenerTest, aBurstLargerThanOneWakeupIsReadAShareAtATurnInOrder)
{
    UdpListener listener(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener.open());
    QList<QByteArray> packets;
    QObject::connect(&listener, &PortLink::dataReceived, &listener,
                     [&packets](const QByteArray &d) { packets.append(d); });
    WakeupShares wakeups(listener);
    const int share = UdpListener::MaxDatagramsPerWakeup;
    const int count = share * 2 + 5;
    QUdpSocket sender;
    for (int i = 0; i < count; ++i)
        sender.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, listener.boundPort());
    // The system may hand them over after the sends return: wait for them
    // without turning the event loop.
    std::optional<int> queued;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(1)) {
        queued = kvtest::udpQueuedDatagrams(listener.boundPort());
        if (!queued || *queued >= count)
            break;
    }
    ASSERT_EQ(queued, count) << "dropped " << kvtest::udpReceiveDrops(listener.boundPort()).value_or(0);

    QCoreApplication::processEvents();
    EXPECT_EQ(wakeups.shares(), std::vector<int>{share}) << "after one turn of the loop";
    ASSERT_TRUE(kvtest::waitFor([&] { return packets.size() >= count; })) << packets.size() << " of " << count;
    EXPECT_EQ(wakeups.shares(), (std::vector<int>{share, share, count - 2 * share}));
    ASSERT_EQ(packets.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(packets.at(i), QByteArray::number(i));
}

TEST(UdpListenerTest, readingGoesOnAfterAFloodBeyondTheReceiveQueue)
{
    UdpListener listener(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener.open());
    int flood = 0;
    QList<QByteArray> after;
    QObject::connect(&listener, &PortLink::dataReceived, &listener, [&](const QByteArray &d) {
        if (d.startsWith("after"))
            after.append(d);
        else
            ++flood;
    });

    // A sender on a thread of its own, as fast as it can: far more than the
    // system's receive queue holds while the listener's thread is busy.
    const quint16 port = listener.boundPort();
    NumberedSender sender(port, 40000, 0);
    ASSERT_TRUE(kvtest::waitFor([&] { return sender.finished(); }, 60000));
    sender.join();
    // What the receive queue held is read off first: the rest the system dropped.
    if (kvtest::udpReceiveDrops(port)) {
        ASSERT_TRUE(kvtest::waitFor([&] { return allReadOrDropped(flood, sender, port); }, 60000))
            << readAndDropped(flood, sender, port);
        EXPECT_EQ(flood + qint64(*kvtest::udpReceiveDrops(port)), sender.sent());
    } else {
        for (int seen = -1; seen != flood;) {
            seen = flood;
            kvtest::waitFor([] { return false; }, 500);
        }
    }
    EXPECT_GT(flood, 0);

    // Then the steady stream: every datagram of it arrives.
    QUdpSocket steady;
    for (int i = 0; i < 10; ++i) {
        steady.writeDatagram("after" + QByteArray::number(i), QHostAddress::LocalHost, port);
        kvtest::waitFor([&] { return after.size() > i; }, 200);
    }
    ASSERT_TRUE(kvtest::waitFor([&] { return after.size() == 10; })) << after.size();
    EXPECT_EQ(after.last(), "after9");
}

TEST(UdpListenerTest, badSettingsAndBusyPortAreReportedClearly)
{
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));
    struct Case
    {
        QString address, port;
        PortLink::Error error;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("abc"), PortLink::Error::InvalidSettings,
         QStringLiteral("UDP port \"abc\" is not a number")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("70000"), PortLink::Error::InvalidSettings,
         QStringLiteral("UDP port \"70000\"")},
        {QStringLiteral("not-an-address"), QStringLiteral("7777"), PortLink::Error::InvalidSettings,
         QStringLiteral("is not an IP address")},
        {QStringLiteral("127.0.0.1"), QString::number(other.localPort()), PortLink::Error::BindFailed,
         QStringLiteral("Cannot listen for UDP on 127.0.0.1:%1").arg(other.localPort())},
    };
    for (const Case &c : cases) {
        UdpListener listener(c.address, c.port);
        QSignalSpy errors(&listener, &PortLink::errorOccurred);
        EXPECT_FALSE(listener.open()) << c.port.toStdString();
        EXPECT_FALSE(listener.isOpen());
        EXPECT_EQ(listener.error(), c.error);
        EXPECT_TRUE(listener.errorString().contains(c.message)) << listener.errorString().toStdString();
        EXPECT_EQ(errors.count(), 1);
    }
}

TEST(UdpListenerTest, closedListenerFreesItsPort)
{
    UdpListener listener(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener.open());
    const quint16 port = listener.boundPort();
    listener.close();
    UdpListener again(QStringLiteral("127.0.0.1"), QString::number(port));
    EXPECT_TRUE(again.open()) << again.errorString().toStdString();
}

TEST(UdpListenerTest, manyListenersEachGetOnlyTheirOwnDatagrams)
{
    // All listeners share one wake-up source; each datagram still reaches
    // exactly the listener of its port, IPv4 and IPv6 alike.
    std::vector<std::unique_ptr<UdpListener>> listeners;
    std::vector<QList<QByteArray>> received(20);
    for (int i = 0; i < 20; ++i) {
        listeners.push_back(std::make_unique<UdpListener>(i % 2 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"),
                                                          QStringLiteral("0")));
        ASSERT_TRUE(listeners.back()->open()) << listeners.back()->errorString().toStdString();
        QObject::connect(listeners.back().get(), &PortLink::dataReceived, listeners.back().get(),
                         [&received, i](const QByteArray &d) { received[std::size_t(i)].append(d); });
    }
    QUdpSocket sender;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 20; ++i)
            sender.writeDatagram(QByteArray::number(i) + ":" + QByteArray::number(round),
                                 i % 2 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost,
                                 listeners[std::size_t(i)]->boundPort());
    ASSERT_TRUE(kvtest::waitFor([&] {
        return std::all_of(received.begin(), received.end(), [](const auto &r) { return r.size() >= 3; });
    }));
    kvtest::waitFor([] { return false; }, 50);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(received[std::size_t(i)],
                  (QList<QByteArray>{QByteArray::number(i) + ":0", QByteArray::number(i) + ":1",
                                     QByteArray::number(i) + ":2"}));
}

TEST(UdpListenerTest, aHandlerMayCloseOrDeleteListenersAndOpenNewOnes)
{
    // One wake-up with datagrams for both: whichever is read first deletes the
    // other and closes itself, as an engine closing its port in a handler does.
    auto first = std::make_unique<UdpListener>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    auto second = std::make_unique<UdpListener>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(first->open());
    ASSERT_TRUE(second->open());
    int handled = 0;
    std::unique_ptr<UdpListener> *owners[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        UdpListener *self = owners[i]->get();
        QObject::connect(self, &PortLink::dataReceived, self, [&, i](const QByteArray &) {
            ++handled;
            owners[1 - i]->reset();
            (*owners[i])->close();
        });
    }
    QUdpSocket sender;
    for (int k = 0; k < 5; ++k) {
        sender.writeDatagram("x", QHostAddress::LocalHost, first->boundPort());
        sender.writeDatagram("y", QHostAddress::LocalHost, second->boundPort());
    }
    ASSERT_TRUE(kvtest::waitFor([&] { return handled > 0; }));
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(handled, 1);

    // The last listener went in a handler; a new one reads as before.
    first.reset();
    second.reset();
    UdpListener again(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(again.open());
    QList<QByteArray> packets;
    QObject::connect(&again, &PortLink::dataReceived, &again, [&packets](const QByteArray &d) { packets.append(d); });
    sender.writeDatagram("after", QHostAddress::LocalHost, again.boundPort());
    ASSERT_TRUE(kvtest::waitFor([&] { return !packets.isEmpty(); }));
    EXPECT_EQ(packets.first(), "after");
}

TEST(UdpListenerTest, aDenseStreamIsReadToItsEndInOrderAndALaterSingleDatagramStillWakesTheListener)
{
    UdpListener listener(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    UdpListener quiet(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener.open());
    ASSERT_TRUE(quiet.open());
    const quint16 port = listener.boundPort();
    QList<QByteArray> packets, quietPackets;
    QObject::connect(&listener, &PortLink::dataReceived, &listener,
                     [&packets](const QByteArray &d) { packets.append(d); });
    QObject::connect(&quiet, &PortLink::dataReceived, &quiet,
                     [&quietPackets](const QByteArray &d) { quietPackets.append(d); });

    // One about every 100 us, dense enough that the listener reads on its
    // short clock; the end comes at once, more than one wake-up's share.
    const int count = 2000;
    NumberedSender sender(port, count, 100, UdpListener::MaxDatagramsPerWakeup * 2);
    // A listener of the same thread with a datagram now and then is read as well.
    QUdpSocket other;
    int quietSent = 0;
    const bool finished = kvtest::waitFor(
        [&] {
            if (quietPackets.size() == quietSent && quietSent < 5)
                other.writeDatagram("q" + QByteArray::number(quietSent++), QHostAddress::LocalHost, quiet.boundPort());
            return allReadOrDropped(packets.size(), sender, port);
        },
        60000);
    sender.join();
    ASSERT_TRUE(finished) << readAndDropped(packets.size(), sender, port);
    const quint64 dropped = kvtest::udpReceiveDrops(port).value_or(0);
    EXPECT_EQ(packets.size() + qint64(dropped), sender.sent());
    EXPECT_TRUE(fewDropped(dropped, sender.sent())) << readAndDropped(packets.size(), sender, port);
    expectRisingNumbers(packets, count);
    EXPECT_GT(quietPackets.size(), 0);

    // The stream has stopped: one datagram on its own is read without a further one behind it.
    kvtest::waitFor([] { return false; }, 50);
    const qsizetype before = packets.size();
    QUdpSocket single;
    single.writeDatagram("alone", QHostAddress::LocalHost, port);
    ASSERT_TRUE(kvtest::waitFor([&] { return packets.size() > before; }, 10000));
    EXPECT_EQ(packets.last(), "alone");
}

TEST(UdpListenerTest, theLastListenerMayCloseInAHandlerWhileAStreamIsDense)
{
    auto listener = std::make_unique<UdpListener>(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(listener->open());
    const quint16 port = listener->boundPort();
    int handled = 0;
    std::optional<quint64> droppedBeforeClose;
    QObject::connect(listener.get(), &PortLink::dataReceived, listener.get(), [&](const QByteArray &) {
        if (++handled == 500) {
            droppedBeforeClose = kvtest::udpReceiveDrops(port);
            listener->close();
        }
    });
    NumberedSender sender(port, 1500, 100);
    // Until 500 are read, or until the system has dropped so many that 500
    // never will be.
    ASSERT_TRUE(kvtest::waitFor(
        [&] { return sender.finished() && (handled >= 500 || allReadOrDropped(handled, sender, port)); }, 60000))
        << readAndDropped(handled, sender, port);
    sender.join();
    ASSERT_EQ(handled, 500) << readAndDropped(handled, sender, port);
    EXPECT_TRUE(fewDropped(droppedBeforeClose.value_or(0), 500 + qint64(droppedBeforeClose.value_or(0))))
        << droppedBeforeClose.value_or(0) << " dropped before the 500th was read";

    listener.reset();
    UdpListener again(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    ASSERT_TRUE(again.open());
    QList<QByteArray> packets;
    QObject::connect(&again, &PortLink::dataReceived, &again, [&packets](const QByteArray &d) { packets.append(d); });
    QUdpSocket single;
    single.writeDatagram("after", QHostAddress::LocalHost, again.boundPort());
    ASSERT_TRUE(kvtest::waitFor([&] { return !packets.isEmpty(); }));
    EXPECT_EQ(packets.first(), "after");
}

TEST(UdpClientTest, sendsEachWriteAsOneDatagramWithBytesAsGiven)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    UdpClient client(QStringLiteral("127.0.0.1"), receiver.localPort());
    EXPECT_EQ(client.write("before open"), -1);
    ASSERT_TRUE(client.open());
    const QList<QByteArray> sent = {highBytes(), QByteArray("\x02+0012.5\r\n"), QByteArray("no markers")};
    for (const QByteArray &d : sent)
        EXPECT_EQ(client.write(d), d.size());
    QList<QByteArray> got;
    ASSERT_TRUE(kvtest::waitFor([&] {
        while (receiver.hasPendingDatagrams())
            got.append(receiver.receiveDatagram().data());
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
}

TEST(UdpClientTest, hostNameIsLookedUpInTheBackground)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    UdpClient client(QStringLiteral("localhost"), receiver.localPort());
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(kvtest::waitFor([&] {
        client.write("ping");
        return receiver.hasPendingDatagrams();
    }));
    EXPECT_EQ(receiver.receiveDatagram().data(), QByteArray("ping"));
}

TEST(UdpClientTest, unreachableTargetIsIgnored)
{
    UdpClient client(QStringLiteral("127.0.0.1"), 9);
    QSignalSpy errors(&client, &PortLink::errorOccurred);
    ASSERT_TRUE(client.open());
    for (int i = 0; i < 5; ++i) {
        client.write("x");
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(client.isOpen());
    EXPECT_EQ(errors.count(), 0);
}
