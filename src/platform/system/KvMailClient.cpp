/*
 * Hands a composed message to the user's mail program, through xdg-email when it is found and
 * otherwise as a mailto: URL. The message is checked first, then a program and its arguments are
 * chosen, run for a limited time, and the outcome is turned into a status. handToMailClient() does
 * this on the calling thread; MailClientJob waits on a worker thread and reports through the event
 * loop. SendMailAction starts such a job when triggered. Programs and URLs are reached through the
 * launcher's functions, which may be empty.
 */
#include "platform/system/KvMailClient.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace kv {

namespace {

// An address that could pass for an option or break a line is refused.
bool usableAddress(const QString &address)
{
    // Trimmed as in addressesOf(), so the text tested is the text handed over.
    const QString a = address.trimmed();
    if (a.isEmpty() || a.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : a)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Keeps the order of the message and returns an empty list when no recipient has the type.
QStringList addressesOf(const MailClientMessage &message, MailRecipientType type)
{
    QStringList out;
    for (const MailRecipient &r : message.recipients)
        if (r.type == type)
            out << r.address.trimmed();
    return out;
}

// Starts the program directly, without a shell or a PATH search, so `program` must be a path.
// Waits at most about limitMs for it to end, looking every 20 ms.
ProgramOutcome runProgram(const QString &program, const QStringList &arguments, int limitMs)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    // These pointers borrow from `storage`, which is therefore filled completely first and must
    // outlive the spawn.
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, so it cannot read from this program's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramOutcome outcome;
    if (rc != 0)
        return outcome;

    // A limit of zero or less still gives one look at the child before it is left running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, limitMs));
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) {
                outcome.kind = ProgramOutcome::Kind::Exited;
                outcome.exitCode = WEXITSTATUS(status);
            } else {
                outcome.kind = ProgramOutcome::Kind::Crashed;
            }
            return outcome;
        }
        // Without a wait result the exit status cannot be known, so this counts as a crash; an
        // interrupted call is simply tried again.
        if (r < 0 && errno != EINTR) {
            outcome.kind = ProgramOutcome::Kind::Crashed;
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still running (a client that keeps it until it closes): let it
            // run, and reap it whenever it ends.
            std::thread([pid] {
                int st = 0;
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            outcome.kind = ProgramOutcome::Kind::StillRunning;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

MailClientLauncher MailClientLauncher::system()
{
    MailClientLauncher l;
    l.findExecutable = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    l.run = &runProgram;
    l.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return l;
}

// Each value is an argument of its own, so blanks and quotes need no escaping. Attachment paths
// are made absolute, and the primary recipients come last because they have no option before them.
QStringList xdgEmailArguments(const MailClientMessage &message)
{
    QStringList args{QStringLiteral("--utf8")};
    for (const QString &a : addressesOf(message, MailRecipientType::rtCC))
        args << QStringLiteral("--cc") << a;
    for (const QString &a : addressesOf(message, MailRecipientType::rtBCC))
        args << QStringLiteral("--bcc") << a;
    args << QStringLiteral("--subject") << message.subject;
    args << QStringLiteral("--body") << message.text.join(QLatin1Char('\n'));
    for (const QString &path : message.attachments)
        args << QStringLiteral("--attach") << QFileInfo(path).absoluteFilePath();
    args << addressesOf(message, MailRecipientType::rtPrimary);
    return args;
}

// Every value is percent-encoded, so its own characters cannot be taken for separators: the
// subject "A & B" becomes A%20%26%20B, and a comma inside an address becomes %2C while the commas
// between addresses stay. Body lines are joined with CR LF. Subject and body are added even when
// empty, so "?" is always followed by a query.
QUrl mailtoUrl(const MailClientMessage &message)
{
    auto enc = [](const QString &text) { return QUrl::toPercentEncoding(text, "@"); };
    auto list = [&enc](const QStringList &addresses) {
        QByteArrayList parts;
        for (const QString &a : addresses)
            parts << enc(a);
        return parts.join(',');
    };
    QByteArray url = "mailto:" + list(addressesOf(message, MailRecipientType::rtPrimary));
    QByteArrayList query;
    const QStringList cc = addressesOf(message, MailRecipientType::rtCC);
    const QStringList bcc = addressesOf(message, MailRecipientType::rtBCC);
    if (!cc.isEmpty())
        query << "cc=" + list(cc);
    if (!bcc.isEmpty())
        query << "bcc=" + list(bcc);
    query << "subject=" + enc(message.subject);
    query << "body=" + enc(message.text.join(QStringLiteral("\r\n")));
    return QUrl::fromEncoded(url + "?" + query.join('&'), QUrl::StrictMode);
}

// A program still running at the limit counts as success, since a mail client may keep its caller
// waiting until its window closes.
MailSendStatus statusOfHandOver(const ProgramOutcome &outcome)
{
    switch (outcome.kind) {
    case ProgramOutcome::Kind::StillRunning:
        return MailSendStatus::mssSuccess;
    case ProgramOutcome::Kind::Exited:
        switch (outcome.exitCode) {
        case 0:
            return MailSendStatus::mssSuccess;
        case 2: // a file on the command line does not exist
            return MailSendStatus::mssAttachmentNotFound;
        case 5: // no permission to read a file
            return MailSendStatus::mssAttachmentOpenFailure;
        default: // 1 syntax, 3 no mail client found, 4 the client failed
            return MailSendStatus::mssFailure;
        }
    case ProgramOutcome::Kind::NotStarted:
    case ProgramOutcome::Kind::Crashed:
        break;
    }
    return MailSendStatus::mssFailure;
}

MailSendStatus statusOfUrlOpener(const ProgramOutcome &outcome)
{
    // xdg-open: 0 means a program took the URL; every other end is a failure.
    if (outcome.kind == ProgramOutcome::Kind::StillRunning ||
        (outcome.kind == ProgramOutcome::Kind::Exited && outcome.exitCode == 0))
        return MailSendStatus::mssSuccess;
    return MailSendStatus::mssFailure;
}

// The first problem decides, recipients before attachments, and one unusable address refuses the
// whole message. An empty recipient list passes. Opening each attachment shows whether it can be
// read: a directory exists but fails to open, giving mssAttachmentOpenFailure.
MailSendStatus checkMailClientMessage(const MailClientMessage &message)
{
    for (const MailRecipient &r : message.recipients)
        if (!usableAddress(r.address))
            return MailSendStatus::mssInvalidRecips;
    for (const QString &path : message.attachments) {
        if (!QFileInfo::exists(path))
            return MailSendStatus::mssAttachmentNotFound;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return MailSendStatus::mssAttachmentOpenFailure;
    }
    return MailSendStatus::mssSuccess;
}

namespace {

MailSendStatus openMailto(const MailClientMessage &message, const MailClientLauncher &launcher)
{
    // A mailto: URL would silently lose the attachments.
    if (!message.attachments.isEmpty())
        return MailSendStatus::mssFailure;
    return launcher.openUrl && launcher.openUrl(mailtoUrl(message)) ? MailSendStatus::mssSuccess
                                                                    : MailSendStatus::mssFailure;
}

QString findXdgEmail(const MailClientLauncher &launcher)
{
    return launcher.findExecutable ? launcher.findExecutable(QStringLiteral("xdg-email")) : QString();
}

// xdg-open, when there is one: it says by its exit status whether a
// program took the mailto: URL, which a detached start cannot.
QString findXdgOpen(const MailClientLauncher &launcher)
{
    return launcher.findExecutable && launcher.run ? launcher.findExecutable(QStringLiteral("xdg-open"))
                                                   : QString();
}

// The hand-over program and its arguments: xdg-email with everything, else
// xdg-open with a mailto: URL; empty program when neither is there.
struct HandOver
{
    QString program;
    QStringList arguments;
    // Selects the reading of the exit code: 2 means a missing attachment from xdg-email, but a
    // plain failure from xdg-open.
    bool urlOpener = false;
};

// The attachment test stands between the two programs because only xdg-email can carry files. An
// empty program sends the caller to openMailto(), which refuses attachments as well.
HandOver handOverFor(const MailClientMessage &message, const MailClientLauncher &launcher)
{
    if (const QString xdgEmail = findXdgEmail(launcher); !xdgEmail.isEmpty())
        return {xdgEmail, xdgEmailArguments(message), false};
    if (!message.attachments.isEmpty())
        return {};
    if (const QString xdgOpen = findXdgOpen(launcher); !xdgOpen.isEmpty())
        return {xdgOpen, {QString::fromLatin1(mailtoUrl(message).toEncoded())}, true};
    return {};
}

MailSendStatus runHandOver(const HandOver &handOver, const MailClientLauncher &launcher)
{
    if (!launcher.run)
        return MailSendStatus::mssFailure;
    const ProgramOutcome outcome = launcher.run(handOver.program, handOver.arguments, launcher.limitMs);
    return handOver.urlOpener ? statusOfUrlOpener(outcome) : statusOfHandOver(outcome);
}

} // namespace

// Blocks the calling thread for up to about the launcher's limitMs while the program runs.
MailSendStatus handToMailClient(const MailClientMessage &message, const MailClientLauncher &launcher)
{
    const MailSendStatus checked = checkMailClientMessage(message);
    if (checked != MailSendStatus::mssSuccess)
        return checked;
    const HandOver handOver = handOverFor(message, launcher);
    if (handOver.program.isEmpty())
        return openMailto(message, launcher);
    return runHandOver(handOver, launcher);
}

// Its presence marks a job as started, even when the URL route leaves the thread unused.
struct MailClientJob::Worker
{
    std::thread thread;
};

MailClientJob::MailClientJob(MailClientMessage message, MailClientLauncher launcher, QObject *parent)
    : QObject(parent), m_message(std::move(message)), m_launcher(std::move(launcher))
{
    // A static initializer registers the type once per process, so that finished() can carry it
    // across a queued connection.
    static const int registered = qRegisterMetaType<kv::MailSendStatus>();
    Q_UNUSED(registered);
}

// Waits for the worker, which still uses this object's launcher; destroying a joinable std::thread
// would also end the process. This can block until the program ends or the time limit passes.
MailClientJob::~MailClientJob()
{
    if (m_worker && m_worker->thread.joinable())
        m_worker->thread.join();
}

// A second call while the job is under way does nothing. The check and the choice of program run
// on the calling thread; only the wait for the program moves to the worker.
void MailClientJob::start()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>();
    const MailSendStatus checked = checkMailClientMessage(m_message);
    const HandOver handOver =
        checked == MailSendStatus::mssSuccess ? handOverFor(m_message, m_launcher) : HandOver{};
    if (handOver.program.isEmpty()) {
        // Nothing to wait for: the desktop opens a URL at once, on this thread.
        const MailSendStatus status =
            checked != MailSendStatus::mssSuccess ? checked : openMailto(m_message, m_launcher);
        // Queued even though the status is known, so finished() is not emitted inside start() and
        // the caller can still connect to it.
        QMetaObject::invokeMethod(
            this, [this, status] { done(status); }, Qt::QueuedConnection);
        return;
    }
    // Takes its own copy of handOver, as the local one ends with start(). The result is posted
    // back, so done() runs on the job's thread and needs its event loop.
    m_worker->thread = std::thread([this, handOver] {
        const MailSendStatus status = runHandOver(handOver, m_launcher);
        QMetaObject::invokeMethod(
            this, [this, status] { done(status); }, Qt::QueuedConnection);
    });
}

// The worker posts this call as its last step, so the join is short. Deletion is deferred so that
// the job outlives the slots called by finished().
void MailClientJob::done(MailSendStatus status)
{
    if (m_worker && m_worker->thread.joinable())
        m_worker->thread.join();
    m_worker.reset();
    emit finished(status);
    deleteLater();
}

SendMailAction::SendMailAction(QObject *parent) : QAction(parent)
{
    connect(this, &QAction::triggered, this, [this] { ExecuteTarget(); });
}

// Works on copies, so later changes to the action do not reach a running job. The application owns
// the job, which can therefore outlive the action. It deletes itself after finished(), so the
// returned pointer must not be kept beyond that.
MailClientJob *SendMailAction::ExecuteTarget()
{
    MailClientMessage m;
    m.subject = Subject;
    m.text = Text;
    m.attachments = Attachments;
    m.recipients = Recipients;
    auto *job = new MailClientJob(std::move(m), m_launcher, QCoreApplication::instance());
    connect(job, &MailClientJob::finished, this, &SendMailAction::mailSendStatus);
    job->start();
    return job;
}

} // namespace kv
