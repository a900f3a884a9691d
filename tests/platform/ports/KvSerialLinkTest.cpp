/*
 * The serial link is run against a pseudo-terminal, so no hardware is needed. A test opens the
 * link on the slave path and plays the device through the master, watching the link's signals, its
 * error state and the bytes that come out at the other end. Line settings are caught in a subclass
 * before they go to the port. Most results arrive through the event loop, so the tests wait for a
 * condition and then check.
 */
#include "platform/ports/KvSerialLink.h"

#include "KvTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

using kv::PortLink;
using kv::SerialLineSettings;
using kv::SerialLink;
using kv::SerialPortSettings;

namespace {

// A pseudo-terminal pair: the link opens the slave path, the test plays the
// device on the master side.
class Pty
{
public:
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK
        // lets readAvailable() come back when nothing is waiting.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The slave cannot be opened before it is granted and unlocked. If any step fails the path
        // stays empty, which ok() reports.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~Pty() { closeMaster(); }
    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    void send(const QByteArray &bytes) const { ASSERT_EQ(::write(m_master, bytes.constData(), bytes.size()), bytes.size()); }
    QByteArray readAvailable() const
    {
        QByteArray out;
        char buffer[512];
        ssize_t n;
        // Ends at -1 when nothing more is waiting for now, so the result may be empty or only part
        // of what was written.
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Makes a second call harmless: the destructor also comes here after a test has closed the
        // master itself.
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

// Records what reaches the device, which a pty would silently ignore.
class SpiedSerialLink : public SerialLink
{
public:
    using SerialLink::SerialLink;
    QList<SerialLineSettings> applied;

protected:
    bool applyLineSettings(QSerialPort &port, const SerialLineSettings &line) override
    {
        applied.append(line);
        return SerialLink::applyLineSettings(port, line);
    }
};

// The range holds bytes a terminal may act on instead of passing through, such as 0x03
// (interrupt), 0x0D (carriage return) and 0x11 and 0x13 (flow control). They arrive unchanged only
// if the link has put the line into raw mode.
QByteArray allBytesFrom1To255()
{
    QByteArray bytes;
    for (int b = 1; b <= 255; ++b)
        bytes.append(char(b));
    return bytes;
}

class SerialLinkTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a terminal.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    SerialPortSettings settingsFor(int baud = 9600, int parity = 0, int dataBits = 8, int stopBits = 1) const
    {
        return {pty.slavePath(), baud, parity, dataBits, stopBits};
    }
    Pty pty;
};

} // namespace

TEST_F(SerialLinkTest, bytesFromTheDeviceArriveUnchanged)
{
    SerialLink link(settingsFor());
    QSignalSpy opened(&link, &PortLink::opened);
    ASSERT_TRUE(link.open()) << link.errorString().toStdString();
    EXPECT_TRUE(link.isOpen());
    EXPECT_EQ(opened.count(), 1);

    QByteArray received;
    // The bytes may come in several pieces, so they are joined before the comparison.
    QObject::connect(&link, &PortLink::dataReceived, &link, [&received](const QByteArray &d) { received += d; });
    const QByteArray sent = allBytesFrom1To255();
    pty.send(sent);
    ASSERT_TRUE(kvtest::waitFor([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);
}

TEST_F(SerialLinkTest, writtenBytesReachTheDevice)
{
    SerialLink link(settingsFor());
    ASSERT_TRUE(link.open());
    const QByteArray command = QByteArray("\x02Z\r\n") + QByteArray("\x80\xff", 2);
    EXPECT_EQ(link.write(command), command.size());
    QByteArray got;
    ASSERT_TRUE(kvtest::waitFor([&] {
        got += pty.readAvailable();
        return got.size() >= command.size();
    }));
    EXPECT_EQ(got, command);
}

TEST_F(SerialLinkTest, storedSettingsReachTheDeviceAsLineSettings)
{
    struct Case
    {
        int baud, parity, dataBits, stopBits;
        SerialLineSettings expected;
    };
    // The stored parity numbers are not QSerialPort's own: stored 1 is odd and 3 is mark, while in
    // Qt's enum 3 is OddParity and 5 is MarkParity. A plain cast would set the wrong parity.
    const Case cases[] = {
        {9600, 0, 8, 1, {9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}},
        {1200, 4, 7, 2, {1200, QSerialPort::SpaceParity, QSerialPort::Data7, QSerialPort::TwoStop}},
        {9600, 2, 7, 2, {9600, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop}},
        {4800, 1, 5, 1, {4800, QSerialPort::OddParity, QSerialPort::Data5, QSerialPort::OneStop}},
        {19200, 3, 6, 1, {19200, QSerialPort::MarkParity, QSerialPort::Data6, QSerialPort::OneStop}},
    };
    for (const Case &c : cases) {
        SpiedSerialLink link(settingsFor(c.baud, c.parity, c.dataBits, c.stopBits));
        // The result is not checked, because only the settings handed to the port matter here.
        link.open();
        ASSERT_EQ(link.applied.size(), 1) << c.baud;
        EXPECT_EQ(link.applied.constFirst(), c.expected) << c.baud << " " << c.parity;
    }
}

TEST_F(SerialLinkTest, settingsLinuxCannotDoFailToOpenWithAClearError)
{
    struct Case
    {
        int parity, dataBits, stopBits;
        const char *message;
    };
    // Each row has one bad value among good ones, so the message must name that one. Stop bits
    // stored as 0 mean 1.5.
    const Case cases[] = {
        {0, 8, 0, "1.5 stop bits are not supported"},
        {0, 4, 1, "4 data bits are not supported"},
        {9, 8, 1, "Parity 9 is not supported"},
    };
    for (const Case &c : cases) {
        SpiedSerialLink link(settingsFor(9600, c.parity, c.dataBits, c.stopBits));
        QSignalSpy errors(&link, &PortLink::errorOccurred);
        EXPECT_FALSE(link.open());
        EXPECT_FALSE(link.isOpen());
        // The settings are refused before anything is applied to the device.
        EXPECT_TRUE(link.applied.isEmpty());
        EXPECT_EQ(link.error(), PortLink::Error::InvalidSettings);
        EXPECT_TRUE(link.errorString().contains(QLatin1String(c.message))) << link.errorString().toStdString();
        EXPECT_TRUE(link.errorString().startsWith(pty.slavePath()));
        EXPECT_EQ(errors.count(), 1);
    }
}

TEST_F(SerialLinkTest, missingDeviceReportsNotFound)
{
    SerialLink link({QStringLiteral("/dev/kv-no-such-tty"), 9600, 0, 8, 1});
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    EXPECT_FALSE(link.open());
    EXPECT_EQ(link.error(), PortLink::Error::DeviceNotFound);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(link.write("x"), -1);
}

TEST_F(SerialLinkTest, closingEmitsClosedOnceAndStopsDelivery)
{
    SerialLink link(settingsFor());
    QSignalSpy closed(&link, &PortLink::closed);
    QSignalSpy data(&link, &PortLink::dataReceived);
    ASSERT_TRUE(link.open());
    link.close();
    // The second close finds the link closed already and must not signal again.
    link.close();
    EXPECT_EQ(closed.count(), 1);
    pty.send("late\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(data.count(), 0);
    // The failed write itself sets the error: closing is not one.
    EXPECT_EQ(link.write("x"), -1);
    EXPECT_EQ(link.error(), PortLink::Error::NotOpen);
    // It opens again after a close.
    EXPECT_TRUE(link.open());
}

TEST_F(SerialLinkTest, aDeviceThatGoesAwayClosesTheLinkWithAnError)
{
    SerialLink link(settingsFor());
    QSignalSpy closed(&link, &PortLink::closed);
    QSignalSpy errors(&link, &PortLink::errorOccurred);
    ASSERT_TRUE(link.open());
    // Closing the master hangs up the slave, much as a pulled-out adapter would.
    pty.closeMaster();
    ASSERT_TRUE(kvtest::waitFor([&] { return !link.isOpen(); }));
    // Once: a hung-up device must not flood its listeners.
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(closed.count(), 1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(link.error(), PortLink::Error::ResourceError);
}

TEST_F(SerialLinkTest, aDeviceThatDoesNotKeepUpLosesOldOutputNotMemory)
{
    SerialLink link(settingsFor());
    // Room for 40 of the 100-byte lines written below.
    link.setOutputLimit(4096);
    ASSERT_TRUE(link.open());
    // The device reads nothing while a long stream is written.
    QByteArray last;
    for (int i = 0; i < 2000; ++i) {
        // Each line is 99 digits and a newline, so i = 7 gives 98 zeros, a 7 and the newline. The
        // 2000 lines come to 200,000 bytes, and as no two are alike, the last one can be
        // recognised at the end.
        last = QByteArray::number(i).rightJustified(99, '0') + '\n';
        link.write(last);
        EXPECT_LE(link.bytesToWrite(), 4096);
        // Now and then the link gets a chance to pass output on, so the terminal's own buffer
        // fills up too.
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_GT(link.droppedOutputBytes(), 0);
    // The newest output still arrives.
    QByteArray got;
    // Reading makes room in the terminal, and the link then sends what it still holds. Lines may
    // be missing in between, so only the end is compared.
    ASSERT_TRUE(kvtest::waitFor([&] {
        got += pty.readAvailable();
        return got.endsWith(last);
    }));
}
