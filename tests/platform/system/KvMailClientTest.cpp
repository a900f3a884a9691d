#include "platform/system/KvMailClient.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using kv::MailClientMessage;
using kv::MailRecipientType;
using kv::MailSendStatus;

namespace {

struct Recorder
{
    int started = 0;
    int opened = 0;
    kv::MailClientLauncher launcher(bool hasXdgEmail)
    {
        kv::MailClientLauncher l;
        l.findExecutable = [hasXdgEmail](const QString &p) {
            return hasXdgEmail ? QStringLiteral("/usr/bin/") + p : QString();
        };
        l.startDetached = [this](const QString &, const QStringList &) { return ++started > 0; };
        l.openUrl = [this](const QUrl &) { return ++opened > 0; };
        return l;
    }
};

} // namespace

TEST(MailClient, recipientsThatCouldPassForOptionsOrBreakLinesAreRefused)
{
    for (const char *bad : {"--attach=/etc/passwd", "-x", "a@b.c\nX: y", "", "  "}) {
        Recorder r;
        MailClientMessage m;
        m.recipients = {{QString::fromLatin1(bad), QString(), MailRecipientType::rtPrimary}};
        EXPECT_EQ(kv::handToMailClient(m, r.launcher(true)), MailSendStatus::mssInvalidRecips) << bad;
        EXPECT_EQ(r.started, 0);
    }
}

TEST(MailClient, argumentsCarryEveryPartAsItsOwnArgument)
{
    MailClientMessage m;
    m.subject = QStringLiteral("a \"quoted\" $(subject)");
    m.text = {QStringLiteral("line 1"), QStringLiteral("line 2")};
    m.attachments = {QStringLiteral("/tmp/x y.pdf")};
    m.recipients = {{QStringLiteral("to@x.com"), QString(), MailRecipientType::rtPrimary},
                    {QStringLiteral("cc@x.com"), QString(), MailRecipientType::rtCC},
                    {QStringLiteral("bcc@x.com"), QString(), MailRecipientType::rtBCC}};
    EXPECT_EQ(kv::xdgEmailArguments(m),
              (QStringList{"--utf8", "--cc", "cc@x.com", "--bcc", "bcc@x.com", "--subject",
                           "a \"quoted\" $(subject)", "--body", "line 1\nline 2", "--attach", "/tmp/x y.pdf",
                           "to@x.com"}));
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
    f.close();
    MailClientMessage m;
    m.attachments = {path};
    Recorder with;
    EXPECT_EQ(kv::handToMailClient(m, with.launcher(true)), MailSendStatus::mssSuccess);
    EXPECT_EQ(with.started, 1);
    Recorder without;
    EXPECT_EQ(kv::handToMailClient(m, without.launcher(false)), MailSendStatus::mssFailure);
    EXPECT_EQ(without.opened, 0) << "a mailto: URL would drop the attachment";
    m.attachments = {path + QStringLiteral(".missing")};
    EXPECT_EQ(kv::handToMailClient(m, with.launcher(true)), MailSendStatus::mssAttachmentNotFound);
}
