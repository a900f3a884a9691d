#include "platform/system/KvMailClient.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kv {

namespace {

// An address that could pass for an option or break a line is refused.
bool usableAddress(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty() || a.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : a)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QStringList addressesOf(const MailClientMessage &message, MailRecipientType type)
{
    QStringList out;
    for (const MailRecipient &r : message.recipients)
        if (r.type == type)
            out << r.address.trimmed();
    return out;
}

} // namespace

MailClientLauncher MailClientLauncher::system()
{
    MailClientLauncher l;
    l.findExecutable = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    l.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    l.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return l;
}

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

MailSendStatus handToMailClient(const MailClientMessage &message, const MailClientLauncher &launcher)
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
    const QString xdgEmail =
        launcher.findExecutable ? launcher.findExecutable(QStringLiteral("xdg-email")) : QString();
    if (!xdgEmail.isEmpty())
        return launcher.startDetached(xdgEmail, xdgEmailArguments(message)) ? MailSendStatus::mssSuccess
                                                                            : MailSendStatus::mssFailure;
    // A mailto: URL would silently lose the attachments.
    if (!message.attachments.isEmpty())
        return MailSendStatus::mssFailure;
    return launcher.openUrl && launcher.openUrl(mailtoUrl(message)) ? MailSendStatus::mssSuccess
                                                                    : MailSendStatus::mssFailure;
}

SendMailAction::SendMailAction(QObject *parent) : QAction(parent)
{
    connect(this, &QAction::triggered, this, &SendMailAction::ExecuteTarget);
}

void SendMailAction::ExecuteTarget()
{
    MailClientMessage m;
    m.subject = Subject;
    m.text = Text;
    m.attachments = Attachments;
    m.recipients = Recipients;
    emit mailSendStatus(handToMailClient(m, m_launcher));
}

} // namespace kv
