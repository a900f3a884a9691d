#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

enum class SmtpAuth { None, Default, Login };
// Implicit: TLS from the first byte (smtps). Require and Explicit: STARTTLS,
// and the session never goes on in clear text when the server lacks it.
enum class SmtpTls { None, Implicit, Require, Explicit };
enum class SmtpTlsVersion { TLSv1_2, TLSv1_3 };

// Where and how a mail goes. TLS always checks the server's certificate and
// host name; there is no switch to turn that off.
struct SmtpConnection
{
    QString host;
    quint16 port = 25;
    QString heloName;
    QString username;
    QString password;
    SmtpAuth auth = SmtpAuth::None;
    SmtpTls tls = SmtpTls::None;
    SmtpTlsVersion minimumTls = SmtpTlsVersion::TLSv1_2;
    long connectTimeoutSec = 30;
    // A send is given up only when nothing moves for this long (the server
    // takes no byte, no answer comes in); a large attachment on a slow link
    // may take as long as it keeps moving. Giving up resets the connection
    // at once, as an abort does.
    long stallTimeoutSec = 60;
};

struct MailAttachment
{
    QString path;
    QString contentType;
};

// One mail as a plain value, so that a worker thread can own its copy.
struct SmtpMessage
{
    QString fromAddress;
    QString subject;
    QStringList to;
    QStringList cc;
    QStringList bcc; // envelope only, never a header
    QStringList replyTo;
    QStringList plainText; // lines
    QStringList html;      // lines
    QList<MailAttachment> attachments;
};

// The curl settings that a connection maps to.
struct SmtpCurlOptions
{
    QByteArray url;
    long useSsl = 0;     // CURLUSESSL_*
    long sslVersion = 0; // CURL_SSLVERSION_*
    long verifyPeer = 1;
    long verifyHost = 2;
    bool sendCredentials = false;
    QByteArray loginOptions; // "AUTH=LOGIN" for the LOGIN mechanism
};
SmtpCurlOptions smtpCurlOptions(const SmtpConnection &connection);

// What is wrong with an address (already trimmed), in words; empty when it is
// usable: it needs a name and a domain around one "@" and must hold no line
// break, control character, blank, angle bracket, comma or semicolon (they
// could smuggle in headers or recipients).
QString mailAddressProblem(const QString &address);

// An address for the envelope and the headers: trimmed; throws kv::Exception
// saying why for one that is not usable (see mailAddressProblem).
QString checkedMailAddress(const QString &address);

// True when the address needs the server's SMTPUTF8 (text beyond ASCII).
bool needsSmtpUtf8(const QString &address);

// A header's text: line breaks become blanks; non-ASCII text is encoded as
// RFC 2047 UTF-8 words. Long text is folded (CRLF and a blank) so that no
// line passes 78 characters where a blank allows it and none passes 998;
// `used` is what the header's name already takes of the first line.
QByteArray encodeHeaderText(const QString &text, int used = 0);

// The Content-Disposition header of an attachment part. The name is the
// file's name with control characters (CR and LF among them) replaced; a
// name beyond ASCII goes as RFC 2231 UTF-8 (filename*), with an ASCII stand-in.
QByteArray attachmentDisposition(const QString &fileName);

// Checks the sender and every recipient (throws kv::Exception saying which
// address is refused and why). A mail without a valid sender is refused.
void checkMailAddresses(const SmtpMessage &message);

struct SmtpResult
{
    // Where it stopped: nowhere (sent), refused by the checks before
    // anything was sent (addresses), before the mail was handed over
    // (connecting, TLS, logging in), while it was handed over, or cut off
    // on request (the server then drops the mail).
    enum class Stage { Sent, Refused, Connect, Send, Aborted };
    Stage stage = Stage::Sent;
    // In words, with the server's own reply when it refused something, and
    // host, port and reason when the server could not be reached.
    QString error;
    bool sent() const { return stage == Stage::Sent; }
};

// Lets another thread stop a send at once: its connections are reset, so a
// send blocked on a slow server ends within moments, unfinished, and what was
// still queued for the server is dropped rather than delivered.
class SmtpAbort
{
public:
    void abort();
    bool aborted() const { return m_aborted.load(); }

    // For the send: the connections it opens and closes.
    void socketOpened(int fd);
    void socketClosed(int fd);

private:
    std::atomic<bool> m_aborted{false};
    std::mutex m_mutex;
    std::vector<int> m_sockets;
};

// Sends one mail through libcurl (SMTP with curl_mime). Blocks; safe on any
// thread. The password is never written to a log. With `abort`, another
// thread can cut the send off (Stage::Aborted). A send that ends before the
// server answered the message (cut off, stalled, failed) resets the
// connection, so the server never sees the message's end; a finished one
// says QUIT and closes in order.
SmtpResult sendSmtpMail(const SmtpConnection &connection, const SmtpMessage &message,
                        SmtpAbort *abort = nullptr);

// Sends one mail on a thread of its own and reports on the thread that
// started it; deletes itself after `finished`. Deleting it earlier aborts the
// send, waits the moment that takes, and reports nothing.
class SmtpSendJob : public QObject
{
    Q_OBJECT
public:
    SmtpSendJob(SmtpConnection connection, SmtpMessage message, QObject *parent = nullptr);
    ~SmtpSendJob() override; // aborts a running send

    void start();
    bool isRunning() const;
    // Cuts the send off; `finished` follows with Stage::Aborted (or Sent,
    // when the server had taken the mail already).
    void abort();

    // Jobs started and not yet finished in this process.
    static int runningCount();
    // Those jobs themselves (main thread).
    static QList<SmtpSendJob *> running();
    static void abortAll();

signals:
    void finished(const kv::SmtpResult &result);

private:
    void done(const kv::SmtpResult &result);

    SmtpConnection m_connection;
    SmtpMessage m_message;
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::SmtpResult)
