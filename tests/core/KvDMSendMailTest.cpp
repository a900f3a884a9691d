/*
 * Drives the mail module from the user's action to what reaches the server and what the user is
 * told. A local SMTP server records the sessions, while a prompt handler and a notifier record the
 * messages that would otherwise appear on the desktop. A typical test changes the settings,
 * creates the module, fills in the mail, triggers an action, waits for the outcome and then
 * compares these records. Settings for the default sender and for the two ways of sending must be
 * in place before the module is created, because it takes them over at that point.
 */
#include "core/KvDMSendMail.h"
#include "core/DMSystem.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/system/KvDesktopNotifier.h"
#include "platform/widgets/KvAlertWindow.h"

#include "../platform/net/KvTestSmtpServer.h"
#include "KvTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Notification
{
    QString title, body;
};

// Reports itself as available, so that the outcome of a hand-over to the mail client lands in the
// list instead of an alert window. The list belongs to the caller and is not freed here.
class RecordingNotifier : public kv::DesktopNotifier
{
public:
    explicit RecordingNotifier(QList<Notification> *sent) : m_sent(sent) {}
    bool available() const override { return true; }
    bool notify(const QString &, const QString &title, const QString &body) override
    {
        m_sent->append({title, body});
        return true;
    }

private:
    QList<Notification> *m_sent;
};

class SendMailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = GetDMSystem();
        // Windows left open by earlier tests would otherwise be counted by alerts().
        for (kv::AlertWindow *w : system->dxAlertWindowManager1->windows())
            w->close();
        system->setDesktopNotifier(std::make_unique<RecordingNotifier>(&notifications));
        // Port 0 lets the system pick a free port. This listener plays the host that the
        // connection check tries to reach, so the module believes it is online until a test closes
        // it.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        system->setInternetProbeHost(QStringLiteral("127.0.0.1"));
        system->setInternetProbePort(probe.serverPort());
        kv::SmtpSettings &smtp = system->IdSMTPSettings();
        // Assigning a fresh value drops whatever an earlier test set, before the fields needed
        // here are filled in.
        smtp = kv::SmtpSettings{};
        smtp.host = QStringLiteral("127.0.0.1");
        smtp.port = server.port();
        smtp.authType = kv::SmtpAuthType::None;
        // A tag of 1 switches the SMTP action on; tests that set it to 0 get a module with that
        // action disabled.
        smtp.tag = 1;
        system->IdMessageSettings().fromText = QStringLiteral("Scale Office <office@example.com>");
        // The mail client way starts switched off, so a test that needs it must enable it before
        // creating its module.
        system->InternetSendMail1->setEnabled(false);
    }

    // Alert windows must not outlive the test: deleting one while the
    // application object goes away crashes.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<kv::AlertWindow *>(w))
                delete w;
    }

    // Flattens the messages of all open alert windows into one list, so tests can count messages
    // without caring how they are spread over windows.
    QList<kv::AlertMessage> alerts() const
    {
        QList<kv::AlertMessage> out;
        for (kv::AlertWindow *w : system->dxAlertWindowManager1->windows())
            for (int i = 0; i < w->messageCount(); ++i)
                out << w->message(i);
        return out;
    }

    // Runs the send action and waits until its report is out.
    void sendAndWait(TDMSendMail &mail)
    {
        // The trigger returns while the mail may still be on its way, so the result is checked
        // only once no send is pending. Sends that are refused before connecting pass through here
        // too, as their count is also zero at the end.
        mail.ActionSMTPSend->trigger();
        ASSERT_TRUE(kvtest::waitFor([] { return TDMSendMail::PendingSMTPSends() == 0; }, 30000));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(kvtest::sandboxDir()).filePath(name);
        QFile f(path);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    TDMSystem *system = nullptr;
    TestSmtpServer server;
    QTcpServer probe;
    QList<Notification> notifications;
    QList<kv::PromptRequest> prompts;
    // Records each prompt and answers it with Ok at once, so no test blocks on a dialog. It is
    // declared after the list it writes to and is therefore removed before that list is destroyed.
    kv::ScopedPromptHandler answer{[this](const kv::PromptRequest &r) {
        prompts << r;
        return kv::PromptButton::Ok;
    }};
};

} // namespace

TEST(CommaText, splitsLikeAStringListReadsCommaText)
{
    struct Case
    {
        const char *text;
        QStringList elements;
    };
    // Commas, blanks and tabs all separate, while quotes hold an element together and a doubled
    // quote inside them stands for one. "a," gives two elements, the second empty, but an empty
    // text gives none. A quote that is never closed runs to the end of the text.
    const Case cases[] = {
        {"a@x.com, b@y.com", {"a@x.com", "b@y.com"}},
        {"  a b\tc", {"a", "b", "c"}},
        {"\"C:/My Files/a,b.pdf\",x", {"C:/My Files/a,b.pdf", "x"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"", {}},
        {"\"open", {"open"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv::SplitCommaText(QString::fromUtf8(c.text)), c.elements) << c.text;
}

TEST(CommaText, quotesEntriesWithBlanksCommasOrQuotes)
{
    // An entry of blanks alone needs quotes too, since reading it back without them would lose it.
    EXPECT_EQ(kv::CommaText({"a@x.com", " b@y.com ", "c,d", "say \"hi\"", "   "}),
              QStringLiteral("a@x.com,\" b@y.com \",\"c,d\",\"say \"\"hi\"\"\",\"   \""));
    // Writing and then reading must give the same list; " a " would come back as "a" if its blanks
    // were not protected by quotes.
    for (const QStringList &list : {QStringList{" a ", "b,c", "\"q\""}, QStringList{"x"}})
        EXPECT_EQ(kv::SplitCommaText(kv::CommaText(list)), list);
}

TEST_F(SendMailTest, recipientListsSortWithoutCaseAndDropDuplicatesAndEmptyElements)
{
    TDMSendMail mail;
    // This splits into b2, A1, an empty element and a1. The empty one is dropped, a1 counts as a
    // repeat of A1, and sorting puts A1 before b2.
    mail.AddTo(QStringLiteral("b2,A1,,a1"));
    EXPECT_EQ(mail.ToList.Strings(), (QStringList{"A1", "b2"}));
    mail.AddCc(QStringLiteral("zed@x.com Ann@x.com"));
    EXPECT_EQ(mail.CcList.Strings(), (QStringList{"Ann@x.com", "zed@x.com"}));
    // Unlike recipients, attachments keep their order and their repeats; only the empty element
    // after the last comma goes.
    mail.AddAttachments(QStringLiteral("\"/tmp/a b.pdf\",/tmp/c.txt,/tmp/c.txt,"));
    EXPECT_EQ(mail.Attachments, (QStringList{"/tmp/a b.pdf", "/tmp/c.txt", "/tmp/c.txt"}));
}

TEST_F(SendMailTest, creationTakesTheDefaultSenderAndTheSwitches)
{
    {
        TDMSendMail mail;
        // The configured sender also holds a display name, but only the address between the angle
        // brackets is taken over.
        EXPECT_EQ(mail.IdMessage1.fromAddress, QStringLiteral("office@example.com"));
        EXPECT_TRUE(mail.ActionSMTPSend->isEnabled());
        EXPECT_FALSE(mail.ActionSendUsingDefaultClient->isEnabled());
        // One enabled way is enough: SMTP is on here and the mail client is off.
        EXPECT_TRUE(mail.IsSendEnabled());
        EXPECT_EQ(mail.ActionSMTPSend->text(), QStringLiteral("Send"));
    }
    // The settings are swapped before a second module is created, because the check is on what a
    // new module picks up.
    system->IdSMTPSettings().tag = 0;
    system->InternetSendMail1->setEnabled(true);
    TDMSendMail mail;
    EXPECT_FALSE(mail.ActionSMTPSend->isEnabled());
    EXPECT_TRUE(mail.ActionSendUsingDefaultClient->isEnabled());
}

TEST_F(SendMailTest, smtpSendDeliversTheMailReportsItAndEmptiesTheModule)
{
    const QString attachment = writeFile(QStringLiteral("weights.csv"), "1,2,3\n");
    TDMSendMail mail;
    mail.FromAddress = QStringLiteral("scale7@example.com");
    mail.Subject = QStringLiteral("Weights");
    mail.AddTo(QStringLiteral("b@example.com,a@example.com"));
    mail.AddCc(QStringLiteral("c@example.com"));
    mail.AddBcc(QStringLiteral("d@example.com"));
    mail.PlainText = {QStringLiteral("See attached.")};
    mail.Attachments = {attachment};
    // Starts as false, so true can only come from the signal.
    bool finished = false;
    QObject::connect(&mail, &TDMSendMail::SMTPSendFinished, &mail,
                     [&finished](bool sent) { finished = sent; });
    sendAndWait(mail);

    EXPECT_TRUE(finished);
    ASSERT_EQ(server.sessions.size(), 1);
    const auto &s = server.sessions.first();
    // Only the start is compared, because a MAIL FROM command may carry parameters after the
    // address.
    EXPECT_TRUE(s.mailFrom.startsWith("<scale7@example.com>"));
    // To was given as b, a but is kept sorted, so a comes first; Cc and Bcc follow in that order.
    EXPECT_EQ(s.rcptTo, (QList<QByteArray>{"<a@example.com>", "<b@example.com>", "<c@example.com>",
                                           "<d@example.com>"}));
    EXPECT_TRUE(s.data.contains("Subject: Weights\r\n"));
    EXPECT_TRUE(s.data.contains("Content-Type: text/csv"));
    EXPECT_TRUE(s.data.contains("filename=\"weights.csv\""));
    EXPECT_TRUE(prompts.isEmpty());
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("email Sent"));
    // Only the To recipients are named; c and d received the mail but are left out of the text.
    EXPECT_EQ(shown[0].text, QStringLiteral("Your email has been sent to:\n\na@example.com,b@example.com"));
    EXPECT_EQ(shown[0].imageIndex, MainMenuImage::EmailSent);
    // A successful send empties the module, so the next mail cannot inherit recipients,
    // attachments, subject or sender.
    EXPECT_TRUE(mail.ToList.Strings().isEmpty());
    EXPECT_TRUE(mail.Attachments.isEmpty());
    EXPECT_TRUE(mail.Subject.isEmpty());
    EXPECT_TRUE(mail.FromAddress.isEmpty());
}

TEST_F(SendMailTest, moduleDeletedRightAfterTheActionStillSendsAndReports)
{
    auto *mail = new TDMSendMail;
    mail->AddTo(QStringLiteral("a@example.com"));
    // With dialogs on, success is reported as an information prompt rather than an alert window.
    mail->ShowDialogs = true;
    mail->ActionSMTPSend->trigger();
    // The running send must not depend on the module: both the delivery and the report still
    // happen after it is gone.
    delete mail;
    ASSERT_TRUE(kvtest::waitFor([] { return TDMSendMail::PendingSMTPSends() == 0; }, 30000));
    ASSERT_EQ(server.sessions.size(), 1);
    EXPECT_TRUE(server.sessions.first().complete);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].kind, kv::PromptKind::Information);
    EXPECT_EQ(prompts[0].text, QStringLiteral("Your email has been sent to:\n\na@example.com"));
}

TEST_F(SendMailTest, onlyCcRecipientsStillSendAndTheTextEndsAfterTheLineFeeds)
{
    TDMSendMail mail;
    mail.AddCc(QStringLiteral("c@example.com"));
    sendAndWait(mail);
    ASSERT_EQ(alerts().size(), 1);
    // The list of To recipients is empty, so nothing follows the two line feeds, yet the Cc
    // address alone is enough to send.
    EXPECT_EQ(alerts()[0].text, QStringLiteral("Your email has been sent to:\n\n"));
    EXPECT_EQ(server.sessions.first().rcptTo, (QList<QByteArray>{"<c@example.com>"}));
}

TEST_F(SendMailTest, offlineShowsTheErrorAlertAndKeepsTheMail)
{
    // The port is read before closing, because a server that no longer listens reports port 0.
    const quint16 closed = probe.serverPort();
    probe.close();
    system->setInternetProbePort(closed);
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    mail.Subject = QStringLiteral("kept");
    mail.ActionSMTPSend->trigger();
    // No waiting is needed: the connection check ends the action before a send is started.
    EXPECT_EQ(TDMSendMail::PendingSMTPSends(), 0);
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Email has not been sent.\n\nYou are not connected to the Internet."));
    EXPECT_EQ(shown[0].imageIndex, MainMenuImage::Error);
    EXPECT_TRUE(server.sessions.isEmpty());
    // Since nothing was sent, the mail stays filled in and can be sent again later.
    EXPECT_EQ(mail.Subject, QStringLiteral("kept"));
    EXPECT_EQ(mail.ToList.Count(), 1);
}

TEST_F(SendMailTest, bothWaysSwitchedOffMeansSendDoesNothingAtAll)
{
    // The fixture already has the mail client switched off, so this turns off the last remaining
    // way.
    system->IdSMTPSettings().tag = 0;
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    EXPECT_FALSE(mail.IsSendEnabled());
    mail.ActionSMTPSend->trigger();
    mail.ActionSendUsingDefaultClient->trigger();
    // The condition is never true, so this simply lets 100 ms pass, giving a send or message that
    // should not exist time to show up.
    kvtest::waitFor([] { return false; }, 100);
    EXPECT_TRUE(server.sessions.isEmpty());
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_TRUE(notifications.isEmpty());
}

TEST_F(SendMailTest, refusedRecipientShowsTheRecipientsAndNoSuccess)
{
    server.refusedRecipients.insert("<nobody@example.com>");
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("nobody@example.com"));
    sendAndWait(mail);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].kind, kv::PromptKind::Error);
    EXPECT_TRUE(prompts[0].text.startsWith(
        QStringLiteral("An error occured while sending your email.\n\nRecipients: nobody@example.com\n\n")))
        << prompts[0].text.toStdString();
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("550")));
    EXPECT_TRUE(alerts().isEmpty());
    // A refusal by the server empties the mail, whereas a connection that could not be made keeps
    // it.
    EXPECT_EQ(mail.ToList.Count(), 0) << "a failed send clears the mail";
}

TEST_F(SendMailTest, refusedCcIsNamedWithTheServersReply)
{
    server.refusedRecipients.insert("<carol@example.org>");
    server.refusedRecipientReply = "550 5.1.1 <carol@example.org>: Recipient address rejected: User unknown";
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("tester@example.com"));
    mail.AddCc(QStringLiteral("carol@example.org"));
    sendAndWait(mail);
    ASSERT_EQ(prompts.size(), 1);
    // The Recipients line lists only the To addresses, so the refused Cc address is known to the
    // user only through the sentence with the server's reply.
    EXPECT_EQ(
        prompts[0].text,
        QStringLiteral("An error occured while sending your email.\n\nRecipients: tester@example.com\n\n"
                       "The server refused the recipient \"carol@example.org\": 550 5.1.1 "
                       "<carol@example.org>: Recipient address rejected: User unknown"));
}

TEST_F(SendMailTest, failedConnectionNamesTheServerAndTheReasonAndKeepsTheMail)
{
    // Listening and then closing yields a port number that was free a moment ago and now refuses
    // connections. The number has to be copied before the close.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    system->IdSMTPSettings().port = gone.serverPort();
    gone.close();
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    sendAndWait(mail);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].text,
              QStringLiteral("An error occured while sending your email.\n\nCould not connect to "
                             "the mail server 127.0.0.1, port %1: Connection refused.")
                  .arg(system->IdSMTPSettings().port));
    // The server was never reached, so the mail is kept for another try.
    EXPECT_EQ(mail.ToList.Count(), 1);
    EXPECT_TRUE(alerts().isEmpty());
}

// The program's end cuts a send off: no report, neither sent nor failed.
TEST_F(SendMailTest, anAbortedSendReportsNothingAndKeepsTheMail)
{
    server.stallInData = true;
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    // The 8 MiB body keeps the transfer busy while the server stalls, so the send is still running
    // when it is aborted.
    mail.Attachments = {writeFile(QStringLiteral("big.bin"), QByteArray(8 * 1024 * 1024, 'x'))};
    // The optional tells a signal that carried false from no signal at all, which a plain bool
    // could not.
    std::optional<bool> finished;
    QObject::connect(&mail, &TDMSendMail::SMTPSendFinished, &mail,
                     [&finished](bool sent) { finished = sent; });
    mail.ActionSMTPSend->trigger();
    // Aborting only after DATA has been seen makes sure the cut falls in the middle of a delivery
    // and not before the connection.
    ASSERT_TRUE(kvtest::waitFor(
        [this] { return !server.sessions.isEmpty() && server.sessions.first().commands.contains("DATA"); },
        20000));
    kv::SmtpSendJob::abortAll();
    ASSERT_TRUE(kvtest::waitFor([&finished] { return finished.has_value(); }, 10000));
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(mail.ToList.Count(), 1);
    EXPECT_FALSE(server.sessions.first().complete);
}

// Leaving while a mail is under way: asked only then, "Wait" leaves once it
// is sent, "Abort" leaves now without it, "Cancel" stays.
TEST_F(SendMailTest, leavingWhileSendingOffersToWaitOrAbort)
{
    QObject context;
    int leaves = 0;
    const auto leave = [&leaves] { ++leaves; };
    // With nothing pending the answer is true straight away, meaning the caller may leave now.
    EXPECT_TRUE(TDMSendMail::ConfirmLeavingWhileSending(nullptr, &context, leave));
    EXPECT_TRUE(prompts.isEmpty()) << "nothing to ask without a send";

    struct Case
    {
        kv::PromptButton answer;
        bool leaveNow;
        bool mailArrives;
        int leavesLater;
    };
    // Abort answers true and the mail is lost. Wait answers false, and the callback leaves once
    // after delivery. Cancel also answers false and lets the mail arrive, but the callback is
    // never run.
    const Case cases[] = {
        {kv::PromptButton::Abort, true, false, 0},
        {kv::PromptButton::Retry, false, true, 1}, // "Wait"
        {kv::PromptButton::Cancel, false, true, 0},
    };
    for (const Case &c : cases) {
        server.reset();
        // At 16 KiB every 50 ms, the 512 KiB attachment takes at least 32 reads, about 1.6
        // seconds, so the mail is still under way when the question is asked.
        server.readChunk = 16 * 1024;
        server.readIntervalMs = 50;
        prompts.clear();
        leaves = 0;
        TDMSendMail mail;
        mail.AddTo(QStringLiteral("a@example.com"));
        mail.Attachments = {writeFile(QStringLiteral("mid.bin"), QByteArray(512 * 1024, 'x'))};
        mail.ActionSMTPSend->trigger();
        ASSERT_EQ(TDMSendMail::PendingSMTPSends(), 1);
        QList<kv::PromptRequest> asked;
        {
            // Takes over from the fixture's handler for this block only, so that the question gets
            // the answer of the current case.
            kv::ScopedPromptHandler reply([&asked, &c](const kv::PromptRequest &r) {
                asked << r;
                return c.answer;
            });
            EXPECT_EQ(TDMSendMail::ConfirmLeavingWhileSending(nullptr, &context, leave), c.leaveNow);
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("An email is being sent.")))
            << asked[0].text.toStdString();
        EXPECT_EQ(asked[0].buttons, (QList<kv::PromptButton>{kv::PromptButton::Retry, kv::PromptButton::Abort,
                                                             kv::PromptButton::Cancel}));
        ASSERT_TRUE(kvtest::waitFor([] { return TDMSendMail::PendingSMTPSends() == 0; }, 30000));
        // A callback that comes late, or should not come, gets 100 ms to show before the count is
        // compared.
        kvtest::waitFor([] { return false; }, 100);
        EXPECT_EQ(leaves, c.leavesLater);
        const bool arrived = !server.sessions.isEmpty() && server.sessions.first().complete;
        EXPECT_EQ(arrived, c.mailArrives);
    }
}

TEST_F(SendMailTest, aHandOverShowsTheInformationImageAndAFailureTheErrorImage)
{
    EXPECT_EQ(TDMSendMail::MailSendStatusImage(kv::MailSendStatus::mssSuccess), MainMenuImage::Information);
    // Every other status tried here maps to the error image, including the user's own abort.
    for (kv::MailSendStatus failure : {kv::MailSendStatus::mssFailure, kv::MailSendStatus::mssUserAbort,
                                       kv::MailSendStatus::mssAttachmentNotFound})
        EXPECT_EQ(TDMSendMail::MailSendStatusImage(failure), MainMenuImage::Error);
    // Without a desktop to take the notification, the alert window shows the image.
    class NoDesktop : public kv::DesktopNotifier
    {
    public:
        bool available() const override { return false; }
        bool notify(const QString &, const QString &, const QString &) override { return false; }
    };
    system->setDesktopNotifier(std::make_unique<NoDesktop>());
    TDMSendMail::reportMailClientStatus(kv::MailSendStatus::mssSuccess, false);
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("The message was handed to the mail client."));
    EXPECT_EQ(shown[0].imageIndex, MainMenuImage::Information);
}

TEST_F(SendMailTest, recipientWithALineBreakIsRefusedAndNothingIsSent)
{
    TDMSendMail mail;
    // The quotes keep the line break inside one element; without them it would separate two.
    // Written out as it is, the part after the break would become a header line of its own.
    mail.AddTo(QStringLiteral("\"a@example.com\r\nBcc: x@evil.example\""));
    sendAndWait(mail);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].text.startsWith(QStringLiteral("An error occured while sending your email.\n\n")));
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("line break"))) << prompts[0].text.toStdString();
    // The refusal comes before any connection, so the server sees no session and the recipient
    // list is kept.
    EXPECT_TRUE(server.sessions.isEmpty());
    EXPECT_EQ(mail.ToList.Count(), 1);
}

TEST_F(SendMailTest, mailWithoutAValidSenderIsRefusedBeforeConnectingWithTheReasonAndKept)
{
    struct Case
    {
        QString defaultSender;
        QString fromAddress;
        QString reason;
    };
    // "User" holds no address, so the first mail has no sender at all. "scale" is reported for its
    // missing "@". In the last case the default is valid, yet the mail's own faulty address is
    // refused rather than replaced by it.
    const Case cases[] = {
        {QStringLiteral("User"), QString(), QStringLiteral("no sender address")},
        {QStringLiteral("User"), QStringLiteral("scale"),
         QStringLiteral("\"scale\" is not valid: it has no \"@\"")},
        {QStringLiteral("Office <office@example.com>"), QStringLiteral("a b@example.com"),
         QStringLiteral("it holds a blank")},
    };
    for (const Case &c : cases) {
        prompts.clear();
        // Has to be set before the module below is created, since that is when the default sender
        // is read.
        system->IdMessageSettings().fromText = c.defaultSender;
        TDMSendMail mail;
        mail.FromAddress = c.fromAddress;
        mail.AddTo(QStringLiteral("a@example.com"));
        mail.Subject = QStringLiteral("kept");
        sendAndWait(mail);
        ASSERT_EQ(prompts.size(), 1);
        EXPECT_EQ(prompts[0].kind, kv::PromptKind::Error);
        EXPECT_TRUE(
            prompts[0].text.startsWith(QStringLiteral("An error occured while sending your email.\n\n")));
        EXPECT_TRUE(prompts[0].text.contains(c.reason)) << prompts[0].text.toStdString();
        EXPECT_TRUE(server.sessions.isEmpty()) << "nothing connects without a sender";
        EXPECT_TRUE(alerts().isEmpty());
        EXPECT_EQ(mail.Subject, QStringLiteral("kept"));
        EXPECT_EQ(mail.ToList.Count(), 1);
    }
}

TEST_F(SendMailTest, unreadableAttachmentStopsTheSendWithAnErrorForTheCaller)
{
    TDMSendMail mail;
    mail.AddTo(QStringLiteral("a@example.com"));
    mail.Attachments = {QDir(kvtest::sandboxDir()).filePath(QStringLiteral("missing.pdf"))};
    // The method is called directly so that the exception reaches the test; thrown from a
    // triggered action, it would have to pass through Qt's signal delivery.
    EXPECT_THROW(mail.ActionSMTPSendExecute(), kv::Exception);
    // The failure happens before a send is counted, so nothing is left pending and the attachment
    // list stays as it was.
    EXPECT_EQ(TDMSendMail::PendingSMTPSends(), 0);
    EXPECT_EQ(mail.Attachments.size(), 1);
    EXPECT_TRUE(server.sessions.isEmpty());
}

TEST_F(SendMailTest, defaultClientGetsAnArgumentListAndTheOutcomeIsNotified)
{
    system->InternetSendMail1->setEnabled(true);
    const QString attachment = writeFile(QStringLiteral("a b.pdf"), "%PDF");
    TDMSendMail mail;
    QString program;
    QStringList arguments;
    // Replaces both the search for the program and its start, so nothing real is run. The two
    // locals captured by reference must live until the outcome has been reported, which the wait
    // below ensures.
    kv::MailClientLauncher launcher;
    launcher.findExecutable = [](const QString &p) { return QStringLiteral("/usr/bin/") + p; };
    launcher.run = [&](const QString &p, const QStringList &a, int) {
        program = p;
        arguments = a;
        return kv::ProgramOutcome{kv::ProgramOutcome::Kind::Exited, 0};
    };
    mail.InternetSendMail1->setLauncher(launcher);
    mail.FromAddress = QStringLiteral("ignored@example.com");
    // The characters that a shell would interpret must arrive unchanged as part of one single
    // argument.
    mail.Subject = QStringLiteral("Hello; rm -rf ~");
    mail.AddTo(QStringLiteral("b@example.com,a@example.com"));
    mail.AddBcc(QStringLiteral("z@example.com"));
    mail.Html = {QStringLiteral("<p>only html</p>")};
    mail.Attachments = {attachment};
    mail.ActionSendUsingDefaultClient->trigger();
    ASSERT_TRUE(kvtest::waitFor([this] { return !notifications.isEmpty(); }));

    EXPECT_EQ(program, QStringLiteral("/usr/bin/xdg-email"));
    // The sender is not passed on, and the HTML text is not used as a replacement for the missing
    // plain text, so the body is empty. The To addresses come last, in sorted order.
    EXPECT_EQ(arguments,
              (QStringList{"--utf8", "--bcc", "z@example.com", "--subject", "Hello; rm -rf ~", "--body", "",
                           "--attach", attachment, "a@example.com", "b@example.com"}));
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications[0].body, QStringLiteral("The message was handed to the mail client."));
    EXPECT_TRUE(mail.ToList.Strings().isEmpty());
    EXPECT_TRUE(mail.Attachments.isEmpty());
}

TEST_F(SendMailTest, defaultClientOutcomesWithoutXdgEmail)
{
    kv::MailClientLauncher launcher;
    QUrl opened;
    // An empty path means that xdg-email was not found, which makes the launcher fall back to
    // opening a mailto link.
    launcher.findExecutable = [](const QString &) { return QString(); };
    launcher.openUrl = [&opened](const QUrl &u) {
        opened = u;
        return true;
    };
    {
        TDMSendMail mail;
        mail.InternetSendMail1->setLauncher(launcher);
        mail.AddTo(QStringLiteral("a@example.com"));
        mail.Subject = QStringLiteral("Weights & more");
        mail.PlainText = {QStringLiteral("line")};
        mail.ShowDialogs = true;
        mail.ActionSendUsingDefaultClientExecute();
        ASSERT_TRUE(kvtest::waitFor([this] { return !prompts.isEmpty(); }));
        EXPECT_EQ(opened.scheme(), QStringLiteral("mailto"));
        // The "&" of the subject must become %26, because a bare one would start the next field of
        // the link; blanks become %20.
        EXPECT_EQ(opened.toString(QUrl::FullyEncoded),
                  QStringLiteral("mailto:a@example.com?subject=Weights%20%26%20more&body=line"));
        ASSERT_EQ(prompts.size(), 1);
        EXPECT_EQ(prompts[0].text, QStringLiteral("The message was handed to the mail client."));
    }
    struct Case
    {
        QString attachment;
        QString text;
    };
    // The first file exists, but the fallback without xdg-email cannot deliver an attachment and
    // reports a general error. The second does not exist and gets a message of its own.
    const Case cases[] = {
        {writeFile(QStringLiteral("x.txt"), "x"), QStringLiteral("One or more unspecified errors occurred.")},
        {QStringLiteral("/no/such/file.txt"), QStringLiteral("An attachment file was not found.")},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that the wait ends on this case's message and not on the
        // previous one.
        notifications.clear();
        TDMSendMail mail;
        mail.InternetSendMail1->setLauncher(launcher);
        mail.AddTo(QStringLiteral("a@example.com"));
        mail.Attachments = {c.attachment};
        mail.ActionSendUsingDefaultClientExecute();
        ASSERT_TRUE(kvtest::waitFor([this] { return !notifications.isEmpty(); }));
        EXPECT_EQ(notifications[0].body, c.text);
    }
}

TEST_F(SendMailTest, failingXdgEmailOnThePathIsReportedAsAFailureAfterTheModuleIsGone)
{
    // A stand-in xdg-email that finds no mail client (exit 3).
    QTemporaryDir bin(kvtest::sandboxDir() + QStringLiteral("/bin-XXXXXX"));
    QFile script(bin.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    // The script must be closed before it is run: its text has to be on disk, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Placed in front, the folder is searched first, so this script is found even where a real
    // xdg-email is installed.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);

    system->InternetSendMail1->setEnabled(true);
    auto *mail = new TDMSendMail;
    mail->AddTo(QStringLiteral("a@example.com"));
    mail->Subject = QStringLiteral("Weights");
    mail->ActionSendUsingDefaultClient->trigger();
    delete mail; // as the callers do, right after the action
    const bool reported = kvtest::waitFor([this] { return !notifications.isEmpty(); }, 10000);
    // PATH is restored before the assertion, because a failure there leaves the test at once and
    // later tests would run with the changed value.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(reported);
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications[0].body, QStringLiteral("One or more unspecified errors occurred."));
}
