/*
 * Turns a deployment's INI file and a few built-in values into the mail settings the program
 * starts with. Loading yields the raw relay values, the preset builder fills in the empty ones,
 * and the defaults place both presets beside a live SMTP block that keeps its plain initial
 * values. A preset reaches the live block through assignPreset, so building one does not change
 * how mail is sent.
 */
#include "core/KvMailSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace kv {

// Copies field by field because assigning the whole struct would also take the preset's tag of 0
// and so switch SMTP off. A field added to SmtpSettings must be added here too if presets carry
// it.
void SmtpSettings::assignPreset(const SmtpSettings &preset)
{
    authType = preset.authType;
    heloName = preset.heloName;
    saslMechanisms = preset.saslMechanisms;
    useEhlo = preset.useEhlo;
    useTLS = preset.useTLS;
    host = preset.host;
    mailAgent = preset.mailAgent;
    port = preset.port;
    username = preset.username;
    password = preset.password;
    unreadablePassword.clear(); // the preset's password replaces whatever was stored
    pipeline = preset.pipeline;
}

QString MessageSettings::fromAddress() const
{
    const QString text = fromText.trimmed();
    // The last '<' counts, so one inside the display name is passed over. For "User <a@b>", open
    // is 5 and close is 9, and mid(6, 3) gives "a@b"; without a '>' the length -1 takes the rest.
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0) {
        const qsizetype close = text.indexOf(u'>', open);
        return text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    }
    return text.contains(u'@') ? text : QString();
}

MailDeployment MailDeployment::load(const QString &iniPath)
{
    MailDeployment d;
    if (iniPath.isEmpty() || !QFileInfo::exists(iniPath))
        return d;
    QSettings ini(iniPath, QSettings::IniFormat);
    const auto relay = [&ini](const QString &group) {
        RelayDeployment r;
        ini.beginGroup(group);
        r.host = ini.value(QStringLiteral("Host")).toString().trimmed();
        r.heloName = ini.value(QStringLiteral("HeloName")).toString().trimmed();
        r.mailAgent = ini.value(QStringLiteral("MailAgent")).toString().trimmed();
        // User name and password stay untrimmed, because spaces may belong to them.
        r.username = ini.value(QStringLiteral("Username")).toString();
        r.password = ini.value(QStringLiteral("Password")).toString();
        // Without this the next group would be read as "Mailjet/SendGrid".
        ini.endGroup();
        return r;
    };
    d.mailjet = relay(QStringLiteral("Mailjet"));
    d.sendGrid = relay(QStringLiteral("SendGrid"));
    d.supportMailbox = ini.value(QStringLiteral("Mail/SupportMailbox")).toString().trimmed();
    return d;
}

namespace {

SmtpSettings relayPreset(const RelayDeployment &d, const QString &host, const QString &helo,
                         const QString &username, const QString &supportMailbox)
{
    SmtpSettings p;
    p.authType = SmtpAuthType::Default;
    p.port = 25;
    p.useTLS = SmtpUseTLS::NoTLSSupport;
    p.useEhlo = true;
    p.pipeline = false;
    p.host = d.host.isEmpty() ? host : d.host;
    p.heloName = d.heloName.isEmpty() ? helo : d.heloName;
    p.mailAgent = d.mailAgent.isEmpty() ? supportMailbox : d.mailAgent;
    p.username = d.username.isEmpty() ? username : d.username;
    p.password = d.password;
    return p;
}

} // namespace

SmtpSettings mailjetPreset(const MailDeployment &deployment)
{
    return relayPreset(deployment.mailjet, QStringLiteral("in-v3.mailjet.com"), QStringLiteral("mailjet.com"),
                       QString(), deployment.supportMailbox);
}

SmtpSettings sendGridPreset(const MailDeployment &deployment)
{
    // "apikey" is the relay's fixed user name for key logins, not a secret.
    return relayPreset(deployment.sendGrid, QStringLiteral("smtp.sendgrid.net"),
                       QStringLiteral("sendgrid.net"), QStringLiteral("apikey"), deployment.supportMailbox);
}

MailSettings MailSettings::defaults(const MailDeployment &deployment)
{
    MailSettings m;
    m.mailjet = mailjetPreset(deployment);
    m.sendGrid = sendGridPreset(deployment);
    // Without a mailbox the text stays "User", for which fromAddress() is empty.
    if (!deployment.supportMailbox.isEmpty())
        m.message.fromText = QStringLiteral("User <%1>").arg(deployment.supportMailbox);
    return m;
}

} // namespace kv
