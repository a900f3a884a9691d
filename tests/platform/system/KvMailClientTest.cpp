/*
 * Hands mails to a launcher and checks the status that comes back. The early tests use a launcher
 * made of counting callbacks, so no process starts and the choice between program and URL shows in
 * two counters. The pure mappings, from a mail to arguments or a URL and from a program outcome to
 * a status, are checked directly. The later tests put a shell script on PATH under the name of the
 * real program and run the system launcher, or a job around it, against it. PATH is shared by the
 * whole process, so a script object has to stay alive until the hand-over that looks for it has
 * reported.
 */
#include "platform/system/KvMailClient.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using kv::MailClientMessage;
using kv::MailRecipientType;
using kv::MailSendStatus;

namespace {

// Its callbacks keep a pointer to this object, so it has to outlive the launchers it gives out.
// The counters add up over several launchers of one recorder.
struct Recorder
{
    int started = 0;
    int opened = 0;
    kv::MailClientLauncher launcher(bool hasXdgEmail)
    {
        kv::MailClientLauncher l;
        // An empty path stands for "not installed"; otherwise a made-up path is enough, because
        // run never starts it.
        l.findExecutable = [hasXdgEmail](const QString &p) {
            return hasXdgEmail ? QStringLiteral("/usr/bin/") + p : QString();
        };
        l.run = [this](const QString &, const QStringList &, int) {
            ++started;
            return kv::ProgramOutcome{kv::ProgramOutcome::Kind::Exited, 0};
        };
        // Counts the call and reports success in one expression: the first call raises opened to
        // 1, and 1 > 0 is true.
        l.openUrl = [this](const QUrl &) { return ++opened > 0; };
        return l;
    }
};

} // namespace

TEST(MailClient, recipientsThatCouldPassForOptionsOrBreakLinesAreRefused)
{
    // Recipients go on the command line as bare words, so one that begins with a dash would be
    // read as an option. The line break in the third would start a header line of its own, and the
    // last two name nobody once blanks are ignored.
    for (const char *bad : {"--attach=/etc/passwd", "-x", "a@b.c\nX: y", "", "  "}) {
        Recorder r;
        MailClientMessage m;
        m.recipients = {{QString::fromLatin1(bad), QString(), MailRecipientType::rtPrimary}};
        EXPECT_EQ(kv::handToMailClient(m, r.launcher(true)), MailSendStatus::mssInvalidRecips) << bad;
        // The status alone would not show that the refusal came before the launch; the counter
        // does.
        EXPECT_EQ(r.started, 0);
    }
}

TEST(MailClient, argumentsCarryEveryPartAsItsOwnArgument)
{
    MailClientMessage m;
    // Quotes, a blank and shell syntax in one subject: it has to arrive unchanged, since arguments
    // passed as a list go through no shell.
    m.subject = QStringLiteral("a \"quoted\" $(subject)");
    m.text = {QStringLiteral("line 1"), QStringLiteral("line 2")};
    m.attachments = {QStringLiteral("/tmp/x y.pdf")};
    m.recipients = {{QStringLiteral("to@x.com"), QString(), MailRecipientType::rtPrimary},
                    {QStringLiteral("cc@x.com"), QString(), MailRecipientType::rtCC},
                    {QStringLiteral("bcc@x.com"), QString(), MailRecipientType::rtBCC}};
    // The main recipient comes last, after the options, while copies have options of their own.
    // The two text lines become one body argument joined by a plain line feed.
    EXPECT_EQ(kv::xdgEmailArguments(m),
              (QStringList{"--utf8", "--cc", "cc@x.com", "--bcc", "bcc@x.com", "--subject",
                           "a \"quoted\" $(subject)", "--body", "line 1\nline 2", "--attach", "/tmp/x y.pdf",
                           "to@x.com"}));
    // The same mail as a URL: the line break is now CR LF, written %0D%0A, and blanks are %20. The
    // attachment has no place in it, which is why the hand-over must not fall back to a URL when
    // there is one.
    EXPECT_EQ(
        kv::mailtoUrl(m).toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:to@x.com?cc=cc@x.com&bcc=bcc@x.com&subject=a%20%22quoted%22%20%24%28subject%29"
                       "&body=line%201%0D%0Aline%202"));
}

TEST(MailClient, attachmentsNeedXdgEmailAndAReadableFile)
{
    const QString path = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("a.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Creates the file with no content; the test needs it to exist and be readable, nothing more.
    f.close();
    MailClientMessage m;
    m.attachments = {path};
    Recorder with;
    EXPECT_EQ(kv::handToMailClient(m, with.launcher(true)), MailSendStatus::mssSuccess);
    EXPECT_EQ(with.started, 1);
    Recorder without;
    // The file is the same readable one, so the failure comes from the absent program alone.
    EXPECT_EQ(kv::handToMailClient(m, without.launcher(false)), MailSendStatus::mssFailure);
    EXPECT_EQ(without.opened, 0) << "a mailto: URL would drop the attachment";
    // The program is there again and the path is not, which separates this status from the general
    // failure above.
    m.attachments = {path + QStringLiteral(".missing")};
    EXPECT_EQ(kv::handToMailClient(m, with.launcher(true)), MailSendStatus::mssAttachmentNotFound);
}

TEST(MailClient, handOverOutcomesMapToStatusesAndSuccessNeedsAnExitOfZero)
{
    using K = kv::ProgramOutcome::Kind;
    struct Case
    {
        // An exit code has a meaning only with the kind Exited. NotStarted and Crashed carry 0
        // here and still have to fail, so a mapping that looked at the code first would break
        // these cases.
        kv::ProgramOutcome outcome;
        MailSendStatus status;
    };
    const Case cases[] = {
        {{K::Exited, 0}, MailSendStatus::mssSuccess},
        {{K::StillRunning, 0}, MailSendStatus::mssSuccess}, // the mail client holds the mail
        {{K::Exited, 1}, MailSendStatus::mssFailure},
        {{K::Exited, 2}, MailSendStatus::mssAttachmentNotFound},
        {{K::Exited, 3}, MailSendStatus::mssFailure}, // no mail client found
        {{K::Exited, 4}, MailSendStatus::mssFailure},
        {{K::Exited, 5}, MailSendStatus::mssAttachmentOpenFailure},
        {{K::NotStarted, 0}, MailSendStatus::mssFailure},
        {{K::Crashed, 0}, MailSendStatus::mssFailure},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv::statusOfHandOver(c.outcome), c.status)
            << int(c.outcome.kind) << " " << c.outcome.exitCode;
}

namespace {

// A stand-in xdg-email (or another program): a script on PATH that records
// its arguments and ends as told. `alone`: the only program on PATH.
struct FakeXdgEmail
{
    // Lies inside the sandbox folder and is removed together with this object, script and recorded
    // arguments included.
    QTemporaryDir dir{kvtest::sandboxDir() + QStringLiteral("/bin-XXXXXX")};
    // Read while the members are initialised, before the constructor body changes PATH. Objects
    // that overlap in time must go in reverse order, or an older PATH is put back too early.
    QByteArray oldPath = qgetenv("PATH");

    // `tail` is the last part of the script and so decides its exit status and how long it runs.
    explicit FakeXdgEmail(const QByteArray &tail, const QString &program = QStringLiteral("xdg-email"),
                          bool alone = false)
    {
        QFile script(dir.filePath(program));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The arguments are written before the tail runs, so they are on disk whatever the tail
        // does. One line is written for an argument: one that holds a line break would read back
        // as two.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                     QFile::encodeName(argsFile()) + "\"\n" + tail + "\n");
        script.close();
        // Without the execute permission the search along PATH would pass the script over.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes in front so that the script wins over an installed program of that name.
        // With `alone` the rest of PATH is gone, and a tail can then use just what the shell has
        // built in; the script itself still starts because it names /bin/sh by its full path.
        qputenv("PATH",
                alone ? QFile::encodeName(dir.path()) : QFile::encodeName(dir.path()) + ":" + oldPath);
    }
    ~FakeXdgEmail() { qputenv("PATH", oldPath); }
    QString argsFile() const { return dir.filePath(QStringLiteral("args")); }
    // Gives an empty list when the script never ran, so a comparison with the expected arguments
    // fails instead of crashing.
    QStringList arguments() const
    {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Leaves the text empty on purpose: the body option and the body part of the URL are expected even
// then.
MailClientMessage oneRecipient()
{
    MailClientMessage m;
    m.subject = QStringLiteral("Weights");
    m.recipients = {{QStringLiteral("to@x.com"), QString(), MailRecipientType::rtPrimary}};
    return m;
}

} // namespace

TEST(MailClient, realXdgEmailIsWaitedForAndItsExitStatusCounts)
{
    {
        FakeXdgEmail fake("exit 3");
        EXPECT_EQ(kv::handToMailClient(oneRecipient(), kv::MailClientLauncher::system()),
                  MailSendStatus::mssFailure);
        // One argument each (the empty body gives an empty line, not listed).
        EXPECT_EQ(fake.arguments(), (QStringList{"--utf8", "--subject", "Weights", "--body", "to@x.com"}));
    }
    {
        FakeXdgEmail fake("exit 0");
        EXPECT_EQ(kv::handToMailClient(oneRecipient(), kv::MailClientLauncher::system()),
                  MailSendStatus::mssSuccess);
    }
    {
        // A client that keeps xdg-email until it closes has the mail by the time limit.
        FakeXdgEmail fake("sleep 1");
        kv::MailClientLauncher launcher = kv::MailClientLauncher::system();
        // The script sleeps for 1000 ms against this limit of 100 ms, so the outcome is
        // StillRunning and not an exit status.
        launcher.limitMs = 100;
        EXPECT_EQ(kv::handToMailClient(oneRecipient(), launcher), MailSendStatus::mssSuccess);
    }
}

TEST(MailClient, jobReportsAFailedHandOverOnTheStartingThread)
{
    FakeXdgEmail fake("exit 4");
    auto *job = new kv::MailClientJob(oneRecipient(), kv::MailClientLauncher::system());
    std::optional<MailSendStatus> status;
    // The job is also the context object, so the lambda runs on the thread the job belongs to,
    // which is this one, and can write the local variable without a lock.
    QObject::connect(job, &kv::MailClientJob::finished, job, [&status](MailSendStatus s) { status = s; });
    job->start();
    // No events have run since start(), so a status here could only come from a start() that did
    // the whole hand-over itself.
    EXPECT_FALSE(status.has_value()) << "the hand-over is waited for off this thread";
    ASSERT_TRUE(kvtest::waitFor([&] { return status.has_value(); }, 10000));
    EXPECT_EQ(*status, MailSendStatus::mssFailure);
}

// Without xdg-email the mailto: URL goes to xdg-open, and only its exit
// status 0 (or a run past the time limit) counts as handed over.
TEST(MailClient, withoutXdgEmailXdgOpenTakesTheUrlAndItsExitStatusCounts)
{
    using K = kv::ProgramOutcome::Kind;
    struct Case
    {
        kv::ProgramOutcome outcome;
        MailSendStatus status;
    };
    // Exit status 2 is where this table parts from the one for xdg-email, which reads it as a
    // missing attachment.
    const Case cases[] = {
        {{K::Exited, 0}, MailSendStatus::mssSuccess},  {{K::StillRunning, 0}, MailSendStatus::mssSuccess},
        {{K::Exited, 2}, MailSendStatus::mssFailure}, // not an attachment: xdg-open has none
        {{K::Exited, 3}, MailSendStatus::mssFailure}, // no program for mailto:
        {{K::Exited, 4}, MailSendStatus::mssFailure},  {{K::NotStarted, 0}, MailSendStatus::mssFailure},
        {{K::Crashed, 0}, MailSendStatus::mssFailure},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv::statusOfUrlOpener(c.outcome), c.status)
            << int(c.outcome.kind) << " " << c.outcome.exitCode;

    for (const auto &[tail, status] : {std::pair{QByteArray("exit 4"), MailSendStatus::mssFailure},
                                       std::pair{QByteArray("exit 0"), MailSendStatus::mssSuccess}}) {
        // The script must be the only program on PATH, or an installed xdg-email would be found
        // first and the URL path would not be taken.
        FakeXdgEmail fake(tail, QStringLiteral("xdg-open"), true);
        EXPECT_EQ(kv::handToMailClient(oneRecipient(), kv::MailClientLauncher::system()), status)
            << tail.constData();
        EXPECT_EQ(fake.arguments(), QStringList{QStringLiteral("mailto:to@x.com?subject=Weights&body=")});
        // The job the program uses judges the same way.
        auto *job = new kv::MailClientJob(oneRecipient(), kv::MailClientLauncher::system());
        std::optional<MailSendStatus> reported;
        QObject::connect(job, &kv::MailClientJob::finished, job,
                         [&reported](MailSendStatus s) { reported = s; });
        // The script stays on PATH until the wait below ends, because the job looks for it after
        // this call has returned.
        job->start();
        ASSERT_TRUE(kvtest::waitFor([&] { return reported.has_value(); }, 10000));
        EXPECT_EQ(*reported, status) << tail.constData();
    }
}
