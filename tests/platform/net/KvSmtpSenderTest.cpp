/*
 * Drives SmtpSendJob against a scripted SMTP listener and checks both the SmtpResult it reports
 * and the session the server recorded. The job sends on a worker thread while the test thread
 * turns the event loop that serves the listener, so a test has to wait with waitFor rather than
 * block. Tests that only need the outcome use SendFixture::send; those that abort, delete or stall
 * a job start it themselves. The tests at the end call the curl option mapping and the mail header
 * helpers directly, without any network.
 */
#include "platform/net/KvSmtpSender.h"
#include "platform/base/KvException.h"

#include "KvTestSmtpServer.h"
#include "KvTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

using kv::SmtpAuth;
using kv::SmtpConnection;
using kv::SmtpMessage;
using kv::SmtpResult;
using kv::SmtpTls;

namespace {

// Gives each test a fresh listener on the loopback address, along with helpers that build a
// matching connection, run one send to its end and create attachment files.
struct SendFixture : ::testing::Test
{
    TestSmtpServer server;

    // User and password are filled in even for SmtpAuth::None, so a test can show that the
    // authentication type alone decides whether a login takes place.
    SmtpConnection local(SmtpAuth auth = SmtpAuth::None) const
    {
        SmtpConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = server.port();
        c.auth = auth;
        c.username = QStringLiteral("user@example.com");
        c.password = QStringLiteral("s3cret");
        c.connectTimeoutSec = 5;
        // Connect and stall limits add up to 25 s, below the 30 s that send() waits, so a stuck
        // connect or a stalled transfer is reported by the job itself before the wait runs out.
        c.stallTimeoutSec = 20;
        return c;
    }

    // Runs the job on its worker thread while this thread serves the listener.
    SmtpResult send(const SmtpConnection &c, const SmtpMessage &m)
    {
        auto *job = new kv::SmtpSendJob(c, m);
        std::optional<SmtpResult> result;
        // Connected before start() so that no result can be missed. With the server as context
        // object the lambda runs on the server's thread, which is this one, so result needs no
        // lock.
        QObject::connect(job, &kv::SmtpSendJob::finished, &server,
                         [&result](const SmtpResult &r) { result = r; });
        job->start();
        EXPECT_TRUE(kvtest::waitFor([&] { return result.has_value(); }, 30000));
        // Without an answer in time the caller gets a failed result with the text "no answer"
        // instead of an exception from an empty optional.
        return result.value_or(SmtpResult{SmtpResult::Stage::Connect, QStringLiteral("no answer")});
    }

    // Creates the file in the sandbox directory and returns its path. The QFile closes when the
    // function returns, so the bytes are written out before a job opens the file. The name is used
    // as given, which lets tests put quotes, line breaks and non-ASCII letters into it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(kvtest::sandboxDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

// Cuts the mail at its first blank line but keeps the line end of the last header: "A:
// 1\r\n\r\nbody" gives "A: 1\r\n". Searches for "\r\nName: value\r\n" therefore also match the
// last header. With no blank line only one byte is left, and such searches fail.
QByteArray headerBlock(const QByteArray &data)
{
    return data.left(data.indexOf("\r\n\r\n") + 2);
}

} // namespace

// Sends one mail that uses every kind of recipient, both body forms and two attachments, then
// compares the envelope and the content separately. The envelope must name the blind copy while
// the mail text must not.
TEST_F(SendFixture, messageReachesTheServerWithRecipientsBodyAndAttachments)
{
    // The loop appends the byte values 0 to 199, among them NUL, CR, LF and values above 127. Any
    // step that treated the file as text would change them.
    QByteArray pdfBytes("%PDF-1.4 fake\n");
    for (int i = 0; i < 200; ++i)
        pdfBytes += char(i);
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.subject = QStringLiteral("Daily weights");
    m.to = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    m.cc = {QStringLiteral("c@example.com")};
    m.bcc = {QStringLiteral("hidden@example.com")};
    m.replyTo = {QStringLiteral("office@example.com")};
    m.plainText = {QStringLiteral("Line one"), QStringLiteral("Line two")};
    m.html = {QStringLiteral("<p>Hello</p>")};
    m.attachments = {
        {writeFile(QStringLiteral("report one.pdf"), pdfBytes), QStringLiteral("application/pdf")},
        {writeFile(QStringLiteral("data.csv"), "1,2\n"), QStringLiteral("text/csv")}};

    const SmtpResult r = send(local(), m);
    ASSERT_TRUE(r.sent()) << r.error.toStdString();
    // Asserted rather than expected, because first() on an empty list is not allowed.
    ASSERT_EQ(server.sessions.size(), 1);
    const auto &s = server.sessions.first();
    EXPECT_TRUE(s.complete);
    EXPECT_TRUE(s.mailFrom.startsWith("<scale@example.com>"));
    // The whole list is compared, so the order To, Cc, Bcc counts and a repeated or extra
    // recipient fails too.
    EXPECT_EQ(s.rcptTo, (QList<QByteArray>{"<a@example.com>", "<b@example.com>", "<c@example.com>",
                                           "<hidden@example.com>"}));
    for (const QByteArray &c : s.commands)
        EXPECT_FALSE(c.toUpper().startsWith("AUTH")) << "no login without an authentication type";

    const QByteArray headers = headerBlock(s.data);
    EXPECT_TRUE(headers.contains("\r\nTo: a@example.com, b@example.com\r\n")) << headers.constData();
    EXPECT_TRUE(headers.contains("\r\nCc: c@example.com\r\n"));
    EXPECT_TRUE(headers.contains("\r\nReply-To: office@example.com\r\n"));
    EXPECT_TRUE(headers.contains("\r\nSubject: Daily weights\r\n"));
    // Searched without a leading line end, since From may be the very first header.
    EXPECT_TRUE(headers.contains("From: scale@example.com\r\n"));
    EXPECT_FALSE(s.data.contains("hidden@example.com")) << "a blind copy never shows in the mail";

    EXPECT_TRUE(s.data.contains("multipart/alternative"));
    EXPECT_TRUE(s.data.contains("Line one\r\nLine two"));
    EXPECT_TRUE(s.data.contains("<p>Hello</p>"));
    EXPECT_TRUE(s.data.contains("Content-Type: application/pdf"));
    EXPECT_TRUE(s.data.contains("filename=\"report one.pdf\""));
    EXPECT_TRUE(s.data.contains("Content-Type: text/csv"));
    // The attachment arrives whole: its base64 lines joined decode to the file.
    const int start = int(s.data.indexOf("\r\n\r\n", s.data.indexOf("filename=\"report one.pdf\""))) + 4;
    // The base64 alphabet has no "-", so the first line starting with "--" after the part's
    // headers is the MIME boundary, not content.
    const int end = int(s.data.indexOf("\r\n--", start));
    const QByteArray b64 = s.data.mid(start, end - start).replace("\r\n", "");
    EXPECT_EQ(QByteArray::fromBase64(b64), pdfBytes);
}

// With neither plain text nor HTML set, the attachment is the only content the mail has; it must
// still go out as a named part.
TEST_F(SendFixture, mailWithoutAnyBodyStillCarriesItsAttachment)
{
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    m.attachments = {{writeFile(QStringLiteral("log.txt"), "weights"), QStringLiteral("text/plain")}};
    const SmtpResult r = send(local(), m);
    ASSERT_TRUE(r.sent()) << r.error.toStdString();
    EXPECT_TRUE(server.sessions.first().data.contains("filename=\"log.txt\""));
    // Seven bytes encode to twelve characters, which fit on one line, so the encoded text can be
    // searched for without joining lines first.
    EXPECT_TRUE(server.sessions.first().data.contains(QByteArray("weights").toBase64()));
}

// AUTH LOGIN sends the user name and the password as two separate base64 lines, in that order,
// which is why exactly two lines are expected and each is decoded on its own.
TEST_F(SendFixture, loginMechanismSendsUserAndPasswordThroughAuthLogin)
{
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    const SmtpResult r = send(local(SmtpAuth::Login), m);
    ASSERT_TRUE(r.sent()) << r.error.toStdString();
    const auto &s = server.sessions.first();
    EXPECT_TRUE(s.commands.contains("AUTH LOGIN"));
    ASSERT_EQ(s.authLines.size(), 2);
    EXPECT_EQ(QByteArray::fromBase64(s.authLines[0]), "user@example.com");
    EXPECT_EQ(QByteArray::fromBase64(s.authLines[1]), "s3cret");
}

// Checks the exact error text for a refused recipient and a refused sender. The replies to QUIT
// differ from the refusal, so a sender that reported the last reply it saw would fail both cases.
TEST_F(SendFixture, aRefusalNamesTheRefusedAddressAndTheServersWordsNotTheQuitAfterIt)
{
    struct Case
    {
        QByteArray mailFromReply;
        QByteArray recipientReply;
        QByteArray quitReply;
        QString expected;
    };
    const Case cases[] = {
        {"250 ok", "550 5.1.1 <carol@example.org>: Recipient address rejected: User unknown", "221 bye",
         "The server refused the recipient \"carol@example.org\": 550 5.1.1 <carol@example.org>: Recipient "
         "address rejected: User unknown"},
        // The QUIT that follows is answered too; the reason stays the refusal.
        {"553 5.7.1 Sender address rejected", "550 unused", "500 closing",
         "The server refused the sender \"scale@example.com\": 553 5.7.1 Sender address rejected"},
    };
    for (const Case &c : cases) {
        // The same listener serves both cases. Its record is cleared first, because the check
        // below expects exactly one session per case.
        server.reset();
        server.refusedRecipients = {"<carol@example.org>"};
        server.refusedRecipientReply = c.recipientReply;
        server.mailFromReply = c.mailFromReply;
        server.quitReply = c.quitReply;
        SmtpMessage m;
        m.fromAddress = QStringLiteral("scale@example.com");
        // This recipient is not on the refused list; only the Cc address is. One refused recipient
        // has to fail the whole mail, hence no complete session below.
        m.to = {QStringLiteral("a@example.com")};
        m.cc = {QStringLiteral("carol@example.org")};
        const SmtpResult r = send(local(), m);
        EXPECT_EQ(r.stage, SmtpResult::Stage::Send);
        EXPECT_EQ(r.error, c.expected);
        ASSERT_EQ(server.sessions.size(), 1);
        EXPECT_FALSE(server.sessions.first().complete);
    }
}

// A loopback port without a listener refuses at once, so this case does not run into the connect
// timeout. The full text is compared, including the port that was tried.
TEST_F(SendFixture, anUnreachableServerIsNamedWithItsPortAndTheReason)
{
    SmtpConnection c = local();
    c.port = kvtest::freeTcpPort(); // nobody listens there
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    const SmtpResult r = send(c, m);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Connect);
    EXPECT_EQ(r.error,
              QStringLiteral("Could not connect to the mail server 127.0.0.1, port %1: Connection refused.")
                  .arg(c.port));
}

TEST_F(SendFixture, aTlsServerThatSpeaksNoTlsIsATlsHandshakeFailure)
{
    SmtpConnection c = local();
    // With implicit TLS the handshake starts before any SMTP text. The listener's clear text is no
    // TLS record, so the send fails in the Connect stage. Only the start of the message is
    // compared; the detail after it is left open.
    c.tls = SmtpTls::Implicit; // the listener answers in clear text
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    const SmtpResult r = send(c, m);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Connect);
    EXPECT_TRUE(r.error.startsWith(
        QStringLiteral("Could not connect to the mail server 127.0.0.1, port %1: TLS handshake failed")
            .arg(c.port)))
        << r.error.toStdString();
}

// An abort cuts a send that a slow server holds up: it ends within moments,
// unfinished, and says so; the server never sees the mail's end, not even once
// it takes what the sender's kernel had queued.
TEST_F(SendFixture, anAbortCutsASlowSendOff)
{
    server.readChunk = 2048;
    server.readIntervalMs = 100; // about 20 kB/s: the whole mail would take a minute
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    // One MiB grows to about 1.43 MB as base64 with line ends. At 2048 bytes per 100 ms that takes
    // roughly 70 s, far longer than the 10 s allowed for the abort.
    m.attachments = {{writeFile(QStringLiteral("big.bin"), QByteArray(1024 * 1024, 'x')),
                      QStringLiteral("application/octet-stream")}};
    auto *job = new kv::SmtpSendJob(local(), m);
    std::optional<SmtpResult> result;
    QObject::connect(job, &kv::SmtpSendJob::finished, &server,
                     [&result](const SmtpResult &r) { result = r; });
    job->start();
    // Checked before the event loop turns again: a job has to be listed as running as soon as
    // start() returns, or an abortAll() right after it would miss the job.
    ASSERT_EQ(kv::SmtpSendJob::running(), QList<kv::SmtpSendJob *>{job});
    // More than 8000 bytes received means the abort falls into the middle of the attachment, not
    // into the connect or the envelope.
    ASSERT_TRUE(kvtest::waitFor(
        [this] { return !server.sessions.isEmpty() && server.sessions.first().data.size() > 8000; }, 20000));
    kv::SmtpSendJob::abortAll();
    // Generous; the send itself would have run for about a minute.
    ASSERT_TRUE(kvtest::waitFor([&result] { return result.has_value(); }, 10000));
    EXPECT_EQ(result->stage, SmtpResult::Stage::Aborted);
    EXPECT_EQ(result->error, QStringLiteral("Sending was aborted; the email was not sent."));
    EXPECT_TRUE(kv::SmtpSendJob::running().isEmpty());
    EXPECT_EQ(kv::SmtpSendJob::runningCount(), 0);
    // Lifts the throttle so that the server drains what was already queued. Only once the session
    // has ended does an incomplete mail prove that its end was never sent.
    server.readFast();
    ASSERT_TRUE(kvtest::waitFor([this] { return server.sessions.first().ended; }, 20000))
        << "the connection lingered";
    EXPECT_FALSE(server.sessions.first().complete) << "the aborted mail was delivered";
}

TEST_F(SendFixture, deletingARunningJobAbortsItAndReportsNothing)
{
    server.stallInData = true; // takes no byte of the mail: only an abort ends the send early
    SmtpConnection c = local();
    // The stall limit is far above the 10 s allowed for the delete, so a quick return can only
    // come from the abort and not from the timeout.
    c.stallTimeoutSec = 60;
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    m.attachments = {{writeFile(QStringLiteral("stuck.bin"), QByteArray(8 * 1024 * 1024, 'x')),
                      QStringLiteral("application/octet-stream")}};
    auto *job = new kv::SmtpSendJob(c, m);
    bool reported = false;
    QObject::connect(job, &kv::SmtpSendJob::finished, &server, [&reported] { reported = true; });
    job->start();
    // DATA has been received, so the job is now inside the transfer, where the listener takes
    // nothing more.
    ASSERT_TRUE(kvtest::waitFor(
        [this] { return !server.sessions.isEmpty() && server.sessions.first().commands.contains("DATA"); },
        20000));
    QElapsedTimer clock;
    clock.start();
    // Timed on its own, because a destructor that waited for the worker without aborting it would
    // block here until the stall limit.
    delete job;
    EXPECT_LT(clock.elapsed(), 10000) << "deleting waited for the stall";
    // The predicate is never true, so this simply turns the event loop for 200 ms. A finished
    // signal still queued would be delivered in that time and set reported.
    kvtest::waitFor([] { return false; }, 200);
    EXPECT_FALSE(reported);
    EXPECT_EQ(kv::SmtpSendJob::runningCount(), 0);
    EXPECT_FALSE(server.sessions.first().complete);
}

// Tries both modes that begin in clear text and must upgrade. A login is configured as well, so
// the test also shows that no credentials go out before the failed upgrade.
TEST_F(SendFixture, requiredTlsNeverFallsBackToClearText)
{
    // The listener offers no STARTTLS: the mail must not go out unprotected.
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    for (SmtpTls tls : {SmtpTls::Require, SmtpTls::Explicit}) {
        SmtpConnection c = local(SmtpAuth::Login);
        c.tls = tls;
        const SmtpResult r = send(c, m);
        EXPECT_EQ(r.stage, SmtpResult::Stage::Connect);
    }
    // The server is not reset between the two sends, so this loop covers the sessions of both
    // modes.
    for (const auto &s : server.sessions) {
        EXPECT_FALSE(s.complete);
        EXPECT_TRUE(s.authLines.isEmpty());
    }
}

// An address holding CR LF could add a header or a command of its own. Stage Refused together with
// an empty session list shows that the check comes before the connection is opened.
TEST_F(SendFixture, addressWithLineBreakIsRefusedBeforeAnythingIsSent)
{
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com\r\nBcc: victim@example.com")};
    const SmtpResult r = send(local(), m);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Refused);
    EXPECT_TRUE(r.error.contains(QStringLiteral("line break"))) << r.error.toStdString();
    EXPECT_TRUE(server.sessions.isEmpty());
}

TEST_F(SendFixture, mailWithoutAValidSenderIsRefusedBeforeConnecting)
{
    // The bounce sender MAIL FROM:<> must never stand in for a missing one.
    for (const char *from : {"", "   ", "User", "@example.com", "scale@"}) {
        SmtpMessage m;
        m.fromAddress = QString::fromLatin1(from);
        m.to = {QStringLiteral("a@example.com")};
        const SmtpResult r = send(local(), m);
        EXPECT_EQ(r.stage, SmtpResult::Stage::Refused) << from;
        EXPECT_TRUE(r.error.contains(QStringLiteral("sender"))) << r.error.toStdString();
    }
    // Checked once after the loop: none of the five senders may have caused a connection.
    EXPECT_TRUE(server.sessions.isEmpty());
}

// Uses file names and a content type that contain line breaks, non-ASCII letters and quotes. All
// three attachments must arrive under a usable name, with their own bytes, and without adding a
// header line.
TEST_F(SendFixture, attachmentNamesAreEncodedAndNeverBecomeHeaders)
{
    const QByteArray evilBytes("the real content\n");
    const QByteArray wideBytes("1;2\n");
    // Linux allows line breaks in file names. Copied unchanged into the part's header, this one
    // would add a header, end the header block and put "FAKE" in front of the real content.
    const QString evil = writeFile(QStringLiteral("x.txt\r\nX-Injected: yes\r\n\r\nFAKE"), evilBytes);
    const QString wide = writeFile(QStringLiteral("Wägung März €.csv"), wideBytes);
    const QString quoted = writeFile(QStringLiteral("say \"hi\".txt"), "q");
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    m.attachments = {{evil, QStringLiteral("text/plain")},
                     {wide, QStringLiteral("text/csv")},
                     {quoted, QStringLiteral("text/plain\r\nX-Type-Injected: yes")}};
    const SmtpResult r = send(local(), m);
    ASSERT_TRUE(r.sent()) << r.error.toStdString();
    const QByteArray data = server.sessions.first().data;
    // The injected words may legitimately appear inside the quoted file name, so only the start of
    // each line is examined.
    for (const QByteArray &line : data.split('\n'))
        EXPECT_FALSE(line.startsWith("X-Injected") || line.startsWith("FAKE") ||
                     line.startsWith("X-Type-Injected"))
            << line.constData();
    // CR and LF are replaced one by one: the first line break becomes two underscores, and the
    // double one before FAKE becomes four.
    EXPECT_TRUE(data.contains("filename=\"x.txt__X-Injected: yes____FAKE\"")) << data.constData();
    EXPECT_TRUE(data.contains(" filename*0*=UTF-8''W%C3%A4gung%20M%C3%A4rz%20%E2%82%AC.csv"))
        << data.constData();
    // The plain filename is the fallback for readers that do not know the encoded form above. Each
    // non-ASCII character becomes one underscore, even the euro sign, which takes three bytes in
    // UTF-8.
    EXPECT_TRUE(data.contains("filename=\"W_gung M_rz _.csv\""));
    EXPECT_TRUE(data.contains("filename=\"say \\\"hi\\\".txt\""));
    // Exactly three parts: a name that broke out of its header could have produced another or
    // swallowed one.
    EXPECT_EQ(data.count("Content-Disposition: attachment"), 3);

    // Each part carries the bytes of its own file.
    auto partAfter = [&data](const QByteArray &marker) {
        const qsizetype at = data.indexOf(marker);
        const qsizetype start = data.indexOf("\r\n\r\n", at) + 4;
        const qsizetype end = data.indexOf("\r\n--", start);
        return QByteArray::fromBase64(data.mid(start, end - start).replace("\r\n", ""));
    };
    EXPECT_EQ(partAfter("filename=\"x.txt"), evilBytes);
    EXPECT_EQ(partAfter("filename*0*=UTF-8''W"), wideBytes);
}

// Sends the same mail twice, first to a server that does not offer SMTPUTF8 and then to one that
// does. The first attempt may connect, since the offer is only known from the server's greeting
// exchange, but it must stop before MAIL FROM.
TEST_F(SendFixture, addressesBeyondAsciiNeedAServerThatOffersSmtpUtf8)
{
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("jörg@example.com")};
    const SmtpResult refused = send(local(), m);
    EXPECT_EQ(refused.stage, SmtpResult::Stage::Refused);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("jörg@example.com"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("SMTPUTF8")));
    for (const auto &s : server.sessions)
        for (const QByteArray &c : s.commands)
            EXPECT_FALSE(c.toUpper().startsWith("MAIL")) << "nothing is sent to a server that cannot take it";

    server.offerSmtpUtf8 = true;
    server.reset();
    const SmtpResult sent = send(local(), m);
    ASSERT_TRUE(sent.sent()) << sent.error.toStdString();
    const auto &last = server.sessions.last();
    EXPECT_TRUE(last.complete);
    // The extension has to be requested as a parameter of MAIL FROM; the recipient then goes out
    // as raw UTF-8, as the next check shows.
    EXPECT_TRUE(last.mailFrom.contains("SMTPUTF8")) << last.mailFrom.constData();
    EXPECT_EQ(last.rcptTo, QList<QByteArray>{QStringLiteral("<jörg@example.com>").toUtf8()});
}

TEST_F(SendFixture, longSubjectIsFoldedAndArrivesWhole)
{
    QStringList words;
    // The words weight0 to weight299 joined by blanks give 2889 characters, well beyond the 998
    // that a mail line may hold, so folding cannot be avoided.
    for (int i = 0; i < 300; ++i)
        words << QStringLiteral("weight%1").arg(i);
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    m.subject = words.join(QLatin1Char(' '));
    ASSERT_GT(m.subject.size(), 998);
    const SmtpResult r = send(local(), m);
    ASSERT_TRUE(r.sent()) << r.error.toStdString();
    const QByteArray headers = headerBlock(server.sessions.first().data);
    const qsizetype at = headers.indexOf("\r\nSubject: ") + 2;
    qsizetype end = at;
    // A line end followed by a blank continues the same header. The loop steps over those and
    // stops at the first line end that really closes the subject.
    while ((end = headers.indexOf("\r\n", end)) >= 0 && headers.at(end + 2) == ' ')
        end += 2;
    const QByteArray subject = headers.mid(at, end - at);
    EXPECT_GT(subject.count("\r\n "), 10);
    // Splitting at LF leaves the CR on each line, so 79 here means 78 visible characters.
    for (const QByteArray &line : subject.split('\n'))
        EXPECT_LE(line.size(), 79) << line.constData();
    // Folding only puts a line end in front of a blank that is already there. Removing the line
    // ends, and nothing else, must give back the exact subject.
    EXPECT_EQ(QByteArray(subject).replace("\r\n", ""), "Subject: " + m.subject.toLatin1());
}

TEST_F(SendFixture, slowButSteadyReaderGetsALargeAttachmentWhole)
{
    // The reader takes the whole in one and a half stall limits, yet never
    // stalls: it takes a step every 1/300 of the limit. A slower machine only
    // makes the whole take longer. The server taking bytes counts as moving
    // while the sender still writes, and after it has handed the whole mail
    // to the connection and waits for the answer.
    const int limitMs = 4000;
    // Integer division gives 13 ms per step.
    const int stepMs = limitMs / 300;
    struct Case
    {
        const char *what;
        qsizetype size;
    };
    const Case cases[] = {
        // 11 MB of base64, several times what the connection holds: mostly spent writing.
        {"far more than the connection holds", 8 * 1024 * 1024},
        // 700 kB of base64: mostly spent after the sender has handed over the mail and its end.
        {"what the connection holds", 512 * 1024},
    };
    // Side by side: the test lasts as long as one case.
    struct Run
    {
        // Each run has its own listener, so the two transfers do not share a throttle or a session
        // list.
        std::unique_ptr<TestSmtpServer> server;
        QByteArray sent;
        std::optional<SmtpResult> result;
    };
    // Sized once and never grown: the lambdas below keep references to the elements, which a
    // reallocation would leave dangling.
    std::vector<Run> runs(std::size(cases));
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case &cs = cases[i];
        Run &run = runs[i];
        run.server = std::make_unique<TestSmtpServer>();
        run.sent = QByteArray(cs.size, Qt::Uninitialized);
        // The pattern repeats every 256 bytes but shifts by one with each 4096: byte 0 is 0 and
        // byte 4096 is 1. A lost, repeated or swapped block therefore shows up in the comparison.
        for (qsizetype b = 0; b < run.sent.size(); ++b)
            run.sent[b] = char((b * 7 + b / 4096) & 0xff);
        // Base64 in lines of 76 and their ends, in steps that take it in one and a half limits.
        const qsizetype encoded = cs.size * 4 / 3 * 78 / 76;
        // For the 512 KiB case encoded is 717446, and 717446 * 13 / 6000 gives 1554 bytes per
        // step. That is about 462 steps of 13 ms, or 6 s in all against a stall limit of 4 s.
        run.server->readChunk = int(encoded * stepMs / (limitMs * 3 / 2));
        run.server->readIntervalMs = stepMs;
        // What the server's kernel holds, about four steps, is all the sender
        // cannot see being taken: a machine some times slower still takes it
        // well within the limit.
        run.server->setReceiveBufferSize(4 * run.server->readChunk);
        SmtpConnection c = local();
        // local() fills in the port of the fixture's own listener, which this test does not use.
        c.port = run.server->port();
        c.stallTimeoutSec = limitMs / 1000;
        SmtpMessage m;
        m.fromAddress = QStringLiteral("scale@example.com");
        m.to = {QStringLiteral("a@example.com")};
        m.attachments = {{writeFile(QStringLiteral("big%1.bin").arg(i), run.sent),
                          QStringLiteral("application/octet-stream")}};
        auto *job = new kv::SmtpSendJob(c, m);
        QObject::connect(job, &kv::SmtpSendJob::finished, run.server.get(),
                         [&run](const SmtpResult &r) { run.result = r; });
        job->start();
    }
    // Only a bound for a send that never ends: a slow machine gets there later.
    ASSERT_TRUE(kvtest::waitFor(
        [&runs] { return std::all_of(runs.begin(), runs.end(), [](const Run &r) { return r.result.has_value(); }); },
        limitMs * 40));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Run &run = runs[i];
        ASSERT_TRUE(run.result->sent()) << run.result->error.toStdString();
        const QByteArray &data = run.server->sessions.first().data;
        // The prefix "big" matches the attachment name of either run, big0.bin or big1.bin.
        const qsizetype start = data.indexOf("\r\n\r\n", data.indexOf("filename=\"big")) + 4;
        const qsizetype end = data.indexOf("\r\n--", start);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(QByteArray::fromBase64(data.mid(start, end - start).replace("\r\n", "")) == run.sent);
    }
    // Guards the test itself: had the transfer finished within the 4 s limit, a sender that
    // wrongly counted total time as stall time would have passed as well.
    EXPECT_GT(clock.elapsed(), limitMs) << "the reader was not slow enough to prove anything";
}

TEST_F(SendFixture, readerThatStopsIsASendFailureNamingTheStall)
{
    server.stallInData = true; // answers everything, then takes no byte of the mail
    SmtpConnection c = local();
    c.stallTimeoutSec = 1;
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    // Eight MiB is far more than the connection buffers, so the sender is stopped while still
    // writing, unlike the next test, where the whole mail fits.
    m.attachments = {{writeFile(QStringLiteral("stuck.bin"), QByteArray(8 * 1024 * 1024, 'x')),
                      QStringLiteral("application/octet-stream")}};
    const SmtpResult r = send(c, m);
    EXPECT_EQ(r.stage, SmtpResult::Stage::Send);
    EXPECT_TRUE(r.error.contains(QStringLiteral("1 s"))) << r.error.toStdString();
}

// A send given up for a stall after the whole mail and its end were handed
// to the connection is reported as failed, not before the limit its text
// states, and the mail must not arrive when the server wakes up: a retry
// would deliver it twice. The server wakes as soon as the failure is
// reported, or at the latest half a limit after the give-up was due, while
// a sender that still waited (to say QUIT, say) would hand it the rest.
TEST_F(SendFixture, aMailGivenUpForAStallIsNotDeliveredWhenTheServerWakesUp)
{
    server.stallInData = true; // takes no byte of the mail, which still fits the connection's buffers
    const int limitMs = 3000;
    SmtpConnection c = local();
    c.stallTimeoutSec = limitMs / 1000;
    SmtpMessage m;
    m.fromAddress = QStringLiteral("scale@example.com");
    m.to = {QStringLiteral("a@example.com")};
    m.attachments = {{writeFile(QStringLiteral("queued.bin"), QByteArray(512 * 1024, 'x')),
                      QStringLiteral("application/octet-stream")}};
    auto *job = new kv::SmtpSendJob(c, m);
    std::optional<SmtpResult> result;
    QObject::connect(job, &kv::SmtpSendJob::finished, &server,
                     [&result](const SmtpResult &r) { result = r; });
    job->start();
    ASSERT_TRUE(kvtest::waitFor(
        [this] { return !server.sessions.isEmpty() && server.sessions.first().commands.contains("DATA"); },
        20000));
    // The clock starts only once DATA has been seen. The job must therefore keep waiting for at
    // least the full limit from here on.
    QElapsedTimer stalled;
    stalled.start();
    // The outcome is ignored on purpose: after at most 4.5 s the server wakes either way, and the
    // wait after it demands the result.
    kvtest::waitFor([&result] { return result.has_value(); }, limitMs * 3 / 2);
    server.readFast();
    ASSERT_TRUE(kvtest::waitFor([&result] { return result.has_value(); }, 30000));
    EXPECT_GE(stalled.elapsed(), limitMs) << "given up before the limit";
    EXPECT_EQ(result->stage, SmtpResult::Stage::Send);
    EXPECT_EQ(result->error, QStringLiteral("The server took nothing and answered nothing for 3 s."));
    ASSERT_TRUE(kvtest::waitFor([this] { return server.sessions.first().ended; }, 20000))
        << "the connection lingered";
    EXPECT_FALSE(server.sessions.first().complete) << "the failed mail was delivered";
    // Even a polite QUIT would mean that the connection was kept in use after the failure had been
    // decided.
    EXPECT_FALSE(server.sessions.first().commands.contains("QUIT"));
}

// Pins how each TLS mode translates to curl. CURLUSESSL_ALL makes curl fail when the connection
// cannot be encrypted, so Require and Explicit map alike. Peer and host verification are checked
// for every mode, including None.
TEST(SmtpCurlOptions, tlsModesMapToCurlWithVerificationAlwaysOn)
{
    struct Case
    {
        SmtpTls tls;
        const char *scheme;
        long useSsl;
    };
    const Case cases[] = {
        {SmtpTls::None, "smtp://", CURLUSESSL_NONE},
        {SmtpTls::Implicit, "smtps://", CURLUSESSL_ALL},
        {SmtpTls::Require, "smtp://", CURLUSESSL_ALL},
        {SmtpTls::Explicit, "smtp://", CURLUSESSL_ALL},
    };
    for (const Case &c : cases) {
        SmtpConnection conn;
        conn.host = QStringLiteral("mail.example.com");
        conn.port = 587;
        conn.tls = c.tls;
        const kv::SmtpCurlOptions o = kv::smtpCurlOptions(conn);
        EXPECT_TRUE(o.url.startsWith(c.scheme)) << o.url.constData();
        EXPECT_TRUE(o.url.contains("mail.example.com:587")) << o.url.constData();
        EXPECT_EQ(o.useSsl, c.useSsl);
        EXPECT_EQ(o.verifyPeer, 1L);
        // The value 2 makes curl check that the certificate matches the host name.
        EXPECT_EQ(o.verifyHost, 2L);
        // This curl constant sets a lower bound, so TLS 1.3 stays possible under the default
        // minimum.
        EXPECT_EQ(o.sslVersion, long(CURL_SSLVERSION_TLSv1_2));
    }
    SmtpConnection conn;
    conn.minimumTls = kv::SmtpTlsVersion::TLSv1_3;
    EXPECT_EQ(kv::smtpCurlOptions(conn).sslVersion, long(CURL_SSLVERSION_TLSv1_3));
}

TEST(SmtpCurlOptions, authenticationTypeDecidesLoginAndMechanism)
{
    SmtpConnection conn;
    conn.auth = SmtpAuth::None;
    EXPECT_FALSE(kv::smtpCurlOptions(conn).sendCredentials);
    conn.auth = SmtpAuth::Default;
    EXPECT_TRUE(kv::smtpCurlOptions(conn).sendCredentials);
    // Empty login options leave the choice of mechanism to curl, whereas Login below pins it to
    // one.
    EXPECT_TRUE(kv::smtpCurlOptions(conn).loginOptions.isEmpty());
    conn.auth = SmtpAuth::Login;
    EXPECT_EQ(kv::smtpCurlOptions(conn).loginOptions, "AUTH=LOGIN");
}

TEST(MailHeaders, addressesThatCouldInjectHeadersOrRecipientsAreRefused)
{
    // A comma or semicolon could turn one address into two recipients, and angle brackets would
    // clash with those of the envelope. Blanks are refused only inside an address; around it they
    // are trimmed, as the last check shows.
    for (const char *bad : {"", "   ", "a@b.c\r\nBcc: x@y.z", "a@b.c\nX: y", "a b@c.d", "<a@b.c>",
                            "a@b.c,d@e.f", "a@b.c;d@e.f", "a\x01@b.c"})
        EXPECT_THROW(kv::checkedMailAddress(QString::fromLatin1(bad)), kv::Exception) << bad;
    EXPECT_EQ(kv::checkedMailAddress(QStringLiteral("  a@b.c ")), QStringLiteral("a@b.c"));
}

TEST(MailHeaders, refusedAddressesSayWhy)
{
    struct Case
    {
        const char *address;
        const char *reason;
    };
    const Case cases[] = {
        {"", "it is empty"},           {"User", "it has no \"@\""}, {"@example.com", "no name before"},
        {"scale@", "no domain after"}, {"a b@c.d", "blank"},        {"a@b.c\r\nBcc: x@y.z", "line break"},
        {"a@b.c,d@e.f", "\",\""},
    };
    for (const Case &c : cases) {
        try {
            kv::checkedMailAddress(QString::fromLatin1(c.address));
            ADD_FAILURE() << c.address;
        } catch (const kv::Exception &e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.reason))) << e.message().toStdString();
            // The message may quote the refused address, but its line breaks must not carry over
            // into the text shown.
            EXPECT_FALSE(e.message().contains(QLatin1Char('\n')));
        }
    }
}

TEST(MailHeaders, longHeaderTextFoldsAtBlanksOrGoesAsEncodedWords)
{
    // 400 words make 1999 characters with a blank after every fourth letter, so folding can always
    // find a place within the limit.
    const QString words = QStringLiteral("word ").repeated(400).trimmed();
    const QByteArray folded = kv::encodeHeaderText(words, 9);
    for (const QByteArray &line : folded.split('\n'))
        EXPECT_LE(line.size(), 79);
    EXPECT_EQ(QByteArray(folded).replace("\r\n", ""), words.toLatin1());
    // One word longer than any line may be: encoded words fold anywhere.
    const QString longWord(1500, QLatin1Char('x'));
    const QByteArray encoded = kv::encodeHeaderText(longWord, 9);
    EXPECT_TRUE(encoded.startsWith("=?UTF-8?B?"));
    // Encoded lines are held to the hard limit of 998 characters here, not to the 78 used for
    // folded plain text.
    for (const QByteArray &line : encoded.split('\n'))
        EXPECT_LE(line.size(), 998);
    EXPECT_EQ(kv::encodeHeaderText(QStringLiteral("Daily weights"), 9), QByteArray("Daily weights"));
}

TEST(MailHeaders, headerTextDropsLineBreaksAndEncodesNonAscii)
{
    // CR and LF each turn into a blank, hence the two blanks before "Bcc". The text remains but
    // can no longer begin a header line.
    EXPECT_EQ(kv::encodeHeaderText(QStringLiteral("Hi\r\nBcc: x@y.z")), QByteArray("Hi  Bcc: x@y.z"));
    const QByteArray encoded = kv::encodeHeaderText(QStringLiteral("Gewicht \u00fcber 100 kg"));
    EXPECT_TRUE(encoded.startsWith("=?UTF-8?B?"));
    EXPECT_FALSE(encoded.contains('\n') && !encoded.contains("\r\n "));
    QByteArray decoded;
    for (QByteArray word : encoded.split(' ')) {
        word = word.trimmed();
        // The prefix "=?UTF-8?B?" has 10 characters and the closing "?=" has 2, so size - 12 is
        // the length of the base64. For "=?UTF-8?B?SGk=?=", 16 long, that leaves "SGk=", which is
        // "Hi".
        if (word.startsWith("=?UTF-8?B?"))
            decoded += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    EXPECT_EQ(QString::fromUtf8(decoded), QStringLiteral("Gewicht \u00fcber 100 kg"));
}
