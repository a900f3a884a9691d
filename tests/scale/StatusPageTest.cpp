/*
 * Checks the HTTP response that shows a scale's current status, first as a text rendered from
 * TStatusValues, a time and a locale, then as sent by a running server. Most tests start from one
 * sample set, change a few fields and look at fixed line positions, so adding or removing a line
 * of the page moves the indexes used throughout. The alert text for a server that could not start
 * is covered too. The last test publishes values together with their rendering function and reads
 * the page through a real socket.
 */
#include "scale/StatusPage.h"

#include "platform/net/KvStatusServer.h"

#include "KvTestSupport.h"

#include <QTcpSocket>

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A fixed moment makes the page repeatable. It is local time, so the zone abbreviation depends on
// the machine and is taken from this value wherever it is expected.
const QDateTime Noon(QDate(2026, 12, 17), QTime(12, 30, 45));

TStatusValues sampleValues()
{
    TStatusValues v;
    v.ScaleName = QStringLiteral("Truck scale");
    v.DisplayText = QStringLiteral("-12.5");
    // The minus sign ends the hexadecimal escape. A digit placed directly after \x02 would be read
    // as part of it.
    v.RawPacket = QStringLiteral("\x02-0012.5\r\n");
    v.InputOpen = true;
    v.ServerPort = 8080;
    v.ServerUpdateInterval = 1000;
    v.ComputerName = QStringLiteral("weighbridge");
    v.IPAddress = QStringLiteral("192.168.1.20");
    return v;
}

// The page's lines without their CR LF; fails the test when a line ends otherwise.
QStringList pageLines(const QByteArray &page)
{
    EXPECT_TRUE(page.endsWith("\r\n"));
    // Latin-1 maps every byte to one character, so no byte is lost or merged before the line
    // checks.
    const QString text = QString::fromLatin1(page);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting a text that ends in CR LF leaves one empty piece at the end. Taking it off makes
    // the list size equal the number of lines.
    EXPECT_EQ(lines.takeLast(), QString());
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
    return lines;
}

} // namespace

TEST(StatusPageTest, responseIsTheStatusLineAnEmptyLineAndTheFixedPage)
{
    const QByteArray page = StatusPageText(sampleValues(), Noon, QLocale::c());
    EXPECT_TRUE(page.startsWith("HTTP/1.0 200 OK\r\n\r\n<html>\r\n<head>\r\n"));
    const QStringList lines = pageLines(page);
    // The size is asserted because the loop below indexes the list and must not run past a shorter
    // page.
    ASSERT_EQ(lines.size(), 26);
    // The empty second line ends the HTTP header, which holds nothing but the status line. In the
    // packet line, control characters become a caret and a letter, code 2 giving ^B, 13 giving ^M
    // and 10 giving ^J, while printable runs stand in quotes.
    const QStringList expected = {
        QStringLiteral("HTTP/1.0 200 OK"),
        QString(),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<title>Truck scale</title>"),
        QStringLiteral("<script type=\"text/JavaScript\">"),
        QStringLiteral("<!--"),
        QStringLiteral("function timedRefresh(timeoutPeriod) {"),
        QStringLiteral("setTimeout(\"location.reload(true);\",timeoutPeriod);"),
        QStringLiteral("}"),
        QStringLiteral("-->"),
        QStringLiteral("</script>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body onload=\"JavaScript:timedRefresh(1000);\">"),
        QStringLiteral("<p style=\"font-size:x-large;font-weight:bold;\">-12.5</p>"),
        QStringLiteral("<p>^B'-0012.5'^M^J</p>"),
        QStringLiteral("<ul style=\"list-style:none;padding:0;\">"),
        QStringLiteral("<li>Truck scale</li>"),
        QStringLiteral("<li>weighbridge</li>"),
        QStringLiteral("<li>192.168.1.20:8080</li>"),
        QStringLiteral("<li>17 Dec 2026 12:30:45 ") + Noon.timeZoneAbbreviation() + QStringLiteral("</li>"),
        QStringLiteral("<li>Update interval (ms):&nbsp;1000</li>"),
        QStringLiteral("</ul>"),
        QStringLiteral("<p><a href=\"https://en.wikipedia.org/wiki/ASCII#Control_code_chart\" "
                       "target=\"_blank\">ASCII control codes</a></p>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines.at(i), expected.at(i)) << "line " << i + 1;
}

TEST(StatusPageTest, beforeTheFirstPacketBothParagraphsHoldPlaceholders)
{
    TStatusValues v = sampleValues();
    // With both texts empty, each paragraph holds a non-breaking space, so it keeps its height in
    // a browser and the page keeps its 26 lines.
    v.DisplayText.clear();
    v.RawPacket.clear();
    const QStringList lines = pageLines(StatusPageText(v, Noon, QLocale::c()));
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines.at(14), QStringLiteral("<p style=\"font-size:x-large;font-weight:bold;\">&nbsp;</p>"));
    EXPECT_EQ(lines.at(15), QStringLiteral("<p>&nbsp;</p>"));
}

TEST(StatusPageTest, insertedValuesAreEscapedAndStayAscii)
{
    TStatusValues v = sampleValues();
    // The name mixes markup characters, a Latin-1 letter, a character outside Latin-1 and one
    // beyond 16 bits. The last is two code units in a QString but must come out as one reference,
    // 128512 for U+1F600, and not as two halves.
    v.ScaleName = QStringLiteral("<b>A&B</b> \"Süd\" \u5B9A \U0001F600");
    v.DisplayText = QStringLiteral("<script>");
    v.RawPacket = QStringLiteral("<&\">\r");
    v.ComputerName = QStringLiteral("host&<1>");
    const QByteArray page = StatusPageText(v, Noon, QLocale::c());
    // The cast matters where char is signed: a byte above 127 would be negative there and pass the
    // comparison unnoticed.
    for (const char c : page)
        ASSERT_LT(static_cast<unsigned char>(c), 128u);
    const QStringList lines = pageLines(page);
    ASSERT_EQ(lines.size(), 26);
    const QString name = QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt; &quot;S&#252;d&quot; &#23450; &#128512;");
    EXPECT_EQ(lines.at(4), QStringLiteral("<title>") + name + QStringLiteral("</title>"));
    EXPECT_EQ(lines.at(17), QStringLiteral("<li>") + name + QStringLiteral("</li>"));
    EXPECT_EQ(lines.at(14), QStringLiteral("<p style=\"font-size:x-large;font-weight:bold;\">&lt;script&gt;</p>"));
    // The quotes of the caret notation stay plain while the packet's own characters are escaped,
    // and the carriage return still shows as ^M.
    EXPECT_EQ(lines.at(15), QStringLiteral("<p>'&lt;&amp;&quot;&gt;'^M</p>"));
    EXPECT_EQ(lines.at(18), QStringLiteral("<li>host&amp;&lt;1&gt;</li>"));
}

TEST(StatusPageTest, addressLineShowsThePortOnlyWhileTheInputIsOpen)
{
    TStatusValues v = sampleValues();
    // The port is still 8080 here, so leaving it out can only come from the closed input. The
    // second half shows the reverse: with the input open even port 0 is printed.
    v.InputOpen = false;
    EXPECT_EQ(pageLines(StatusPageText(v, Noon, QLocale::c())).at(19), QStringLiteral("<li>192.168.1.20</li>"));
    v.InputOpen = true;
    v.ServerPort = 0;
    EXPECT_EQ(pageLines(StatusPageText(v, Noon, QLocale::c())).at(19), QStringLiteral("<li>192.168.1.20:0</li>"));
}

// The server's reason whole, in one sentence, then what the operator can do:
// a port is theirs to change, a thread the system refused is tried again.
TEST(StatusPageTest, notServedAlertKeepsTheServersReasonWholeInOneSentence)
{
    using Why = kv::StatusServer::StartError;
    const struct
    {
        Why why;
        QString reason;
        QString advice;
    } cases[] = {
        {Why::Listen, QStringLiteral("Cannot listen on port 8080: The bound address is already in use"),
         QStringLiteral("Choose another port under HTTP Server on the scale's Server tab.")},
        {Why::Thread, QStringLiteral("Cannot start the status page's thread: the system refused a new thread"),
         QStringLiteral("It is tried again the next time the scale's input opens.")},
    };
    for (const auto &c : cases) {
        const QString expected =
            QStringLiteral("The status page (HTTP server) is not served. ") + c.reason + QStringLiteral(". ") + c.advice;
        // The reason may arrive with or without a final full stop and line break. Both forms must
        // give the same text, so the ending is stripped before the sentence is closed, while the
        // colon inside the reason stays.
        for (const QString &given : {c.reason, c.reason + QStringLiteral(".\n")})
            EXPECT_EQ(StatusPageNotServedText(given, c.why).toStdString(), expected.toStdString());
    }
    // Without a second argument the advice is the one for a port that cannot be listened on.
    EXPECT_EQ(StatusPageNotServedText(cases[0].reason), StatusPageNotServedText(cases[0].reason, Why::Listen));
}

TEST(StatusPageTest, dateAndTimeFollowTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // Line index 20 holds the date and time. Only its beginning is compared, since the zone text
    // that follows depends on the machine.
    const QString line = pageLines(StatusPageText(sampleValues(), Noon, german)).at(20);
    EXPECT_TRUE(line.startsWith(QStringLiteral("<li>17.12.26 12:30:45"))) << line.toStdString();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString usLine = pageLines(StatusPageText(sampleValues(), Noon, us)).at(20);
    // The US date order is used, but the time stays in 24-hour form with seconds, as in the German
    // line.
    EXPECT_TRUE(usLine.startsWith(QStringLiteral("<li>12/17/26 12:30:45"))) << usLine.toStdString();
}

TEST(StatusPageTest, theStatusServerAnswersAnyRequestWithThePage)
{
    kv::StatusServer server;
    // Port 0 lets the system pick a free port, so the real number is known only after the start
    // and is read back for the values and the client.
    ASSERT_TRUE(server.start(QHostAddress::LocalHost, 0));
    TStatusValues v = sampleValues();
    v.ServerPort = server.serverPort();
    // Published before the client connects, so that the first request already finds values to
    // render.
    server.publish(v, StatusPageTextNow);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The socket buffers this until the connection stands. Method, path and headers are unusual on
    // purpose, because the answer must not depend on them.
    client.write("DELETE /any/path HTTP/1.1\r\nHost: x\r\nX-Whatever: 1\r\n\r\n");
    QByteArray page;
    // The response carries no length, so the server's closing of the connection is what marks the
    // end of the page.
    ASSERT_TRUE(kvtest::waitFor([&] {
        page += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    page += client.readAll();
    EXPECT_TRUE(page.startsWith("HTTP/1.0 200 OK\r\n\r\n<html>\r\n"));
    const QStringList lines = pageLines(page);
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines.at(19), QStringLiteral("<li>192.168.1.20:%1</li>").arg(server.serverPort()));
}
