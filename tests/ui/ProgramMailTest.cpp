// The whole program in a child process sending the system page's test mail to
// a small SMTP server of this test on 127.0.0.1: how it ends while a mail is
// under way, and what it says when the server refuses.
#include "../platform/net/KvTestSmtpServer.h"
#include "KvTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

// One run of the mail helper in folders of its own.
class MailRun
{
public:
    MailRun(const TestSmtpServer &server, const QTcpServer &probe)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_home.path();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("KV_TEST_SMTP_PORT"), QString::number(server.port()));
        env.insert(QStringLiteral("KV_TEST_PROBE_PORT"), QString::number(probe.serverPort()));
        env.insert(QStringLiteral("KV_TEST_MAIL_SENDER"), QStringLiteral("Tester <tester@example.com>"));
        m_env = env;
    }
    ~MailRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void set(const char *name, const QString &value) { m_env.insert(QLatin1String(name), value); }

    void start()
    {
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KV_PROGRAM_MAIL_HELPER), {});
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    // Serves the test's server meanwhile.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 60000)
    {
        return kvtest::waitFor(
                   [&] {
                       m_output += m_process.readAllStandardOutput();
                       return m_output.contains(text) || m_process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               output().contains(text);
    }

    bool waitForEnd(int timeoutMs)
    {
        const bool ended =
            kvtest::waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        m_output += m_process.readAllStandardOutput();
        return ended;
    }

    QByteArray output() const { return m_output; }
    QList<QByteArray> prompts() const
    {
        QList<QByteArray> out;
        for (const QByteArray &line : m_output.split('\n'))
            if (line.startsWith("PROMPT "))
                out << line;
        return out;
    }
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QTemporaryDir m_home{kvtest::sandboxDir() + QStringLiteral("/mailrun-XXXXXX")};
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_output;
};

class ProgramMailTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0)); }

    // A server that takes the mail at about 20 kB/s.
    void readSlowly()
    {
        server.readChunk = 2048;
        server.readIntervalMs = 100;
    }

    // Until the server has a good part of the message.
    bool waitUntilDataFlows()
    {
        return kvtest::waitFor(
            [&] { return !server.sessions.isEmpty() && server.sessions.first().data.size() > 20000; }, 60000);
    }

    // Once the program has gone, the server takes whatever still comes, as
    // fast as it comes, until the connection's end: bytes that the program's
    // kernel still held would bring the message's end within moments.
    bool waitUntilTheSessionEnds()
    {
        server.readFast();
        return kvtest::waitFor([&] { return !server.sessions.isEmpty() && server.sessions.first().ended; },
                               30000);
    }

    TestSmtpServer server;
    QTcpServer probe;
};

// A signal while a 1 MB mail crawls to the server ends the program within
// moments: the transfer is cut, the server never gets the mail's end (not even
// from what the program's kernel had queued), and nothing is reported as sent.
TEST_F(ProgramMailTest, aSignalDuringASlowSendEndsTheProgramAndTheMailIsNotSent)
{
    readSlowly();
    MailRun run(server, probe);
    run.set("KV_TEST_MAIL_BODY_KB", QStringLiteral("1024"));
    run.start();
    ASSERT_TRUE(run.waitForOutput("SENDING")) << run.output().constData();
    ASSERT_TRUE(waitUntilDataFlows());

    ::kill(pid_t(run.pid()), SIGTERM);
    // Generous: without the abort the send would hold the program for about a minute.
    ASSERT_TRUE(run.waitForEnd(15000)) << "the program waited for the send";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.output().contains("ENDED"));
    EXPECT_TRUE(run.prompts().isEmpty()) << run.output().constData();
    ASSERT_TRUE(waitUntilTheSessionEnds()) << "the connection lingered";
    EXPECT_FALSE(server.sessions.first().complete) << "the aborted mail was delivered";
}

// "Yes" to the exit question while a mail is under way asks about the mail:
// "Abort" ends at once without the mail, "Wait" ends once the mail is sent.
TEST_F(ProgramMailTest, exitingWhileAMailIsSentOffersToWaitOrAbort)
{
    struct Case
    {
        const char *answer;
        bool mailArrives;
    };
    for (const Case c : {Case{"abort", false}, Case{"wait", true}}) {
        SCOPED_TRACE(c.answer);
        server.reset();
        readSlowly();
        server.readChunk = 16 * 1024; // about 160 kB/s: waiting takes some seconds
        MailRun run(server, probe);
        run.set("KV_TEST_MAIL_BODY_KB", QStringLiteral("1024"));
        run.set("KV_TEST_EXIT", QStringLiteral("quit"));
        run.set("KV_TEST_MAIL_ANSWER", QString::fromLatin1(c.answer));
        run.start();
        ASSERT_TRUE(run.waitForEnd(60000)) << run.output().constData();
        EXPECT_EQ(run.exitCode(), 0);
        const QList<QByteArray> prompts = run.prompts();
        ASSERT_GE(prompts.size(), 2) << run.output().constData();
        EXPECT_TRUE(prompts[0].contains("Are you sure you want to exit?"));
        EXPECT_TRUE(prompts[1].contains("An email is being sent.")) << prompts[1].constData();
        EXPECT_EQ(prompts.size(), 2) << "nothing else is said: " << run.output().constData();
        ASSERT_TRUE(waitUntilTheSessionEnds()) << "the connection lingered";
        EXPECT_EQ(server.sessions.first().complete, c.mailArrives);
    }
}

// The test mail goes to the sender's own address, "Tester <tester@example.com>"
// being one sender; a cc that the server refuses is named, with the server's
// own reply, and so is a refused sender.
TEST_F(ProgramMailTest, aRefusalNamesTheRefusedAddressAndTheServersReply)
{
    struct Case
    {
        QByteArray mailFromReply;
        QByteArray expected;
    };
    const Case cases[] = {
        {"250 ok",
         "The server refused the recipient \"carol@example.org\": 550 5.1.1 <carol@example.org>: Recipient "
         "address rejected: User unknown"},
        {"553 5.7.1 Sender address rejected",
         "The server refused the sender \"tester@example.com\": 553 5.7.1 Sender address rejected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.constData());
        server.reset();
        server.refusedRecipients = {"<carol@example.org>"};
        server.refusedRecipientReply =
            "550 5.1.1 <carol@example.org>: Recipient address rejected: User unknown";
        server.mailFromReply = c.mailFromReply;
        MailRun run(server, probe);
        run.set("KV_TEST_MAIL_CC", QStringLiteral("carol@example.org"));
        run.set("KV_TEST_MAIL_BODY_KB", QStringLiteral("1"));
        run.start();
        ASSERT_TRUE(run.waitForOutput("PROMPT ")) << run.output().constData();
        ::kill(pid_t(run.pid()), SIGTERM);
        ASSERT_TRUE(run.waitForEnd(15000));
        const QList<QByteArray> prompts = run.prompts();
        ASSERT_EQ(prompts.size(), 1) << run.output().constData();
        EXPECT_TRUE(prompts[0].contains(c.expected)) << prompts[0].constData();
        ASSERT_FALSE(server.sessions.isEmpty());
        EXPECT_EQ(server.sessions.first().mailFrom, "<tester@example.com>");
        if (c.mailFromReply.startsWith("250")) {
            EXPECT_TRUE(server.sessions.first().commands.contains("RCPT TO:<tester@example.com>"));
        }
        EXPECT_FALSE(server.sessions.first().complete);
    }
}

// A server that cannot be reached is named with its port and the reason.
TEST_F(ProgramMailTest, anUnreachableServerIsNamedWithItsPortAndTheReason)
{
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 port = gone.serverPort();
    gone.close();
    MailRun run(server, probe);
    run.set("KV_TEST_SMTP_PORT", QString::number(port));
    run.set("KV_TEST_MAIL_BODY_KB", QStringLiteral("1"));
    run.start();
    ASSERT_TRUE(run.waitForOutput("PROMPT ")) << run.output().constData();
    ::kill(pid_t(run.pid()), SIGTERM);
    ASSERT_TRUE(run.waitForEnd(15000));
    const QList<QByteArray> prompts = run.prompts();
    ASSERT_EQ(prompts.size(), 1) << run.output().constData();
    EXPECT_TRUE(prompts[0].contains("Could not connect to the mail server 127.0.0.1, port " +
                                    QByteArray::number(port) + ": Connection refused."))
        << prompts[0].constData();
}

} // namespace
