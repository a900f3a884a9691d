/*
 * Runs the Ethernet I/O code against a Modbus test server on the loopback interface, so no real
 * module is needed. Tests set inputs and coils on the server and compare them with what the opened
 * module reads, or write through the module and look at the server. Discovery works from a
 * candidate list that is set by a free function and outlives each discovery object, so the fixture
 * clears it after every test. Failure cases use a port whose server is gone, malformed addresses,
 * or a process with its low descriptors used up.
 */
#include "platform/system/KvEthernetIo.h"
#include "KvModbusTestServer.h"
#include "KvTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <vector>

namespace {

QByteArray loopbackAddress(const kvtest::ModbusTestServer &server)
{
    return QByteArrayLiteral("127.0.0.1:") + QByteArray::number(server.port());
}

// A loopback port with nothing listening.
int closedPort()
{
    // The port number is read before the server is destroyed at return, so the caller gets a port
    // that was just given up.
    kvtest::ModbusTestServer gone;
    return gone.port();
}

class EthernetIoTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test goes on without
    // its server.
    void SetUp() override { ASSERT_TRUE(server.listening()); }
    void TearDown() override { kv::setEioDiscoveryAddresses({}); }
    kvtest::ModbusTestServer server;
};

TEST(EthernetIoAddress, addressesParseWithDefaultsAndMalformedOnesAreRefused)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *host;
        int port;
        int unit;
    };
    // The form is host[:port][/unit], with port 502 and unit 247 filled in when left out. Port 0,
    // a port above 65535 and unit 256 are refused outright, not clamped or replaced by the
    // defaults.
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 502, 247},
        {"127.0.0.1:1502", true, "127.0.0.1", 1502, 247},
        {"localhost:1502/3", true, "localhost", 1502, 3},
        {"", false, "", 0, 0},
        {"127.0.0.1:0", false, "", 0, 0},
        {"127.0.0.1:70000", false, "", 0, 0},
        {"127.0.0.1/256", false, "", 0, 0},
        {"host name", false, "", 0, 0},
    };
    for (const Case &c : cases) {
        QByteArray host;
        int port = 0;
        int unit = 0;
        const bool ok = kv::parseEioAddress(c.text, host, port, unit);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The outputs are compared for accepted addresses only; what they hold after a refusal is
        // not part of the contract tested here.
        if (ok && c.ok) {
            EXPECT_EQ(host, QByteArray(c.host)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
            EXPECT_EQ(unit, c.unit) << c.text;
        }
    }
}

TEST_F(EthernetIoTest, discoveryKeepsOnlyTheAddressesThatAnswer)
{
    const QByteArray live = loopbackAddress(server);
    const QByteArray dead = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(closedPort());
    kv::setEioDiscoveryAddresses(
        {QString::fromLatin1(dead), QString::fromLatin1(live), QStringLiteral("bad address")});

    kv::EioDiscovery discovery;
    EXPECT_EQ(discovery.search(), 1);
    discovery.first();
    char buffer[32] = {};
    ASSERT_EQ(discovery.currentAddress(buffer, int(sizeof buffer)), 0);
    EXPECT_EQ(QByteArray(buffer), live);
    // With one address found, the first next() already runs past the end. It reports that with a
    // non-zero result, and currentAddress() then gives -1 until first() goes back to the start.
    EXPECT_NE(discovery.next(), 0);
    EXPECT_EQ(discovery.currentAddress(buffer, int(sizeof buffer)), -1);

    // An address longer than the buffer is refused, not cut.
    discovery.first();
    char small[4] = {};
    EXPECT_EQ(discovery.currentAddress(small, int(sizeof small)), -1);
}

TEST_F(EthernetIoTest, withoutCandidatesDiscoveryFindsNothing)
{
    kv::setEioDiscoveryAddresses({});
    kv::EioDiscovery discovery;
    EXPECT_EQ(discovery.search(), 0);
    char buffer[32] = {};
    discovery.first();
    EXPECT_EQ(discovery.currentAddress(buffer, int(sizeof buffer)), -1);
}

TEST_F(EthernetIoTest, inputsAndOutputsTravelAsBitsOfOneByte)
{
    auto module = kv::EioModule::open(loopbackAddress(server));
    ASSERT_TRUE(module);

    server.setInputs(0b1010'0101);
    uint8_t inputs = 0;
    ASSERT_EQ(module->readInputs(0, 8, &inputs), 0);
    EXPECT_EQ(inputs, 0b1010'0101);

    ASSERT_EQ(module->writeOutputs(0, 8, 0b1000'0001), 0);
    EXPECT_EQ(server.coils(), 0b1000'0001);
    // The server's coils now differ from the byte written above, so readOutputs() has to ask the
    // server and cannot repeat the last write. The pattern is not symmetric either: reversed bit
    // order would give 0000'0110.
    server.setCoils(0b0110'0000);
    uint8_t outputs = 0;
    ASSERT_EQ(module->readOutputs(0, 8, &outputs), 0);
    EXPECT_EQ(outputs, 0b0110'0000);

    uint8_t config[20] = {};
    EXPECT_EQ(module->readConfiguration(config, int(sizeof config)), 0);

    // Nine bits do not fit the single result byte, and a negative start has no meaning, so both
    // are refused.
    EXPECT_EQ(module->readInputs(0, 9, &inputs), -1);
    EXPECT_EQ(module->readInputs(-1, 8, &inputs), -1);
}

TEST_F(EthernetIoTest, openingAnAddressWithoutModuleFails)
{
    const QByteArray dead = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(closedPort());
    QString error;
    EXPECT_FALSE(kv::EioModule::open(dead, 300, &error));
    EXPECT_TRUE(error.contains(QString::fromLatin1(dead))) << error.toStdString();
    EXPECT_FALSE(kv::EioModule::open(QByteArrayLiteral("not an address"), 300));
}

TEST_F(EthernetIoTest, aModuleThatGoesAwayMakesReadsFail)
{
    // A second server is used so that it can be destroyed while the module is still connected to
    // it.
    auto server2 = std::make_unique<kvtest::ModbusTestServer>();
    auto module = kv::EioModule::open(loopbackAddress(*server2), 300);
    ASSERT_TRUE(module);
    server2.reset();
    uint8_t bits = 0x5A;
    EXPECT_EQ(module->readInputs(0, 8, &bits), -1);
    // A failed read leaves the caller's byte as it was, so the return value is what tells old data
    // from new.
    EXPECT_EQ(bits, 0x5A);
}

// Every descriptor below FD_SETSIZE in use, as in a program that raised its
// limit of open files and serves many clients: the library's select() cannot
// watch the next one, so neither an open nor a probe may hand it over. The
// open fails with a clear error, the probe finds nothing, and nothing
// crashes; with a descriptor to spare again the module opens.
TEST_F(EthernetIoTest, aDescriptorBeyondWhatSelectCanWatchIsRefused)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlimit before = files;
    // The test needs room above FD_SETSIZE for the sockets it expects to be refused. With
    // FD_SETSIZE at 1024, a hard limit of 1040 or less skips it.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max <= rlim_t(FD_SETSIZE) + 16)
        GTEST_SKIP() << "the hard limit of open files keeps every descriptor below " << FD_SETSIZE;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? rlim_t(FD_SETSIZE) * 4 : files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    // The destructor closes the descriptors and restores the old limit on every way out, including
    // a failed ASSERT, so later tests do not run short of descriptors.
    struct Filler
    {
        std::vector<int> fds;
        rlimit limit;
        ~Filler()
        {
            for (const int fd : fds)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    } filler{{}, before};
    // Until the lowest free descriptor is FD_SETSIZE or more.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = fd < FD_SETSIZE - 1 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
        filler.fds.push_back(fd);
    ASSERT_FALSE(filler.fds.empty());
    // F_DUPFD_CLOEXEC with 0 returns the lowest free number, so ending on FD_SETSIZE - 1 proves
    // that everything below is taken and that the loop did not stop early on an error.
    ASSERT_EQ(filler.fds.back(), FD_SETSIZE - 1);

    const QByteArray live = loopbackAddress(server);
    QString error;
    EXPECT_FALSE(kv::EioModule::open(live, 300, &error));
    EXPECT_TRUE(error.contains(QString::number(FD_SETSIZE)) && error.contains(QString::fromLatin1(live)))
        << error.toStdString();
    kv::setEioDiscoveryAddresses({QString::fromLatin1(live)});
    kv::EioDiscovery discovery;
    EXPECT_EQ(discovery.search(), 0);

    // One for this end, one for the test server's.
    for (int i = 0; i < 2; ++i) {
        ::close(filler.fds.back());
        // The closed number must leave the list, because the module or the server may soon own it
        // and the destructor would close it under them.
        filler.fds.pop_back();
    }
    auto module = kv::EioModule::open(live, 1000, &error);
    ASSERT_TRUE(module) << error.toStdString();
    server.setInputs(0b0011'1100);
    uint8_t inputs = 0;
    EXPECT_EQ(module->readInputs(0, 8, &inputs), 0);
    EXPECT_EQ(inputs, 0b0011'1100);
}

TEST(EthernetIoVersion, versionIsTheModbusLibrarys)
{
    const kv::EioVersion v = kv::eioLibraryVersion();
    // Only a lower bound is checked, so a newer library does not break the test.
    EXPECT_GE(v.major, 3);
}

} // namespace
