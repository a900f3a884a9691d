/*
 * Runs the built scale-sim program as a child process and checks the weight packets it sends over
 * TCP, UDP and a pseudo-terminal. A test starts the simulator through the fixture, takes the
 * endpoint from its first output line, and reads from there while kvtest::waitFor turns the event
 * loop. The TCP tests also pass the received bytes to ParseWeightPacket, so simulator and parser
 * have to agree on the format.
 */
#include "KvTestSupport.h"
#include "platform/ports/PacketMatcher.h"
#include "scale/WeightParse.h"

#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs scale-sim and reads the line that says where it is.
class ScaleSimTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A run without --count is still streaming or listening here, also after a failed ASSERT.
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(3000);
        }
    }

    QString start(const QStringList &args)
    {
        sim.setProgram(kvtest::binaryDir() + "/stage/bin/scale-sim");
        sim.setArguments(args);
        sim.start();
        if (!sim.waitForStarted(5000))
            return {};
        // Waits for a whole line, so the address is never read half written; an early exit ends
        // the wait at once. A failed start gives an empty or different line, which the callers'
        // startsWith checks catch.
        kvtest::waitFor([this] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, 5000);
        return QString::fromLocal8Bit(sim.readLine()).trimmed();
    }

    static quint16 portOf(const QString &where) { return quint16(where.section(':', -1).toUInt()); }

    QProcess sim;
};

WeightFraming framing()
{
    WeightFraming f;
    f.ConditionGross = "GS";
    f.ConditionMotion = "MO";
    f.ConditionNegative = "-";
    return f;
}


} // namespace

TEST_F(ScaleSimTest, tcpStreamFramesAndParses)
{
    const QString where = start({"--mode", "tcp", "--rate", "50"});
    ASSERT_TRUE(where.startsWith("tcp 127.0.0.1:")) << where.toStdString();

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, portOf(where));
    ASSERT_TRUE(kvtest::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

    kv::PacketMatcher matcher;
    matcher.setEndString("\n");
    matcher.setEnabled(true);
    std::vector<QByteArray> packets;
    QObject::connect(&matcher, &kv::PacketMatcher::packetReceived, &matcher,
                     [&](const QByteArray &p) { packets.push_back(p); });
    // Bytes that came before this connection stay in the socket's buffer, and readAll() takes them
    // at the next readyRead.
    QObject::connect(&socket, &QTcpSocket::readyRead, &matcher, [&] { matcher.feed(socket.readAll()); });
    ASSERT_TRUE(kvtest::waitFor([&] { return packets.size() >= 3; }));

    for (const QByteArray &p : packets) {
        // The line end that closes a packet stays part of it. The \x02 escape ends at G, which is
        // no hex digit.
        EXPECT_EQ(p, "\x02GS  0012.50kg\r\n");
        const WeightReading r = ParseWeightPacket(QString::fromLatin1(p), framing());
        EXPECT_EQ(r.displayText, "0012.50");
        EXPECT_EQ(r.statusFlags, WeightStatusGross);
    }
}

TEST_F(ScaleSimTest, readCommandAnswersWithOnePacketAndIsReported)
{
    // Rate 0 leaves the command as the only trigger for a packet, and width 0 drops the zero
    // padding: "-3.50", not "0012.50" style.
    const QString where = start({"--rate", "0", "--read-command", "'R'^M^J", "--profile", "negative",
                                 "--weight", "3.5", "--width", "0"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, portOf(where));
    ASSERT_TRUE(kvtest::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray got;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { got += socket.readAll(); });

    // Split across writes, as a slow sender would.
    socket.write("R\r");
    socket.flush();
    kvtest::waitFor([] { return false; }, 50);
    socket.write("\n");
    ASSERT_TRUE(kvtest::waitFor([&] { return got.endsWith('\n'); }));
    kvtest::waitFor([] { return false; }, 200); // nothing more may follow
    EXPECT_EQ(got, "\x02GS -3.50kg\r\n");

    const WeightReading r = ParseWeightPacket(QString::fromLatin1(got), framing());
    EXPECT_EQ(r.displayText, "-3.50");
    EXPECT_EQ(r.statusFlags, WeightStatusGross | WeightStatusNegative);

    QByteArray out;
    EXPECT_TRUE(kvtest::waitFor([&] {
        // Output may arrive in pieces, so it is gathered until the word is complete.
        out += sim.readAllStandardOutput();
        return out.contains("received ");
    }));
}

TEST_F(ScaleSimTest, udpSendsOneDatagramPerPacket)
{
    QUdpSocket receiver;
    // Bound before the simulator starts, since a datagram sent to an unbound port is lost and only
    // three are sent.
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    const QString where = start({"--mode", "udp", "--port", QString::number(receiver.localPort()), "--rate",
                                 "50", "--count", "3", "--profile", "ramp", "--steps", "2", "--weight", "10"});
    ASSERT_TRUE(where.startsWith("udp ")) << where.toStdString();

    std::vector<QByteArray> datagrams;
    ASSERT_TRUE(kvtest::waitFor([&] {
        while (receiver.hasPendingDatagrams()) {
            QByteArray d(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(d.data(), d.size());
            datagrams.push_back(d);
        }
        return datagrams.size() >= 3;
    }));
    // Two steps up to 10 give 0, 5 and 10; the packets say motion until the final weight is
    // reached.
    EXPECT_EQ(datagrams[0], "\x02MO  0000.00kg\r\n");
    EXPECT_EQ(datagrams[1], "\x02MO  0005.00kg\r\n");
    EXPECT_EQ(datagrams[2], "\x02GS  0010.00kg\r\n");
    EXPECT_TRUE(sim.waitForFinished(5000)); // --count ends it
}

TEST_F(ScaleSimTest, ptyStreamsToItsSlave)
{
    const QString where = start({"--mode", "pty", "--rate", "50"});
    ASSERT_TRUE(where.startsWith("pty /")) << where.toStdString();
    // mid(4) cuts off "pty ". Without O_NONBLOCK a read with no data would block and waitFor could
    // not time out.
    const int fd = ::open(where.mid(4).toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray got;
    // The result is kept rather than asserted here, so the descriptor is closed on failure too.
    const bool arrived = kvtest::waitFor([&] {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, int(n));
        // The \r arrives only if the terminal does not translate input; ICRNL would turn it into
        // \n.
        return got.contains("kg\r\n");
    });
    ::close(fd);
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(got.contains("\x02GS  0012.50kg\r\n")) << got.toStdString();
}
