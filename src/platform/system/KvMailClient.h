#pragma once

#include <QAction>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kv {

// Outcomes of handing a mail to the desktop's mail client.
enum class MailSendStatus {
    mssSuccess,
    mssAmbiguousRecipient,
    mssAttachmentNotFound,
    mssAttachmentOpenFailure,
    mssBadRecipType,
    mssFailure,
    mssInsufficientMemory,
    mssInvalidRecips,
    mssLoginFailure,
    mssTextTooLarge,
    mssTooManyFiles,
    mssTooManyRecipients,
    mssUnknownRecipient,
    mssUserAbort,
    mssStatusCodeError,
};

enum class MailRecipientType { rtPrimary, rtCC, rtBCC };

struct MailRecipient
{
    QString address;
    QString displayName;
    MailRecipientType type = MailRecipientType::rtPrimary;
};

struct MailClientMessage
{
    QString subject;
    QStringList text; // lines
    QStringList attachments;
    QList<MailRecipient> recipients;
};

// How a hand-over program ended, as far as it was waited for.
struct ProgramOutcome
{
    enum class Kind { NotStarted, Exited, Crashed, StillRunning };
    Kind kind = Kind::NotStarted;
    int exitCode = 0;
};

// How the mail client is found and started; tests replace the parts.
struct MailClientLauncher
{
    std::function<QString(const QString &program)> findExecutable;
    // Runs the program (never through a shell) and waits for it to end, at
    // most `limitMs`; a program still running then is left to run. Blocks:
    // call it off the main thread.
    std::function<ProgramOutcome(const QString &program, const QStringList &arguments, int limitMs)> run;
    std::function<bool(const QUrl &url)> openUrl;
    // xdg-email normally returns at once; one that waits for the mail
    // client to close has handed the mail over by then.
    int limitMs = 15000;

    static MailClientLauncher system();
};

// The argument list for xdg-email (never run through a shell).
QStringList xdgEmailArguments(const MailClientMessage &message);
// A mailto: URL; it cannot carry attachments.
QUrl mailtoUrl(const MailClientMessage &message);

// What an ended hand-over means: xdg-email's exit codes name a missing or
// unreadable file; any other failure is unspecified. A hand-over still
// running at the time limit has reached the mail client.
MailSendStatus statusOfHandOver(const ProgramOutcome &outcome);
// What an ended xdg-open of a mailto: URL means: exit status 0 (or still
// running at the time limit) is a hand-over, anything else a failure.
MailSendStatus statusOfUrlOpener(const ProgramOutcome &outcome);

// The checks made before anything is started: recipients that could pass for
// an option or break a line, attachments that are missing or unreadable.
// mssSuccess when the mail may go.
MailSendStatus checkMailClientMessage(const MailClientMessage &message);

// Hands the mail to the desktop's mail client: xdg-email with its
// attachments, waiting for its exit status, else a mailto: URL when there is
// nothing to attach (through xdg-open and its exit status, or the desktop's
// opener without it). Success means handed over, never sent: the client shows
// the mail for the person to send. Blocks while xdg-email or xdg-open runs.
MailSendStatus handToMailClient(const MailClientMessage &message, const MailClientLauncher &launcher);

// One hand-over on a thread of its own, reporting on the thread that started
// it; deletes itself after `finished`. Deleting it earlier waits for the
// hand-over (bounded by the launcher's time limit) and reports nothing.
class MailClientJob : public QObject
{
    Q_OBJECT
public:
    MailClientJob(MailClientMessage message, MailClientLauncher launcher, QObject *parent = nullptr);
    ~MailClientJob() override;

    void start();

signals:
    void finished(kv::MailSendStatus status);

private:
    void done(kv::MailSendStatus status);

    MailClientMessage m_message;
    MailClientLauncher m_launcher;
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

// The send-mail action: carries a mail to the mail client when triggered and
// reports the outcome through mailSendStatus.
class SendMailAction : public QAction
{
    Q_OBJECT
public:
    explicit SendMailAction(QObject *parent = nullptr);

    QString Subject;
    QStringList Text;
    QStringList Attachments;
    QList<MailRecipient> Recipients;

    void setLauncher(MailClientLauncher launcher) { m_launcher = std::move(launcher); }
    // Starts the hand-over now (whether enabled or not) and clears nothing.
    // The job is owned by the application, so its report outlives this
    // action; mailSendStatus follows while the action still exists.
    MailClientJob *ExecuteTarget();

signals:
    void mailSendStatus(kv::MailSendStatus status);

private:
    MailClientLauncher m_launcher = MailClientLauncher::system();
};

} // namespace kv

Q_DECLARE_METATYPE(kv::MailSendStatus)
