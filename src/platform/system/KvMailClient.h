#pragma once

#include <QAction>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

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

// How the mail client is found and started; tests replace the parts.
struct MailClientLauncher
{
    std::function<QString(const QString &program)> findExecutable;
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    std::function<bool(const QUrl &url)> openUrl;

    static MailClientLauncher system();
};

// The argument list for xdg-email (never run through a shell).
QStringList xdgEmailArguments(const MailClientMessage &message);
// A mailto: URL; it cannot carry attachments.
QUrl mailtoUrl(const MailClientMessage &message);

// Hands the mail to the desktop's mail client: xdg-email with its
// attachments, else a mailto: URL when there is nothing to attach. Success
// means handed over; the client shows the mail for the person to send.
MailSendStatus handToMailClient(const MailClientMessage &message, const MailClientLauncher &launcher);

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
    // Sends now (whether enabled or not) and clears nothing.
    void ExecuteTarget();

signals:
    void mailSendStatus(kv::MailSendStatus status);

private:
    MailClientLauncher m_launcher = MailClientLauncher::system();
};

} // namespace kv
