#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// Ordinals as the stored settings and the system page's combo boxes use them.
enum class SmtpAuthType : quint8 { None = 0, Default = 1, SASL = 2 };
enum class SmtpUseTLS : quint8 {
    NoTLSSupport = 0,
    UseImplicitTLS = 1,
    UseRequireTLS = 2,
    UseExplicitTLS = 3
};
enum class TlsVersion : quint8 { TLSv1_2 = 0, TLSv1_3 = 1 };

// The live SMTP settings, and the shape of a relay preset.
struct SmtpSettings
{
    QString host;
    quint16 port = 25;
    QString username;
    QString password; // clear text, in memory only; stored protected
    // A stored password that could not be unprotected: never used, written
    // back as it was while `password` stays empty.
    QString unreadablePassword;
    SmtpAuthType authType = SmtpAuthType::Default;
    SmtpUseTLS useTLS = SmtpUseTLS::NoTLSSupport;
    int tag = 0; // non-zero: sending over SMTP is switched on
    QString heloName;
    QString mailAgent;
    bool useEhlo = true;
    bool pipeline = false;
    QStringList saslMechanisms;
    QString ioHandler = QStringLiteral("IdSSLIOHandlerSocketOpenSSL1");

    bool smtpEnabled() const { return tag != 0; }
    // Copies a relay preset; the SMTP switch and the I/O handler stay.
    void assignPreset(const SmtpSettings &preset);

    bool operator==(const SmtpSettings &) const = default;
};

// TLS, whenever a connection uses it, checks the server's certificate and host
// name and accepts nothing older than TLS 1.2; stored files cannot lower that.
struct TlsOptions
{
    TlsVersion minimumVersion = TlsVersion::TLSv1_2;
    bool verifyPeer = true;
    bool verifyHostName = true;

    bool operator==(const TlsOptions &) const = default;
};

// The message template: its sender is the default sender of every mail.
struct MessageSettings
{
    QString fromText = QStringLiteral("User");

    // The address part of the sender ("Name <a@b>" gives "a@b"); empty without one.
    QString fromAddress() const;

    bool operator==(const MessageSettings &) const = default;
};

// What a deployment supplies for one relay; empty values keep the built-in
// ones, and credentials are never built in.
struct RelayDeployment
{
    QString host;
    QString heloName;
    QString mailAgent;
    QString username;
    QString password;
};

// The deployment's mail settings file (INI): groups "Mailjet" and "SendGrid"
// with Host, HeloName, MailAgent, Username, Password; "Mail/SupportMailbox".
struct MailDeployment
{
    RelayDeployment mailjet;
    RelayDeployment sendGrid;
    QString supportMailbox;

    static MailDeployment load(const QString &iniPath);
};

SmtpSettings mailjetPreset(const MailDeployment &deployment);
SmtpSettings sendGridPreset(const MailDeployment &deployment);

// Every mail setting the system services keep.
struct MailSettings
{
    SmtpSettings smtp;
    SmtpSettings mailjet;
    SmtpSettings sendGrid;
    MessageSettings message;
    TlsOptions tls;
    bool sendUsingDefaultClient = false; // the switch that hands mail to the desktop's mail client

    static MailSettings defaults(const MailDeployment &deployment);
};

} // namespace kv
