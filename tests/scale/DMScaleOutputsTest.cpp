// The engine's outputs on loopback: status page, UDP client, remote display, DDE record.
#include "DMScaleTestSupport.h"
#include "KvTestThreads.h"

#include "core/DMSystem.h"
#include "platform/net/KvStatusServer.h"
#include "platform/ports/KvPortLink.h"
#include "platform/ports/KvTcpServerLink.h"
#include "platform/ports/KvUdpClient.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/system/KvDdeServer.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scale/StatusPage.h"

#include <QAction>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

using kvtest::freeTcpPort;
using kvtest::freeUdpPort;

// The settings row for a scale's input. Layer 2 is the UDP input; the remote display rows further
// down use layer 1 for TCP and layer 0 for a serial device. The port travels as text in
// `tcp_port`, even for UDP.
QVariantMap udpInput(quint16 port)
{
    return {{"device_layer", 2}, {"ip_address", "127.0.0.1"}, {"tcp_port", QString::number(port)}};
}

// One exchange with the status server, as a browser would have it.
QByteArray fetchPage(quint16 port, const QByteArray &request = "GET / HTTP/1.0\r\n\r\n")
{
    // The waits here block without running this thread's event loop, so an answer can come only
    // because the status server works on a thread of its own. A failed connect returns an empty
    // page, which callers read as "nobody answers on that port".
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    socket.flush();
    QByteArray page;
    // The page has no length to go by: its end is the server closing the connection, which takes
    // the socket out of ConnectedState. The cap of 100 turns of 100 ms ends the loop after about
    // ten seconds if the server keeps the connection open.
    for (int turns = 0; turns < 100 && socket.state() == QAbstractSocket::ConnectedState; ++turns) {
        socket.waitForReadyRead(100);
        page += socket.readAll();
    }
    // Picks up what was buffered when the state changed, such as a page that arrived and was
    // closed before the loop made its first turn.
    page += socket.readAll();
    return page;
}

QStringList pageLines(const QByteArray &page)
{
    // Index 0 is the HTTP status line and index 1 the blank line after it, so the HTML starts at
    // index 2. An empty page splits into one empty string, which is then removed, so the result is
    // an empty list and `value(4)` on it gives an empty string.
    QStringList lines = QString::fromLatin1(page).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the last line's own end
    return lines;
}

int alertMessageCount(const TDMScale &engine)
{
    // Messages are counted, not windows, because a later alert can join a window that is already
    // open. A count of windows would miss a repeated alert.
    int count = 0;
    for (const kv::AlertWindow *window : engine.dxAlertWindowManager1->windows())
        count += window->messageCount();
    return count;
}

const kv::AlertMessage &firstAlert(const TDMScale &engine)
{
    // Needs an open window with at least one message, since `first()` must not be called on an
    // empty list. Callers assert the alert count before they come here.
    return engine.dxAlertWindowManager1->windows().first()->message(0);
}

// Fixture for scales whose input is a loopback UDP port. `makeUdpScale` picks the port and notes
// it under the scale's name, and `feed` looks it up there to play the indicator. Tests write
// further output rows between `makeUdpScale` and the assignment, because the engine takes up its
// outputs when it connects.
class OutputsTest : public EngineTest
{
protected:
    // A scale read over UDP from `sender`, with its status page on `serverPort`.
    void makeUdpScale(const QString &name, quint16 serverPort, int interval)
    {
        const quint16 input = freeUdpPort();
        inputPorts[name] = input;
        // The scale has to be made first: the server row written next names no scale, so it lands
        // on the one the store is at.
        makeScale(name, udpInput(input));
        writeRow(store().QueryScaleServer, {{"port", serverPort}, {"update_interval", interval}});
    }

    // Sends one datagram to the scale and waits until the engine has handled it.
    bool feed(TDMScale &engine, const QString &name, const QByteArray &packet)
    {
        // A name that `makeUdpScale` has not seen gives port 0; nothing reaches the engine then
        // and the wait below runs out.
        sender.writeDatagram(packet, QHostAddress::LocalHost, inputPorts.value(name));
        // The packet counts as handled once `RawPacket` equals it, so consecutive packets must
        // differ: a repeat would match the old value and return at once. Latin-1 turns each byte
        // into the character of the same number, so bytes from 0x80 up compare correctly too.
        return kvtest::waitFor([&] { return engine.RawPacket == QString::fromLatin1(packet); });
    }

    QUdpSocket sender;
    QMap<QString, quint16> inputPorts;
};

// Fetches the page before and after a packet and checks it by line index: 4 is the title, 13 the
// refresh interval, 14 the weight, 15 the raw packet, and 17 to 21 hold the name, computer,
// address and interval.
TEST_F(OutputsTest, statusPageShowsPlaceholdersUntilThePacketThenItsValuesEscaped)
{
    const QString name = QStringLiteral("Dock <A> & \"B\"");
    const quint16 serverPort = freeTcpPort();
    makeUdpScale(name, serverPort, 1500);
    TDMScale &engine = assignedEngine(name);
    ASSERT_TRUE(engine.IdTCPServer1->isActive());
    EXPECT_EQ(engine.ServerPort, serverPort);
    EXPECT_EQ(engine.ServerUpdateInterval, 1500);

    // The expected name is spelt out, so this check does not lean on `HtmlEscape`. The ampersand
    // shows the order of escaping: replaced after the brackets, it would turn `&lt;` into
    // `&amp;lt;`.
    const QString escapedName = QStringLiteral("Dock &lt;A&gt; &amp; &quot;B&quot;");
    const QString ip = GetDMSystem()->JvComputerInfoEx1->ipAddress();
    const QByteArray before = fetchPage(serverPort);
    ASSERT_TRUE(before.startsWith("HTTP/1.0 200 OK\r\n\r\n<html>\r\n")) << before.constData();
    QStringList lines = pageLines(before);
    // Counts the status line and the blank line as well as the HTML. It is an assertion because
    // the indexed reads below need the lines to exist.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[4], "<title>" + escapedName + "</title>");
    EXPECT_EQ(lines[13], "<body onload=\"JavaScript:timedRefresh(1500);\">");
    // With no packet yet, the weight and the raw packet are each a non-breaking space, so both
    // paragraphs keep their place and the line count stays 26.
    EXPECT_EQ(lines[14], "<p style=\"font-size:x-large;font-weight:bold;\">&nbsp;</p>");
    EXPECT_EQ(lines[15], "<p>&nbsp;</p>");
    EXPECT_EQ(lines[17], "<li>" + escapedName + "</li>");
    EXPECT_EQ(lines[18], "<li>" + HtmlEscape(GetDMSystem()->JvComputerInfoEx1->computerName()) + "</li>");
    EXPECT_EQ(lines[19], "<li>" + ip + ":" + QString::number(serverPort) + "</li>");
    // The address in the page and the link text that the engine offers must be the same string.
    EXPECT_EQ(lines[19], "<li>" + engine.GetServerAddressText() + "</li>");
    EXPECT_EQ(lines[21], "<li>Update interval (ms):&nbsp;1500</li>");

    // The hex escape ends at the plus sign. A digit straight after `\x02` would be taken into the
    // escape and change the first byte.
    ASSERT_TRUE(feed(engine, name, "\x02+0012.5\r\n"));
    ASSERT_FALSE(engine.DisplayText.isEmpty());
    // Any method, path and headers get the same page.
    for (const QByteArray &request : {QByteArray("GET / HTTP/1.0\r\n\r\n"),
                                      QByteArray("POST /weight?x=<1> HTTP/1.1\r\nHost: a\r\nX: y\r\n\r\n")}) {
        lines = pageLines(fetchPage(serverPort, request));
        ASSERT_EQ(lines.size(), 26) << request.constData();
        EXPECT_EQ(lines[0], "HTTP/1.0 200 OK");
        EXPECT_EQ(lines[1], "");
        // Compared with the engine's own `DisplayText`, so this test does not depend on how a
        // weight is formatted.
        EXPECT_EQ(lines[14],
                  "<p style=\"font-size:x-large;font-weight:bold;\">" + engine.DisplayText + "</p>");
        // Control bytes appear in caret notation and the text between them in quotes: 0x02 becomes
        // ^B, and the closing CR LF becomes ^M^J.
        EXPECT_EQ(lines[15], "<p>^B'+0012.5'^M^J</p>");
    }
}

TEST_F(OutputsTest, twoScalesServeTheirOwnPortIntervalAndInputState)
{
    const quint16 portA = freeTcpPort();
    makeUdpScale("Scale A", portA, 700);
    // Scale B reads from a TCP indicator that is not there: its input stays closed.
    const quint16 portB = freeTcpPort();
    // Made with `makeScale` directly, so this scale has no entry in `inputPorts` and cannot be
    // used with `feed`.
    makeScale("Scale B", tcpPort(QString::number(freeTcpPort())));
    writeRow(store().QueryScaleServer, {{"port", portB}, {"update_interval", 2500}});

    TDMScale &a = assignedEngine("Scale A");
    TDMScale &b = assignedEngine("Scale B");
    ASSERT_TRUE(a.IdTCPServer1->isActive());
    // The status page does not wait for the input: Scale B serves its page although its indicator
    // cannot be reached.
    ASSERT_TRUE(b.IdTCPServer1->isActive());
    ASSERT_FALSE(b.IsPortOpen());

    const QString ip = GetDMSystem()->JvComputerInfoEx1->ipAddress();
    const QStringList pageA = pageLines(fetchPage(portA));
    const QStringList pageB = pageLines(fetchPage(portB));
    ASSERT_EQ(pageA.size(), 26);
    ASSERT_EQ(pageB.size(), 26);
    EXPECT_EQ(pageA[4], "<title>Scale A</title>");
    EXPECT_EQ(pageB[4], "<title>Scale B</title>");
    EXPECT_EQ(pageA[13], "<body onload=\"JavaScript:timedRefresh(700);\">");
    EXPECT_EQ(pageB[13], "<body onload=\"JavaScript:timedRefresh(2500);\">");
    EXPECT_EQ(pageA[19], "<li>" + ip + ":" + QString::number(portA) + "</li>");
    // Scale B's server is active, yet its address is the bare IP because its input is closed. In
    // these tests the port is added when the input is open and the page is served; the test with a
    // taken port shows the other half.
    EXPECT_EQ(pageB[19], "<li>" + ip + "</li>");

    // Stopped with the scale: nobody answers on that port any more.
    a.PortDisconnect->trigger();
    EXPECT_FALSE(a.IdTCPServer1->isActive());
    // The refused connection makes `fetchPage` return an empty array. Scale B's page, fetched
    // next, shows that stopping one server leaves the other running.
    EXPECT_TRUE(fetchPage(portA).isEmpty());
    EXPECT_EQ(pageLines(fetchPage(portB)).size(), 26);
}

TEST_F(OutputsTest, portDisconnectDropsClientsThatNeverEndTheirRequest)
{
    const quint16 serverPort = freeTcpPort();
    makeUdpScale("Hung", serverPort, 1000);
    TDMScale &engine = assignedEngine("Hung");

    // Five clients send a request without the blank line that ends its headers, so the server
    // keeps waiting for the rest. Stopping must not wait for them.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, serverPort);
        ASSERT_TRUE(clients.back()->waitForConnected(5000));
        clients.back()->write("GET / HTTP/1.0\r\nHost: never-ends\r\n");
        clients.back()->flush();
    }
    // `waitForConnected` succeeds as soon as the system has queued the connection, before the
    // server has accepted it. Waiting for the count makes sure that the disconnect meets five live
    // connections.
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.IdTCPServer1->connectionCount() == 5; }));

    engine.PortDisconnect->trigger();
    EXPECT_FALSE(engine.IdTCPServer1->isActive());
    // Checked without a wait: the connections must be gone by the time the disconnect action
    // returns.
    EXPECT_EQ(engine.IdTCPServer1->connectionCount(), 0);
    // The clients learn of the close through their own socket events, so this side needs the event
    // loop to run.
    EXPECT_TRUE(kvtest::waitFor([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto &c) { return c->state() == QAbstractSocket::UnconnectedState; });
    }));
}

// The alert of a status page that could not start names the port and the reason.
void expectStatusPageAlert(const TDMScale &engine, const QString &scaleName, quint16 port)
{
    // A failed assertion leaves only this helper, not the calling test. It guards `firstAlert`,
    // which needs a message to be there.
    ASSERT_EQ(alertMessageCount(engine), 1);
    const kv::AlertMessage &alert = firstAlert(engine);
    EXPECT_EQ(alert.caption, scaleName);
    EXPECT_EQ(alert.imageIndex, 163);
    // Read from the server itself, so the alert has to carry the very reason that the failed start
    // left behind.
    const QString reason = engine.IdTCPServer1->errorString();
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(alert.text.contains(QStringLiteral("port ") + QString::number(port)))
        << alert.text.toStdString();
    EXPECT_TRUE(alert.text.contains(reason)) << alert.text.toStdString();
    // The full wording comes from the socket layer, so only the telling words are matched,
    // whatever their case.
    EXPECT_TRUE(alert.text.contains(QStringLiteral("in use"), Qt::CaseInsensitive))
        << alert.text.toStdString();
}

TEST_F(OutputsTest, serverPortInUseIsAnnouncedAndTheScaleKeepsItsUdpClient)
{
    QTcpServer holder;
    // Port 0 lets the system choose a free port. The holder keeps listening for the whole test, so
    // the scale's own server cannot take that port.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    makeUdpScale("Busy", holder.serverPort(), 1000);
    writeRow(store().QueryScaleUDPClient,
             {{"ip_address", "127.0.0.1"}, {"port", receiver.localPort()}, {"enabled", 1}});
    TDMScale &engine = assignedEngine("Busy");
    EXPECT_FALSE(engine.IdTCPServer1->isActive());
    EXPECT_TRUE(engine.IsPortOpen());
    EXPECT_TRUE(engine.UDPClient1->isOpen());
    expectStatusPageAlert(engine, "Busy", holder.serverPort());
    // The input is open but no page is served, so the link text must not point at a port that
    // belongs to someone else.
    EXPECT_EQ(engine.GetServerAddressText().toStdString(),
              GetDMSystem()->JvComputerInfoEx1->ipAddress().toStdString());
    ASSERT_TRUE(feed(engine, "Busy", "\x02+7\r\n"));
    EXPECT_TRUE(kvtest::waitFor([&] { return receiver.hasPendingDatagrams(); }));
}

// The scale's next connect serves its page: the link points there, and the
// alert of the failed one stays the only alert.
void expectTheNextConnectServes(TDMScale &engine, quint16 port)
{
    // Needs an engine whose page failed to start and which has shown exactly one alert. The count
    // must still be one afterwards, so a successful start neither adds an alert nor takes the old
    // one away.
    engine.PortDisconnect->trigger();
    engine.PortConnect->trigger();
    EXPECT_TRUE(engine.IdTCPServer1->isActive());
    EXPECT_EQ(alertMessageCount(engine), 1);
    const QString ip = GetDMSystem()->JvComputerInfoEx1->ipAddress();
    EXPECT_EQ(engine.GetServerAddressText().toStdString(), (ip + ":" + QString::number(port)).toStdString());
    // `value(4)` gives an empty string for a missing page, so a failure shows up as a mismatch and
    // not as a read past the end of the list.
    EXPECT_EQ(pageLines(fetchPage(port)).value(4).toStdString(),
              ("<title>" + engine.ScaleName + "</title>").toStdString());
}

// The system refuses the status page its thread: the operator is told as of a
// taken port, the rest of the scale runs, and the next connect serves the
// page. The process's first page makes the thread, so this runs in a child.
TEST_F(OutputsTest, aStatusPageWithoutAThreadIsAnnouncedAndTheNextConnectServesIt)
{
    // The variable is set only in the child. The parent starts the child, judges its result and
    // returns; the child finds the variable and goes on to the real test below.
    if (!qEnvironmentVariableIsSet("KV_NO_THREAD_CHILD")) {
        QByteArray out;
        const int code =
            kvtest::runThisTestInAChild({{QStringLiteral("KV_NO_THREAD_CHILD"), QStringLiteral("1")}}, {}, &out);
        // A skipped test exits with code 0, which would pass for success here. The output is
        // searched first so that a skip in the child becomes a skip in the parent.
        if (out.contains("[  SKIPPED ]"))
            GTEST_SKIP() << out.toStdString();
        EXPECT_EQ(code, 0) << out.toStdString();
        return;
    }
    const quint16 port = freeTcpPort();
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    makeUdpScale("Threadless", port, 1000);
    writeRow(store().QueryScaleUDPClient,
             {{"ip_address", "127.0.0.1"}, {"port", receiver.localPort()}, {"enabled", 1}});
    const QString ip = GetDMSystem()->JvComputerInfoEx1->ipAddress();
    // The engine is made while threads can still be started, so that only the connect within the
    // block below meets the refusal.
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    {
        // Holds the shortage until the end of this block. The last step of the test lies outside
        // it because serving the page then needs a new thread.
        kvtest::NoRoomForAThread noThread;
        // Where the shortage cannot be brought about, the test has nothing to show and is skipped
        // with the reason.
        if (!noThread.holds())
            GTEST_SKIP() << noThread.why();
        engine.AssignScale("Threadless");
        engine.DisableDataSources();
        ASSERT_TRUE(engine.IsPortOpen());
        EXPECT_FALSE(engine.IdTCPServer1->isActive());
        ASSERT_EQ(alertMessageCount(engine), 1);
        const kv::AlertMessage &alert = firstAlert(engine);
        EXPECT_EQ(alert.caption, "Threadless");
        EXPECT_EQ(alert.imageIndex, 163);
        // The text names no port, unlike the alert for a taken one, so `expectStatusPageAlert`
        // does not fit here and the whole wording is compared.
        EXPECT_EQ(alert.text.toStdString(),
                  "The status page (HTTP server) is not served. Cannot start the status page's thread: the system "
                  "refused a new thread. It is tried again the next time the scale's input opens.");
        EXPECT_EQ(engine.GetServerAddressText().toStdString(), ip.toStdString());
        // The weight is read, shown and passed on as ever.
        ASSERT_TRUE(feed(engine, "Threadless", "\x02+7\r\n"));
        EXPECT_TRUE(engine.UDPClient1->isOpen());
        EXPECT_TRUE(kvtest::waitFor([&] { return receiver.hasPendingDatagrams(); }));
    }
    expectTheNextConnectServes(engine, port);
}

// An easy slip on the Server tab: two scales with one status page port.
TEST_F(OutputsTest, secondScaleOnTheSamePortIsAnnouncedAndTheFirstKeepsServing)
{
    const quint16 port = freeTcpPort();
    makeUdpScale("Scale A", port, 1000);
    makeUdpScale("Scale B", port, 1000);
    // The order decides who wins: Scale A connects first and holds the port when Scale B tries to
    // start its page.
    TDMScale &a = assignedEngine("Scale A");
    TDMScale &b = assignedEngine("Scale B");
    ASSERT_TRUE(a.IsPortOpen());
    ASSERT_TRUE(b.IsPortOpen());

    EXPECT_TRUE(a.IdTCPServer1->isActive());
    EXPECT_EQ(alertMessageCount(a), 0);
    EXPECT_FALSE(b.IdTCPServer1->isActive());
    expectStatusPageAlert(b, "Scale B", port);

    // The port serves A's page, and only A's link points there.
    const QStringList page = pageLines(fetchPage(port));
    // Both scales have the same port in their rows, so the title is what tells whose server
    // answered.
    ASSERT_EQ(page.size(), 26);
    EXPECT_EQ(page[4], "<title>Scale A</title>");
    const QString ip = GetDMSystem()->JvComputerInfoEx1->ipAddress();
    EXPECT_EQ(a.GetServerAddressText().toStdString(), (ip + ":" + QString::number(port)).toStdString());
    EXPECT_EQ(b.GetServerAddressText().toStdString(), ip.toStdString());

    // Once A lets the port go, B's next connect takes it without a word.
    a.PortDisconnect->trigger();
    // Scale B's failed start left one alert, which is the state that the helper expects.
    expectTheNextConnectServes(b, port);
}

// The same scale's port passes from one engine to the next (the display is
// rebuilt, the scale page follows the display) and the same engine connects
// again: no clash, though the port has just served a page.
TEST_F(OutputsTest, sameScaleTakesItsPortAgainWithoutAnAlert)
{
    const quint16 port = freeTcpPort();
    makeUdpScale("Own", port, 1000);
    // A status port of 0 asks the system for a free one, so these two scales share a setting
    // without sharing a port.
    makeUdpScale("Chosen 1", 0, 1000);
    makeUdpScale("Chosen 2", 0, 1000);

    // A pointer and not a reference, because the engine it names is deleted below and it must then
    // name the new one.
    TDMScale *first = &assignedEngine("Own");
    ASSERT_EQ(pageLines(fetchPage(port)).size(), 26);
    engines.clear(); // deleting an engine disconnects it
    // Takes the port straight after the old engine closed a served connection on it. The system
    // can keep such a connection on its books for a while, and that must not stop the new server
    // from listening.
    first = &assignedEngine("Own");
    ASSERT_EQ(pageLines(fetchPage(port)).size(), 26);

    // The settings page's engine, following the shown record, over and over.
    TDMScale &follower = newEngine();
    // The port has to be let go first; two connected engines would clash over it just as two
    // scales do.
    first->PortDisconnect->trigger();
    follower.EnableDataSources();
    follower.AssignScale("Own");
    // A connect on top of a connect: the engine's own running server must not count as a taken
    // port.
    follower.PortConnect->trigger(); // once more without a disconnect
    ASSERT_EQ(pageLines(fetchPage(port)).size(), 26);
    follower.PortDisconnect->trigger();
    follower.PortConnect->trigger();
    EXPECT_TRUE(follower.IdTCPServer1->isActive());
    EXPECT_EQ(pageLines(fetchPage(port)).value(4), "<title>Own</title>");

    // Port 0 lets the system choose, for every scale that has it.
    TDMScale &c1 = assignedEngine("Chosen 1");
    TDMScale &c2 = assignedEngine("Chosen 2");
    EXPECT_TRUE(c1.IdTCPServer1->isActive());
    EXPECT_TRUE(c2.IdTCPServer1->isActive());
    // The server reports the port it was really given, not the 0 from its row.
    EXPECT_NE(c1.IdTCPServer1->serverPort(), 0);

    // Covers the engines still in the list. The first one went with `engines.clear()`, and its
    // alerts with it.
    for (const auto &engine : engines)
        EXPECT_EQ(alertMessageCount(*engine), 0) << engine->ScaleName.toStdString();
}

TEST_F(OutputsTest, udpClientSendsEachPacketAsItsBytesUnchanged)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    makeUdpScale("Udp out", 0, 1000);
    writeRow(store().QueryScaleUDPClient,
             {{"ip_address", "127.0.0.1"}, {"port", receiver.localPort()}, {"enabled", 1}});
    TDMScale &engine = assignedEngine("Udp out");
    ASSERT_TRUE(engine.UDPClient1->isOpen());

    // The 128 bytes from 0x80 to 0xFF, which a trip through UTF-8 would change. The counter is an
    // int because a char could not count past 0xFF to end the loop.
    QByteArray high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high += char(c);
    // A packet without markers goes out as well.
    const QList<QByteArray> packets{"\x02+0012.5\r\n", high, "no weight " + high.left(8)};
    // `feed` waits for each packet before the next is sent, so the order of the output is settled.
    for (const QByteArray &packet : packets)
        ASSERT_TRUE(feed(engine, "Udp out", packet));

    QList<QByteArray> received;
    // Each datagram is read whole into an array of its own size, so the comparison also shows that
    // the engine sends one datagram per packet, neither joined nor split.
    ASSERT_TRUE(kvtest::waitFor([&] {
        while (receiver.hasPendingDatagrams()) {
            QByteArray datagram(int(receiver.pendingDatagramSize()), Qt::Uninitialized);
            receiver.readDatagram(datagram.data(), datagram.size());
            received << datagram;
        }
        return received.size() >= packets.size();
    }));
    EXPECT_EQ(received, packets);
}

TEST_F(OutputsTest, udpClientFollowsEnabledOnlyAtConnect)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    makeUdpScale("Later", 0, 1000);
    writeRow(store().QueryScaleUDPClient,
             {{"ip_address", "127.0.0.1"}, {"port", receiver.localPort()}, {"enabled", 0}});
    // As on the settings page: the engine follows the shown record.
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    engine.AssignScale("Later");
    EXPECT_FALSE(engine.UDPClient1->isOpen());

    // Changes the row under a connected engine. The next packet must still not go out, since the
    // client is opened at connect and not when the row changes.
    writeRow(store().QueryScaleUDPClient, {{"enabled", 1}});
    ASSERT_TRUE(feed(engine, "Later", "\x02+1\r\n"));
    // A wait that is expected to run out: 300 ms for a datagram that should not come.
    EXPECT_FALSE(kvtest::waitFor([&] { return receiver.hasPendingDatagrams(); }, 300));

    // Connecting again without a disconnect is enough to take up the new setting.
    engine.PortConnect->trigger();
    ASSERT_TRUE(engine.UDPClient1->isOpen());
    ASSERT_TRUE(feed(engine, "Later", "\x02+2\r\n"));
    ASSERT_TRUE(kvtest::waitFor([&] { return receiver.hasPendingDatagrams(); }));
    QByteArray datagram(int(receiver.pendingDatagramSize()), Qt::Uninitialized);
    receiver.readDatagram(datagram.data(), datagram.size());
    // The first datagram to arrive is the second packet, which also shows that the first was not
    // kept and sent later.
    EXPECT_EQ(datagram, "\x02+2\r\n");
}

// The remote display as a TCP client of a loopback receiver.
class RemoteDisplayTest : public OutputsTest, public ::testing::WithParamInterface<bool>
{
};

// Runs once for raw packets and once for parsed weights. Mode 0 makes the engine dial out, so the
// display must be listening before the scale is assigned.
TEST_P(RemoteDisplayTest, sendsRawPacketsOrParsedWeights)
{
    const bool sendRaw = GetParam();
    QTcpServer display;
    ASSERT_TRUE(display.listen(QHostAddress::LocalHost, 0));
    makeUdpScale("Remote", 0, 1000);
    writeRow(store().QueryScaleRemoteDisplayPort, {{"device_layer", 1},
                                                   {"ip_address", "127.0.0.1"},
                                                   {"tcp_port", QString::number(display.serverPort())},
                                                   {"mode", 0},
                                                   {"send_raw_string", sendRaw ? 1 : 0}});
    TDMScale &engine = assignedEngine("Remote");
    ASSERT_TRUE(kvtest::waitFor([&] { return display.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(display.nextPendingConnection());
    // A connection pending at the display does not mean that the engine has seen it open yet. Both
    // ends are waited for before the first packet.
    ASSERT_TRUE(
        kvtest::waitFor([&] { return engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen(); }));

    // Built up as the packets go out. Raw mode expects all three packets, 30 bytes. Parsed mode
    // expects the display text after the first and third, run together without line ends; the
    // second has no start byte and adds nothing.
    QByteArray expected;
    for (const QByteArray &packet :
         {QByteArray("\x02+0012.5\r\n"), QByteArray("noise \xB0\xFF\r\n"), QByteArray("\x02-0003.0\r\n")}) {
        const bool parsed = packet.startsWith('\x02');
        ASSERT_TRUE(feed(engine, "Remote", packet));
        if (sendRaw)
            expected += packet;
        else if (parsed)
            expected += engine.DisplayText.toLatin1();
    }
    ASSERT_FALSE(expected.isEmpty());
    QByteArray received;
    // The result of the wait is not looked at: after a timeout the comparison below shows what did
    // arrive.
    kvtest::waitFor([&] {
        received += peer->readAll();
        return received.size() >= expected.size();
    });
    EXPECT_EQ(received, expected);
}

// `Bool()` gives false and true; the function names the two runs "parsed" and "raw" in place of
// bare numbers.
INSTANTIATE_TEST_SUITE_P(SendRawString, RemoteDisplayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "raw" : "parsed";
                         });

TEST_F(OutputsTest, remoteDisplayThatRefusesIsAnnouncedAndTheScaleStillConnects)
{
    makeUdpScale("Refused", freeTcpPort(), 1000);
    // A port held bound but not listening refuses, and no parallel test can take it meanwhile.
    QTcpSocket refusing;
    ASSERT_TRUE(refusing.bind(QHostAddress::LocalHost, 0));
    writeRow(store().QueryScaleRemoteDisplayPort, {{"device_layer", 1},
                                                   {"ip_address", "127.0.0.1"},
                                                   {"tcp_port", QString::number(refusing.localPort())},
                                                   {"mode", 0}});
    TDMScale &engine = assignedEngine("Refused");
    EXPECT_TRUE(engine.IsPortOpen());
    EXPECT_TRUE(engine.IdTCPServer1->isActive());
    // The refusal is reported through the event loop, after the scale's own input is already open,
    // so the alert has to be waited for.
    ASSERT_TRUE(kvtest::waitFor([&] { return alertMessageCount(engine) == 1; }));
    EXPECT_EQ(firstAlert(engine).caption, "Refused");
    EXPECT_EQ(firstAlert(engine).text, engine.PortRemoteDisplay->errorString());
    EXPECT_EQ(firstAlert(engine).imageIndex, 163);
}

// Reads what arrives on `peer` until `size` bytes are there or the time is up.
QByteArray receive(QTcpSocket &peer, int size, int timeoutMs = 5000)
{
    // On a timeout this returns what came so far. It can also return more than `size` bytes, so
    // callers that compare for equality notice surplus output that arrived with the rest.
    QByteArray received;
    kvtest::waitFor(
        [&] {
            received += peer.readAll();
            return received.size() >= size;
        },
        timeoutMs);
    return received;
}

TEST_F(OutputsTest, tcpDisplayThatHangsUpIsAnnouncedOnceAndGetsNothingUntilTheNextConnect)
{
    QTcpServer display;
    ASSERT_TRUE(display.listen(QHostAddress::LocalHost, 0));
    // Kept because the server forgets its port when it closes, and the same one is needed to
    // listen again.
    const quint16 displayPort = display.serverPort();
    makeUdpScale("Hang-up", 0, 1000);
    writeRow(store().QueryScaleRemoteDisplayPort, {{"device_layer", 1},
                                                   {"ip_address", "127.0.0.1"},
                                                   {"tcp_port", QString::number(displayPort)},
                                                   {"mode", 0},
                                                   {"send_raw_string", 1}});
    TDMScale &engine = assignedEngine("Hang-up");
    ASSERT_TRUE(kvtest::waitFor([&] { return display.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(display.nextPendingConnection());
    ASSERT_TRUE(
        kvtest::waitFor([&] { return engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen(); }));
    ASSERT_TRUE(feed(engine, "Hang-up", "\x02+1\r\n"));
    // Five bytes: the start byte, the plus sign, the digit, CR and LF.
    EXPECT_EQ(receive(*peer, 5), "\x02+1\r\n");

    // The display stops listening, hangs up and listens again.
    display.close();
    peer->disconnectFromHost();
    peer.reset();
    // Listening again on the same port gives a reconnect somewhere to land: had the engine dialled
    // by itself, it would show as a pending connection below.
    ASSERT_TRUE(display.listen(QHostAddress::LocalHost, displayPort));
    ASSERT_TRUE(kvtest::waitFor([&] { return alertMessageCount(engine) == 1; }));
    EXPECT_EQ(firstAlert(engine).caption, "Hang-up");
    EXPECT_EQ(firstAlert(engine).imageIndex, 163);
    EXPECT_TRUE(firstAlert(engine).text.contains("127.0.0.1:" + QString::number(displayPort)))
        << firstAlert(engine).text.toStdString();
    // Sends the distinct values 10 to 14, as `feed` needs. That they are handled shows that the
    // scale's input goes on without its display.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(feed(engine, "Hang-up", "\x02+" + QByteArray::number(10 + i) + "\r\n"));
    // Nothing more: no second alert, no new connection, nothing sent.
    EXPECT_FALSE(kvtest::waitFor([&] { return display.hasPendingConnections(); }, 300));
    EXPECT_EQ(alertMessageCount(engine), 1);
    EXPECT_FALSE(engine.PortRemoteDisplay->isOpen());

    // The next connect sends again.
    engine.PortDisconnect->trigger();
    engine.PortConnect->trigger();
    ASSERT_TRUE(kvtest::waitFor([&] { return display.hasPendingConnections(); }));
    // Drops the pointer's old state and takes over the connection made by the new connect.
    peer.reset(display.nextPendingConnection());
    ASSERT_TRUE(
        kvtest::waitFor([&] { return engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen(); }));
    ASSERT_TRUE(feed(engine, "Hang-up", "\x02+2\r\n"));
    EXPECT_EQ(receive(*peer, 5), "\x02+2\r\n");
    EXPECT_EQ(alertMessageCount(engine), 1);
}

TEST_F(OutputsTest, displayThatDialsInAndLeavesIsAnOrdinaryClose)
{
    // Mode 1 turns the roles round: the engine listens and the display dials in. With port 0 the
    // system chooses, so the test asks the link for its real port.
    makeUdpScale("Dial-in", 0, 1000);
    writeRow(store().QueryScaleRemoteDisplayPort,
             {{"device_layer", 1}, {"tcp_port", "0"}, {"mode", 1}, {"send_raw_string", 1}});
    TDMScale &engine = assignedEngine("Dial-in");
    // The cast gives null if the engine made another kind of link, and the assertion below catches
    // that.
    auto *link = qobject_cast<kv::TcpServerLink *>(engine.PortRemoteDisplay);
    ASSERT_TRUE(link && link->isOpen());

    // Two displays in turn, each with its own packet, show that the link takes a new peer after
    // the last one has left.
    for (const QByteArray &packet : {QByteArray("\x02+1\r\n"), QByteArray("\x02+2\r\n")}) {
        QTcpSocket display;
        display.connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(display.waitForConnected(5000));
        // The display can be connected before the link has accepted it, and a packet sent in
        // between would have no peer to go to.
        ASSERT_TRUE(kvtest::waitFor([&] { return link->hasPeer(); }));
        ASSERT_TRUE(feed(engine, "Dial-in", packet));
        EXPECT_EQ(receive(display, packet.size()), packet);
        display.disconnectFromHost();
        // Without this wait the next round could take the departing peer for the new one.
        ASSERT_TRUE(kvtest::waitFor([&] { return !link->hasPeer(); }));
    }
    // The condition is never met, so this just lets events run for 100 ms. A late alert would show
    // up in the count below.
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(alertMessageCount(engine), 0);
    EXPECT_TRUE(link->isOpen());
}

TEST_F(OutputsTest, remoteDisplayLayerChangeResetsItsRowAndLeavesTheScalePortAlone)
{
    makeUdpScale("Layers", 0, 1000);
    // Starts from values that all differ from the defaults, so that each reset below can be seen.
    writeRow(store().QueryScaleRemoteDisplayPort, {{"device_layer", 1},
                                                   {"ip_address", "10.0.0.9"},
                                                   {"tcp_port", "4001"},
                                                   {"mode", 1},
                                                   {"send_raw_string", 0}});
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    engine.AssignScale("Layers");
    engine.PortDisconnect->trigger();
    EXPECT_EQ(engine.RemoteDisplayPortSettings().deviceLayer, 1);
    EXPECT_EQ(engine.RemoteDisplayPortSettings().address, "10.0.0.9");
    EXPECT_FALSE(engine.RemoteDisplaySendRaw);

    kvdb::TableQuery *row = store().QueryScaleRemoteDisplayPort;
    row->Edit();
    // Setting the layer resets the other connection fields at once, while the row is still being
    // edited. The checks that follow therefore come before `Post`.
    row->FieldByName("device_layer").SetAsInteger(0);
    EXPECT_EQ(row->FieldByName("port_name").AsString(), "Not connected");
    EXPECT_EQ(row->FieldByName("ip_address").AsString(), "");
    EXPECT_EQ(row->FieldByName("tcp_port").AsString(), "");
    EXPECT_EQ(row->FieldByName("mode").AsInteger(), 0);
    // Set after the layer, so the reset cannot touch it, and seen in the engine once the row is
    // posted.
    row->FieldByName("send_raw_string").SetAsInteger(1);
    row->Post();

    EXPECT_EQ(engine.RemoteDisplayPortSettings().deviceLayer, 0);
    EXPECT_EQ(engine.RemoteDisplayComNumber(), 0);
    EXPECT_EQ(engine.RemoteDisplayPortSettings().address, "");
    EXPECT_TRUE(engine.RemoteDisplaySendRaw);
    // The scale's own port has a layer as well; it must still be the 2 that `udpInput` gave it.
    EXPECT_EQ(engine.ScalePortSettings().deviceLayer, 2);
    EXPECT_EQ(engine.DeviceLayer, 2);

    // A serial display that is not connected stays closed.
    engine.PortConnect->trigger();
    // Either outcome will do: no link was made, or there is one and it is closed.
    EXPECT_TRUE(!engine.PortRemoteDisplay || !engine.PortRemoteDisplay->isOpen());
}

// The remote display on a pseudo-terminal.
class SerialRemoteDisplayTest : public OutputsTest
{
protected:
    // The base fixture goes first because the store is needed to make the scale. Of the two
    // terminals, the first serves the first connect and the second stands ready for a test that
    // destroys the first.
    void SetUp() override
    {
        OutputsTest::SetUp();
        ptys.push_back(std::make_unique<Pty>());
        ptys.push_back(std::make_unique<Pty>());
        ASSERT_TRUE(ptys[0]->ok() && ptys[1]->ok());
        // Makes the terminals pass for the machine's serial devices. The function looks at `ptys`
        // each time it is called and skips empty entries, so a terminal that a test destroys drops
        // out of the list.
        devices = std::make_unique<ScopedSerialDeviceLister>([this] {
            QStringList paths;
            for (const auto &pty : ptys)
                if (pty)
                    paths << pty->slavePath();
            return paths;
        });
        makeUdpScale("Display", 0, 1000);
        writeRow(store().QueryScaleRemoteDisplayPort,
                 {{"device_layer", 0}, {"port_name", ptys[0]->slavePath()}, {"send_raw_string", 1}});
    }

    void TearDown() override
    {
        // The base fixture comes down while the replaced device list is still in place; the list
        // is given back after that.
        OutputsTest::TearDown();
        devices.reset();
    }

    QByteArray readFrom(const Pty &pty, int size)
    {
        QByteArray got;
        kvtest::waitFor([&] {
            got += pty.readAvailable();
            return got.size() >= size;
        });
        return got;
    }

    std::vector<std::unique_ptr<Pty>> ptys;
    // Declared after `ptys`, which its function reads, so it is destroyed before them.
    std::unique_ptr<ScopedSerialDeviceLister> devices;
};

TEST_F(SerialRemoteDisplayTest, failingDisplayIsAnnouncedOnceAndGetsNothingUntilTheNextConnect)
{
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    engine.AssignScale("Display");
    ASSERT_TRUE(engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen());
    ASSERT_TRUE(feed(engine, "Display", "\x02+1\r\n"));
    EXPECT_EQ(readFrom(*ptys[0], 5), "\x02+1\r\n");

    // The display's end goes away while packets keep coming.
    ptys[0].reset();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(feed(engine, "Display", "\x02+" + QByteArray::number(10 + i) + "\r\n"));
    // Accepts more than one, since this only waits for the failure to show. The exact count is
    // checked after five further packets have had their chance to raise another alert.
    ASSERT_TRUE(kvtest::waitFor([&] { return alertMessageCount(engine) >= 1; }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(feed(engine, "Display", "\x02+" + QByteArray::number(20 + i) + "\r\n"));
    EXPECT_EQ(alertMessageCount(engine), 1);
    EXPECT_EQ(firstAlert(engine).caption, "Display");
    EXPECT_EQ(firstAlert(engine).imageIndex, 163);
    EXPECT_FALSE(firstAlert(engine).text.isEmpty());
    EXPECT_FALSE(engine.PortRemoteDisplay->isOpen());

    // The next connect sends again.
    writeRow(store().QueryScaleRemoteDisplayPort, {{"port_name", ptys[1]->slavePath()}});
    engine.PortConnect->trigger();
    ASSERT_TRUE(engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen());
    ASSERT_TRUE(feed(engine, "Display", "\x02+3\r\n"));
    EXPECT_EQ(readFrom(*ptys[1], 5), "\x02+3\r\n");
}

TEST_F(SerialRemoteDisplayTest, displayThatReadsNothingHoldsBoundedOutput)
{
    TDMScale &engine = assignedEngine("Display");
    ASSERT_TRUE(engine.PortRemoteDisplay && engine.PortRemoteDisplay->isOpen());
    // Offers 200 times 4096 characters, 819,200 in all, to a terminal that is not read.
    // `ParseWeightString` is called directly because the packets are alike, and `feed` could not
    // tell them apart.
    const QString packet = QString(4096, QLatin1Char('7'));
    for (int i = 0; i < 200; ++i)
        engine.ParseWeightString(packet);
    kvtest::waitFor([] { return false; }, 200); // let the port flush what the device takes
    // What waits in the port stays within the limit, and the excess is counted as dropped.
    EXPECT_LE(engine.PortRemoteDisplay->bytesToWrite(), TDMScale::RemoteDisplayOutputLimit);
    EXPECT_GT(engine.PortRemoteDisplay->droppedOutputBytes(), 0);
    // A slow display is not a failed one: dropping output neither closes the port nor raises an
    // alert.
    EXPECT_TRUE(engine.PortRemoteDisplay->isOpen());
    EXPECT_EQ(alertMessageCount(engine), 0);
}

TEST_F(OutputsTest, ddeTopicIsTheScaleNameWhateverItHolds)
{
    // Holds spaces, a slash and a number sign, which the topic must carry over unchanged.
    const QString name = QStringLiteral("Line 2 / scale #1");
    makeUdpScale(name, 0, 1000);
    TDMScale &engine = assignedEngine(name);
    EXPECT_EQ(engine.DdeConversation->service(), "kilvora12");
    EXPECT_EQ(engine.DdeConversation->topic(), name);
    EXPECT_EQ(engine.DdeItem->conversation(), engine.DdeConversation);
    EXPECT_EQ(engine.DdeItem->name(), "ScaleWeight");
    // No packet has been fed yet, so the item exists but holds no weight.
    EXPECT_TRUE(engine.DdeItem->text().isEmpty());
    // Connecting went on past the topic: the page and the UDP client side started.
    EXPECT_TRUE(engine.IdTCPServer1->isActive());
}

} // namespace
