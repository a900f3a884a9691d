/*
 * Checks how the settings of a mail relay are put together: a deployment file supplies credentials
 * and may replace hosts, a preset turns that into complete SMTP settings, and assignPreset lays
 * the preset over the live ones. A last table covers how the sender address is taken from the From
 * text. The tests compare values only and send no mail.
 */
#include "core/KvMailSettings.h"

#include "KvTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The path is good only while dir lives, as QTemporaryDir removes its folder when destroyed. The
// file is closed on return, so a load that follows sees the whole text.
QString writeDeployment(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.path() + QStringLiteral("/deployment.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

} // namespace

TEST(MailSettings, presetsCarryNoBuiltInCredentials)
{
    // A file that does not exist gives an empty deployment and no error, so the presets must work
    // without one.
    const kv::MailDeployment none = kv::MailDeployment::load(QStringLiteral("/nonexistent/deployment.ini"));
    const kv::SmtpSettings mailjet = kv::mailjetPreset(none);
    const kv::SmtpSettings sendGrid = kv::sendGridPreset(none);
    EXPECT_TRUE(mailjet.username.isEmpty());
    EXPECT_TRUE(mailjet.password.isEmpty());
    EXPECT_TRUE(sendGrid.password.isEmpty());
    // SendGrid expects this fixed word as the user name and takes the secret as the password, so
    // it is no credential.
    EXPECT_EQ(sendGrid.username, QStringLiteral("apikey"));
    for (const auto &p : {mailjet, sendGrid}) {
        EXPECT_FALSE(p.host.isEmpty());
        EXPECT_EQ(p.port, 25);
        EXPECT_EQ(p.useTLS, kv::SmtpUseTLS::NoTLSSupport);
        EXPECT_EQ(p.authType, kv::SmtpAuthType::Default);
        EXPECT_TRUE(p.useEhlo);
        EXPECT_FALSE(p.pipeline);
    }
    // These defaults are what a caller gets who sets nothing, so they must already verify and
    // start at TLS 1.2.
    const kv::TlsOptions tls;
    EXPECT_TRUE(tls.verifyPeer);
    EXPECT_TRUE(tls.verifyHostName);
    EXPECT_EQ(tls.minimumVersion, kv::TlsVersion::TLSv1_2);
}

TEST(MailSettings, deploymentSuppliesCredentialsAndOverridesHosts)
{
    QTemporaryDir dir(kvtest::sandboxDir() + QStringLiteral("/deploy-XXXXXX"));
    // Overrides work key by key: only SendGrid has a Host line, so Mailjet must keep its built-in
    // server.
    const QString path = writeDeployment(dir, "[Mailjet]\nUsername=0123456789abcdef0123456789abcdef\n"
                                              "Password=fedcba9876543210fedcba9876543210\n"
                                              "[SendGrid]\nHost=smtp.relay.example\nPassword=SG.key\n"
                                              "[Mail]\nSupportMailbox=support@example.com\n");
    const kv::MailSettings m = kv::MailSettings::defaults(kv::MailDeployment::load(path));
    EXPECT_EQ(m.mailjet.username, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(m.mailjet.password, QStringLiteral("fedcba9876543210fedcba9876543210"));
    EXPECT_EQ(m.mailjet.host, QStringLiteral("in-v3.mailjet.com"));
    EXPECT_EQ(m.sendGrid.host, QStringLiteral("smtp.relay.example"));
    EXPECT_EQ(m.sendGrid.password, QStringLiteral("SG.key"));
    // The one SupportMailbox entry ends up in two places, bare as the mail agent and wrapped as
    // "User <...>" in the From text, from which fromAddress() gets the bare address back.
    EXPECT_EQ(m.mailjet.mailAgent, QStringLiteral("support@example.com"));
    EXPECT_EQ(m.message.fromText, QStringLiteral("User <support@example.com>"));
    EXPECT_EQ(m.message.fromAddress(), QStringLiteral("support@example.com"));
}

TEST(MailSettings, presetWithTheSmtpSwitchOffChangesServerButNotTheSwitch)
{
    kv::MailDeployment d;
    d.mailjet.username = QStringLiteral("user");
    d.mailjet.password = QStringLiteral("pass");
    kv::SmtpSettings live;
    live.host = QStringLiteral("mail.example.net");
    live.port = 587;
    live.useTLS = kv::SmtpUseTLS::UseExplicitTLS;
    // The tag is the SMTP switch: smtpEnabled() is false at 0 and true at 1.
    live.tag = 0;
    live.ioHandler = QStringLiteral("Handler");
    // The preset brings a password of its own, so this kept unreadable one has to be gone
    // afterwards.
    live.unreadablePassword = QStringLiteral("kv1:garbled");
    live.assignPreset(kv::mailjetPreset(d));
    EXPECT_EQ(live.host, QStringLiteral("in-v3.mailjet.com"));
    EXPECT_EQ(live.port, 25);
    EXPECT_EQ(live.useTLS, kv::SmtpUseTLS::NoTLSSupport);
    EXPECT_EQ(live.username, QStringLiteral("user"));
    EXPECT_EQ(live.password, QStringLiteral("pass"));
    EXPECT_TRUE(live.unreadablePassword.isEmpty());
    EXPECT_EQ(live.tag, 0);
    EXPECT_FALSE(live.smtpEnabled());
    // assignPreset is not a plain assignment: the handler and the tag belong to the live settings
    // and survive it.
    EXPECT_EQ(live.ioHandler, QStringLiteral("Handler"));

    // Repeated with the switch on, which shows that the live value is kept and not merely reset to
    // 0.
    live.tag = 1;
    live.assignPreset(kv::sendGridPreset(d));
    EXPECT_TRUE(live.smtpEnabled());
}

TEST(MailSettings, senderAddressIsTheAddressPartOfTheFromText)
{
    const struct
    {
        const char *from;
        const char *address;
    } cases[] = {
        {"User <support@example.com>", "support@example.com"},
        {"\"Doe, Jane\" <jane@example.com>", "jane@example.com"},
        {"plain@example.com", "plain@example.com"},
        {"User", ""},
        {"", ""},
    };
    // The quoted comma in "Doe, Jane" must not cut the text. "User" has neither brackets nor an @,
    // so the result is empty and not the name.
    for (const auto &c : cases)
        EXPECT_EQ(kv::MessageSettings{QString::fromUtf8(c.from)}.fromAddress(), QString::fromUtf8(c.address))
            << c.from;
}
