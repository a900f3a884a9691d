#pragma once

#include "platform/net/KvSmtpSender.h"
#include "platform/system/KvMailClient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QWidget;

namespace kv {

// Splits text the way a string list reads comma text: elements end at a comma
// or at white space (codes up to 32); a double-quoted element may hold both,
// with "" for one quote; a comma at the very end gives an empty element.
QStringList SplitCommaText(const QString &text);
// The reverse: entries joined by commas, an entry with a code up to 32, a
// comma or a double quote written in double quotes with its quotes doubled.
QString CommaText(const QStringList &entries);

// A list kept in alphabetical order without regard to case (locale-aware),
// which silently drops an entry equal, without regard to case, to one it holds.
class SortedStringList
{
public:
    void Add(const QString &entry);
    void Clear() { m_entries.clear(); }
    int Count() const { return int(m_entries.size()); }
    const QStringList &Strings() const { return m_entries; }
    QString CommaText() const { return kv::CommaText(m_entries); }

private:
    QStringList m_entries;
};

} // namespace kv

// One outgoing mail, sent over SMTP or handed to the desktop's mail client.
// Made by its caller for one mail and deleted after the send action returned;
// an SMTP send goes on, with its own copy of the mail, on a worker thread and
// reports through alerts and message boxes when it ends.
class TDMSendMail : public QObject
{
    Q_OBJECT
public:
    explicit TDMSendMail(QObject *owner = nullptr);
    ~TDMSendMail() override;

    QString FromAddress;
    QString Subject;
    kv::SortedStringList ToList;
    kv::SortedStringList CcList;
    kv::SortedStringList BccList;
    kv::SortedStringList ReplyToList;
    QStringList Attachments; // full paths, in order, duplicates allowed
    QStringList PlainText;
    QStringList Html;
    bool ShowDialogs = false;

    // The mail as it goes over SMTP; its sender is the default sender until
    // a send fills it.
    kv::SmtpMessage IdMessage1;

    QObject *ActionListSendMail = nullptr;
    QAction *ActionSMTPSend = nullptr;
    QAction *ActionSendUsingDefaultClient = nullptr;
    kv::SendMailAction *InternetSendMail1 = nullptr;

    bool IsSendEnabled() const;
    void AddTo(const QString &commaText);
    void AddCc(const QString &commaText);
    void AddBcc(const QString &commaText);
    void AddAttachments(const QString &commaText);

    // Throws kv::Exception when an attachment cannot be read; the mail then stays as it is.
    void ActionSMTPSendExecute();
    // Why the SMTP path would refuse the mail before connecting (no valid
    // sender, a bad address, no recipient); empty when it may go.
    QString SMTPRefusal();
    void ActionSendUsingDefaultClientExecute();
    void InternetSendMail1MailSendStatus(kv::MailSendStatus status);

    // The text shown for a mail-client outcome; success reads as handed to
    // the mail client, since the person still sends it from there.
    static QString MailSendStatusText(kv::MailSendStatus status);
    // Shows a mail-client outcome as a message box or a notification.
    static void reportMailClientStatus(kv::MailSendStatus status, bool showDialogs);
    // The alert image of a mail-client outcome: information for a hand-over, error otherwise.
    static int MailSendStatusImage(kv::MailSendStatus status);
    // SMTP sends started by any module and not yet reported.
    static int PendingSMTPSends() { return kv::SmtpSendJob::runningCount(); }
    // Asked when the person chose to exit: with a send under way, says so and
    // offers to wait or abort. True: leave now (the sends are aborted). False:
    // stay; after "Wait", `leave` runs (in `context`) once the sends are over.
    static bool ConfirmLeavingWhileSending(QWidget *parent, QObject *context,
                                           const std::function<void()> &leave);
    // Cuts off every send under way, at once and without a report: the
    // program ends. The server drops a mail it did not take whole.
    static void AbortPendingSMTPSends();

signals:
    // An SMTP send of this module ended (reported already); sent or not.
    void SMTPSendFinished(bool sent);

private:
    void FillIdMessage1();
    void clearMail();
    void finishSend(const kv::SmtpResult &result);
};
