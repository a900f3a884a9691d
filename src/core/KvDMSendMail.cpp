/*
 * Collects a mail and either sends it by SMTP or hands it to the mail client. Callers fill the
 * address lists, attachments and texts and then trigger one of the two send actions. The SMTP way
 * copies the fields into IdMessage1, checks them and starts a kv::SmtpSendJob; the other way fills
 * InternetSendMail1 and gets a kv::MailClientJob. Either job can outlive this module, so the
 * reports to the user work on captured values, not on members. finishSend decides whether the mail
 * is cleared or kept for another try.
 */
#include "core/KvDMSendMail.h"

#include "core/DMSystem.h"
#include "core/TImageLists.h"
#include "platform/base/KvCursorGuard.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"

#include <QAction>
#include <QCollator>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

// Blanks separate entries just as commas do, unless the entry is quoted: the text a b, "c, d"
// gives the three entries a, b and c, d. Two commas in a row give an empty entry between them,
// which the Add methods below leave out.
QStringList SplitCommaText(const QString &text)
{
    QStringList out;
    const int n = int(text.size());
    int i = 0;
    while (i < n && isBlank(text.at(i)))
        ++i;
    while (i < n) {
        QString element;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            // A quoted entry runs to its closing quote, or to the end of the text when there is
            // none.
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the entry: "say ""hi""" is read
                    // as say "hi". The last quote has no partner and closes the entry.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        element += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                element += text.at(i++);
            }
        } else {
            const int start = i;
            while (i < n && text.at(i).unicode() > 32 && text.at(i) != QLatin1Char(','))
                ++i;
            element = text.mid(start, i - start);
        }
        out << element;
        while (i < n && isBlank(text.at(i)))
            ++i;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            // A comma as the very last character stands before one more, empty entry: "a," gives a
            // and an empty string. The loop would end without adding it.
            if (i + 1 == n)
                out << QString();
            do
                ++i;
            while (i < n && isBlank(text.at(i)));
        }
    }
    return out;
}

// Writes entries so that SplitCommaText can take them apart again: those with a blank, comma or
// quote are quoted, and quotes inside are doubled. The entries a b and c become "a b",c. An empty
// entry is not quoted, so a list holding just one empty entry reads back as an empty list.
QString CommaText(const QStringList &entries)
{
    QStringList parts;
    for (const QString &e : entries) {
        bool quote = false;
        for (const QChar c : e)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"'))
                quote = true;
        parts << (quote ? QLatin1Char('"') + QString(e).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                              QLatin1Char('"')
                        : e);
    }
    return parts.join(QLatin1Char(','));
}

void SortedStringList::Add(const QString &entry)
{
    // Set up once per thread, so that no collator is shared between threads or rebuilt for each
    // entry.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    auto less = [](const QString &a, const QString &b) {
        const int byLocale = collator.compare(a, b);
        // The locale may rank two different strings as equal; the plain comparison then settles
        // their order.
        return byLocale != 0 ? byLocale < 0 : QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    // The binary search needs m_entries sorted by this same rule, and inserting at the found place
    // keeps it so.
    const auto pos = std::lower_bound(m_entries.begin(), m_entries.end(), entry, less);
    // The whole list is searched for an equal entry, ignoring case. After Bob, adding bob changes
    // nothing and the first spelling stays. The list is not changed before the insertion, so the
    // position found above is still valid.
    for (const QString &e : m_entries)
        if (QString::compare(e, entry, Qt::CaseInsensitive) == 0)
            return;
    m_entries.insert(pos, entry);
}

} // namespace kv

namespace {

const QString kSendErrorText = QStringLiteral("An error occured while sending your email.");

// Translates the stored settings into the values the send job takes. The result is a copy, so
// settings changed later do not touch a send that has begun.
kv::SmtpConnection connectionFromSettings(const kv::SmtpSettings &s, const kv::TlsOptions &tls)
{
    kv::SmtpConnection c;
    c.host = s.host;
    c.port = s.port;
    c.heloName = s.heloName;
    c.username = s.username;
    c.password = s.password;
    switch (s.authType) {
    case kv::SmtpAuthType::None:
        c.auth = kv::SmtpAuth::None;
        break;
    case kv::SmtpAuthType::Default:
        c.auth = kv::SmtpAuth::Default;
        break;
    case kv::SmtpAuthType::SASL:
        c.auth = kv::SmtpAuth::Login;
        break;
    }
    switch (s.useTLS) {
    case kv::SmtpUseTLS::NoTLSSupport:
        c.tls = kv::SmtpTls::None;
        break;
    case kv::SmtpUseTLS::UseImplicitTLS:
        c.tls = kv::SmtpTls::Implicit;
        break;
    case kv::SmtpUseTLS::UseRequireTLS:
        c.tls = kv::SmtpTls::Require;
        break;
    case kv::SmtpUseTLS::UseExplicitTLS:
        c.tls = kv::SmtpTls::Explicit;
        break;
    }
    // TLS 1.3 is required only when it is set as the minimum; every other setting gives 1.2 as the
    // lowest version.
    c.minimumTls = tls.minimumVersion == kv::TlsVersion::TLSv1_3 ? kv::SmtpTlsVersion::TLSv1_3
                                                                 : kv::SmtpTlsVersion::TLSv1_2;
    return c;
}

// The operating system's type for a file's extension; a few common types are
// built in for when its table is missing.
QString contentTypeFor(const QMimeDatabase &db, const QString &path)
{
    // Matches by name alone, without reading the file. A default type means that nothing was
    // found, so the built-in table is asked next.
    const QMimeType t = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (t.isValid() && !t.isDefault())
        return t.name();
    static const QHash<QString, QString> builtIn{
        {"pdf", "application/pdf"},
        {"csv", "text/csv"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"zip", "application/zip"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    // The suffix is what follows the last dot, in lower case: Report.PDF is looked up as pdf. An
    // unlisted suffix gives the general binary type.
    return builtIn.value(QFileInfo(path).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

void showMessage(kv::PromptKind kind, const QString &text)
{
    kv::PromptRequest r;
    r.kind = kind;
    r.text = text;
    r.buttons = {kv::PromptButton::Ok};
    kv::prompt(r);
}

} // namespace

// Creates the actions and then sets them up from the TDMSystem object. Whether an action is
// enabled is decided here once, while the SMTP connection settings are read again at each send.
TDMSendMail::TDMSendMail(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DMSendMail"));
    ActionListSendMail = new QObject(this);
    ActionListSendMail->setObjectName(QStringLiteral("ActionListSendMail"));

    ActionSMTPSend = new QAction(QStringLiteral("Send"), ActionListSendMail);
    ActionSMTPSend->setObjectName(QStringLiteral("ActionSMTPSend"));
    connect(ActionSMTPSend, &QAction::triggered, this, &TDMSendMail::ActionSMTPSendExecute);

    ActionSendUsingDefaultClient = new QAction(ActionListSendMail);
    ActionSendUsingDefaultClient->setObjectName(QStringLiteral("ActionSendUsingDefaultClient"));
    ActionSendUsingDefaultClient->setEnabled(false);
    connect(ActionSendUsingDefaultClient, &QAction::triggered, this,
            &TDMSendMail::ActionSendUsingDefaultClientExecute);

    InternetSendMail1 = new kv::SendMailAction(ActionListSendMail);
    InternetSendMail1->setObjectName(QStringLiteral("InternetSendMail1"));
    InternetSendMail1->setText(QStringLiteral("&Send Mail..."));
    InternetSendMail1->setToolTip(QStringLiteral("Send email"));
    InternetSendMail1->setProperty("category", QStringLiteral("Internet"));

    TDMSystem *system = GetDMSystem();
    // The default sender; FillIdMessage1 replaces it only when FromAddress is filled.
    IdMessage1.fromAddress = system->IdMessageSettings().fromAddress();
    ActionSMTPSend->setEnabled(system->IdSMTPSettings().tag != 0);
    // The pointer is tested first because the system module may have no such action.
    ActionSendUsingDefaultClient->setEnabled(system->InternetSendMail1 &&
                                             system->InternetSendMail1->isEnabled());
}

TDMSendMail::~TDMSendMail() = default;

bool TDMSendMail::IsSendEnabled() const
{
    return ActionSMTPSend->isEnabled() || ActionSendUsingDefaultClient->isEnabled();
}

// Takes several addresses in one text; a name with a blank must be quoted or it becomes two
// entries. The list sorts them and drops repeats.
void TDMSendMail::AddTo(const QString &commaText)
{
    for (const QString &e : kv::SplitCommaText(commaText))
        if (!e.isEmpty())
            ToList.Add(e);
}

void TDMSendMail::AddCc(const QString &commaText)
{
    for (const QString &e : kv::SplitCommaText(commaText))
        if (!e.isEmpty())
            CcList.Add(e);
}

void TDMSendMail::AddBcc(const QString &commaText)
{
    for (const QString &e : kv::SplitCommaText(commaText))
        if (!e.isEmpty())
            BccList.Add(e);
}

// Unlike the address lists, attachments keep the order given and may repeat. A path with a blank
// must be quoted.
void TDMSendMail::AddAttachments(const QString &commaText)
{
    for (const QString &e : kv::SplitCommaText(commaText))
        if (!e.isEmpty())
            Attachments << e;
}

// Empties the fields that callers fill, not IdMessage1, which FillIdMessage1 writes anew before
// the next send.
void TDMSendMail::clearMail()
{
    FromAddress.clear();
    Subject.clear();
    ToList.Clear();
    BccList.Clear();
    CcList.Clear();
    ReplyToList.Clear();
    Attachments.clear();
    PlainText.clear();
    Html.clear();
}

// Runs the checks from the cheapest to the last before a job is created: connection, attachments,
// then sender and addresses. The job works in the background, so this returns before the outcome
// is known; SMTPSendFinished tells it to those still listening.
void TDMSendMail::ActionSMTPSendExecute()
{
    TDMSystem *system = GetDMSystem();
    if (!system->IsInternetConnected()) {
        system->ShowAlert(
            QStringLiteral("Error"),
            QStringLiteral("Email has not been sent.\n\nYou are not connected to the Internet."),
            MainMenuImage::Error, false);
        return;
    }

    const kv::SmtpConnection connection =
        connectionFromSettings(system->IdSMTPSettings(), system->IdSSLIOHandlerSocketOpenSSL1());

    // The attachments are read on the worker; one that cannot be read now
    // stops the send here, with the mail untouched.
    QList<kv::MailAttachment> attachments;
    const QMimeDatabase mimeTypes;
    for (const QString &path : std::as_const(Attachments)) {
        // Opened only as a test and closed again at the end of the pass; the job gets the path,
        // not the content.
        QFile f(path);
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
            throw kv::Exception(QStringLiteral("The attachment \"%1\" cannot be read.").arg(path));
        attachments.append({path, contentTypeFor(mimeTypes, path)});
    }

    // Shared between this method and the handler of finished. After the return the handler's copy
    // keeps the guard alive until the job reports.
    auto cursor = std::make_shared<kv::CursorGuard>();
    FillIdMessage1();
    // Set apart from the other fields because FillIdMessage1 does not touch attachments.
    // SMTPRefusal calls it again below, and this list survives that.
    IdMessage1.attachments = attachments;
    // A mail without a valid sender or with a bad address is refused here,
    // before any connection, with the reason; the mail stays.
    const QString refusal = SMTPRefusal();
    if (!refusal.isEmpty()) {
        // Released before the message box, which would otherwise be shown under the guard's
        // cursor.
        cursor.reset();
        showMessage(kv::PromptKind::Error, kSendErrorText + QStringLiteral("\n\n") + refusal);
        return;
    }

    if (!IsSendEnabled()) {
        clearMail();
        return;
    }

    // The report must not depend on this module, which its caller deletes
    // as soon as this returns.
    const QString recipients = ToList.CommaText();
    const bool showDialogs = ShowDialogs;
    // Owned by the application: leaving the program asks about it, and aborts it when it must end.
    auto *job = new kv::SmtpSendJob(connection, IdMessage1, QCoreApplication::instance());
    // Two handlers with different lifetimes: this one falls away when the module is deleted, while
    // the next hangs on the job and reports in any case. While the module lives, finishSend comes
    // first, as Qt calls handlers in the order they were connected.
    connect(job, &kv::SmtpSendJob::finished, this, &TDMSendMail::finishSend);
    connect(job, &kv::SmtpSendJob::finished, job,
            [cursor, recipients, showDialogs](const kv::SmtpResult &r) mutable {
                // The lambda is mutable for this reset, which frees the cursor before a message
                // box waits for the user.
                cursor.reset();
                switch (r.stage) {
                case kv::SmtpResult::Stage::Send:
                    showMessage(kv::PromptKind::Error, kSendErrorText + QStringLiteral("\n\nRecipients: ") +
                                                           recipients + QStringLiteral("\n\n") + r.error);
                    break;
                case kv::SmtpResult::Stage::Refused:
                case kv::SmtpResult::Stage::Connect:
                    showMessage(kv::PromptKind::Error, kSendErrorText + QStringLiteral("\n\n") + r.error);
                    break;
                case kv::SmtpResult::Stage::Aborted:
                    // Asked for by the person or by the program's end: nothing to report.
                    qInfo("%s", qUtf8Printable(r.error));
                    break;
                // The recipients were copied before the start, because finishSend may already have
                // emptied ToList by now.
                case kv::SmtpResult::Stage::Sent: {
                    const QString text = QStringLiteral("Your email has been sent to:\n\n") + recipients;
                    if (showDialogs)
                        showMessage(kv::PromptKind::Information, text);
                    else
                        GetDMSystem()->ShowAlert(QStringLiteral("email Sent"), text, MainMenuImage::EmailSent,
                                                 false);
                    break;
                }
                }
            });
    // Started last, so that both handlers are connected before the job can finish.
    job->start();
}

// Copies the callers' fields into the message. It may run more than once for a mail, since it
// replaces values and appends nothing.
void TDMSendMail::FillIdMessage1()
{
    // An empty FromAddress leaves the sender IdMessage1 already holds.
    if (!FromAddress.isEmpty())
        IdMessage1.fromAddress = FromAddress;
    IdMessage1.subject = Subject;
    IdMessage1.replyTo = ReplyToList.Strings();
    IdMessage1.to = ToList.Strings();
    IdMessage1.cc = CcList.Strings();
    IdMessage1.bcc = BccList.Strings();
    IdMessage1.plainText = PlainText;
    IdMessage1.html = Html;
}

// Gives the reason why the mail cannot be sent, or an empty string. It fills IdMessage1 itself, so
// it can also be called on its own before a send.
QString TDMSendMail::SMTPRefusal()
{
    FillIdMessage1();
    try {
        // Reports a bad address by throwing; the exception's message becomes the reason.
        kv::checkMailAddresses(IdMessage1);
    } catch (const kv::Exception &e) {
        return e.message();
    }
    // One address in any of the three lists is enough, so a mail with only a Bcc recipient passes.
    if (ToList.Count() == 0 && CcList.Count() == 0 && BccList.Count() == 0)
        return QStringLiteral("The email has no recipient.");
    return QString();
}

// True means the caller may leave at once. On false it must stay open; if the user chose to wait,
// leave is called later, unless context has been destroyed by then.
bool TDMSendMail::ConfirmLeavingWhileSending(QWidget *parent, QObject *context,
                                             const std::function<void()> &leave)
{
    if (PendingSMTPSends() == 0)
        return true;
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Warning;
    request.caption = QStringLiteral("Confirm");
    request.text =
        QStringLiteral("An email is being sent.\n\nWait until it has been sent, and then exit, or abort "
                       "it and exit now? An aborted email is not sent.");
    request.buttons = {kv::PromptButton::Retry, kv::PromptButton::Abort, kv::PromptButton::Cancel};
    request.defaultButton = kv::PromptButton::Retry;
    // The Retry button is shown as "Wait", so the Retry case below is the waiting one.
    switch (kv::prompt(request, parent, {{kv::PromptButton::Retry, QStringLiteral("Wait")}})) {
    case kv::PromptButton::Abort:
        kv::SmtpSendJob::abortAll();
        return true;
    case kv::PromptButton::Retry:
        // Each job reports first (an error box waits for its OK); the last one leaves.
        for (kv::SmtpSendJob *job : kv::SmtpSendJob::running())
            connect(
                job, &kv::SmtpSendJob::finished, context,
                [leave] {
                    // Checked after each job: with two mails under way, the end of the first finds
                    // the other still pending and does nothing, and the end of the last one
                    // leaves.
                    if (PendingSMTPSends() == 0)
                        leave();
                },
                Qt::QueuedConnection);
        return false;
    // After Cancel nothing is connected: the sending goes on and leave is not called.
    default:
        return false;
    }
}

// Only the stages Sent and Send clear the mail, so a failure during the sending itself does not
// keep it.
void TDMSendMail::finishSend(const kv::SmtpResult &result)
{
    // A failed connection or login, a refusal before sending or an abort keeps the mail for another try.
    if (result.stage != kv::SmtpResult::Stage::Connect && result.stage != kv::SmtpResult::Stage::Refused &&
        result.stage != kv::SmtpResult::Stage::Aborted)
        clearMail();
    // Emitted after the clearing, so a listener finds the fields in their final state.
    emit SMTPSendFinished(result.sent());
}

void TDMSendMail::ActionSendUsingDefaultClientExecute()
{
    InternetSendMail1->Attachments = Attachments;
    // The action object is used again for the next mail; without this the earlier recipients would
    // be added to the new ones.
    InternetSendMail1->Recipients.clear();
    for (const QString &a : ToList.Strings())
        InternetSendMail1->Recipients.append({a, QString(), kv::MailRecipientType::rtPrimary});
    for (const QString &a : CcList.Strings())
        InternetSendMail1->Recipients.append({a, QString(), kv::MailRecipientType::rtCC});
    for (const QString &a : BccList.Strings())
        InternetSendMail1->Recipients.append({a, QString(), kv::MailRecipientType::rtBCC});
    InternetSendMail1->Subject = Subject;
    // Only the plain text is handed over; Html is not used on this way.
    InternetSendMail1->Text = PlainText;
    // The outcome comes when the hand-over ended, usually after the caller
    // deleted this module: the report must not depend on it.
    const bool showDialogs = ShowDialogs;
    // The handler is connected after this call, so it relies on finished being emitted later and
    // not during ExecuteTarget.
    kv::MailClientJob *job = InternetSendMail1->ExecuteTarget();
    connect(job, &kv::MailClientJob::finished, job,
            [showDialogs](kv::MailSendStatus status) { reportMailClientStatus(status, showDialogs); });
    // Cleared at once, whatever the outcome, unlike the SMTP way, which waits for the result.
    clearMail();
}

QString TDMSendMail::MailSendStatusText(kv::MailSendStatus status)
{
    using S = kv::MailSendStatus;
    switch (status) {
    case S::mssSuccess:
        // The mail client shows the mail; the person sends it from there.
        return QStringLiteral("The message was handed to the mail client.");
    case S::mssAmbiguousRecipient:
        return QStringLiteral("A recipient matched more than one of the recipient descriptor structures.");
    case S::mssAttachmentNotFound:
        return QStringLiteral("An attachment file was not found.");
    case S::mssAttachmentOpenFailure:
        return QStringLiteral("An attachment file could not be opened.");
    case S::mssBadRecipType:
        return QStringLiteral("The type of a recipient was not rtPrimary, rtCC, or rtBCC.");
    case S::mssFailure:
        return QStringLiteral("One or more unspecified errors occurred.");
    case S::mssInsufficientMemory:
        return QStringLiteral("Insufficient memory to proceed.");
    case S::mssInvalidRecips:
        return QStringLiteral("The addresses for one or more recipients were invalid.");
    case S::mssLoginFailure:
        return QStringLiteral(
            "No default logon; the user failed to log on successfully in the logon dialog.");
    case S::mssTextTooLarge:
        return QStringLiteral("The message body was too large.");
    case S::mssTooManyFiles:
        return QStringLiteral("Too many files attached.");
    case S::mssTooManyRecipients:
        return QStringLiteral("Too many recipients.");
    case S::mssUnknownRecipient:
        return QStringLiteral("The recipient did not appear in the address list.");
    case S::mssUserAbort:
        return QStringLiteral("User canceled the dialog.");
    case S::mssStatusCodeError:
        return QStringLiteral("The status code is not a valid one.");
    }
    // Reached only by a value that none of the cases names.
    return QStringLiteral("The mail client reported an unknown result.");
}

void TDMSendMail::AbortPendingSMTPSends()
{
    // Deleting a job aborts it and drops its report.
    qDeleteAll(kv::SmtpSendJob::running());
}

int TDMSendMail::MailSendStatusImage(kv::MailSendStatus status)
{
    // A hand-over is good news; only a failure gets the error sign.
    return status == kv::MailSendStatus::mssSuccess ? MainMenuImage::Information : MainMenuImage::Error;
}

// Uses ShowDialogs as it is at this call, whereas the job's handler uses the value from when the
// hand-over began.
void TDMSendMail::InternetSendMail1MailSendStatus(kv::MailSendStatus status)
{
    reportMailClientStatus(status, ShowDialogs);
}

// Must stay callable without an object, because the job's handler calls it when the module may be
// gone. Hence showDialogs comes as a parameter.
void TDMSendMail::reportMailClientStatus(kv::MailSendStatus status, bool showDialogs)
{
    const QString text = MailSendStatusText(status);
    if (showDialogs)
        showMessage(kv::PromptKind::Information, text);
    else
        GetDMSystem()->ShowAlert(QString(), text, MailSendStatusImage(status), true);
}
