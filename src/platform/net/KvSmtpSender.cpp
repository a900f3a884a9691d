#include "platform/net/KvSmtpSender.h"

#include "platform/base/KvException.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kv {

namespace {

std::atomic<int> g_running{0};

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// RAII holders for the curl handles of one send.
struct EasyHandle
{
    CURL *p = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(p); }
};
struct SList
{
    curl_slist *p = nullptr;
    ~SList() { curl_slist_free_all(p); }
    bool append(const QByteArray &line)
    {
        curl_slist *n = curl_slist_append(p, line.constData());
        if (!n)
            return false;
        p = n;
        return true;
    }
};
struct Mime
{
    curl_mime *p = nullptr;
    ~Mime() { curl_mime_free(p); }
};

QByteArray joinAddresses(const QStringList &list)
{
    QStringList out;
    for (const QString &a : list)
        out << checkedMailAddress(a);
    return out.join(QStringLiteral(", ")).toUtf8();
}

QByteArray bodyText(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// Fills a part with text sent quoted-printable, so long lines and 8-bit text survive.
bool setTextPart(curl_mimepart *part, const QByteArray &text, const char *type)
{
    return curl_mime_data(part, text.constData(), size_t(text.size())) == CURLE_OK &&
           curl_mime_type(part, type) == CURLE_OK && curl_mime_encoder(part, "quoted-printable") == CURLE_OK;
}

// Drops a TCP connection at once with a reset: what the kernel still holds
// to send is discarded, so the server never gets it (an orderly close or a
// shutdown would deliver it first). The descriptor stays open; a later
// close() resets too. The same under TLS, which runs on this descriptor.
void resetConnection(int fd)
{
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // Connecting to AF_UNSPEC disconnects a TCP socket: it sends the reset
    // now, wakes whoever waits on the socket, and ends the send.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof unspecified);
}

bool isConnectError(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_ENGINE_INITFAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

SmtpCurlOptions smtpCurlOptions(const SmtpConnection &connection)
{
    SmtpCurlOptions o;
    QUrl url;
    url.setScheme(connection.tls == SmtpTls::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    url.setHost(connection.host);
    url.setPort(connection.port);
    // curl greets the server with the URL's path as the EHLO name.
    if (!connection.heloName.isEmpty())
        url.setPath(QLatin1Char('/') + connection.heloName);
    o.url = url.toEncoded();
    switch (connection.tls) {
    case SmtpTls::None:
        o.useSsl = CURLUSESSL_NONE;
        break;
    case SmtpTls::Implicit:
    case SmtpTls::Require:
    case SmtpTls::Explicit:
        // No quiet fall-back to clear text, where the password would travel open.
        o.useSsl = CURLUSESSL_ALL;
        break;
    }
    o.sslVersion =
        connection.minimumTls == SmtpTlsVersion::TLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
    o.verifyPeer = 1;
    o.verifyHost = 2;
    o.sendCredentials = connection.auth != SmtpAuth::None;
    if (connection.auth == SmtpAuth::Login)
        o.loginOptions = "AUTH=LOGIN";
    return o;
}

QString mailAddressProblem(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("it is empty");
    for (const QChar c : address) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            return QStringLiteral("it holds a line break or a control character");
        if (c.isSpace())
            return QStringLiteral("it holds a blank");
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            return QStringLiteral("it holds the character \"%1\"").arg(c);
    }
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return QStringLiteral("it has no \"@\"");
    if (at == 0)
        return QStringLiteral("it has no name before the \"@\"");
    if (at == address.size() - 1)
        return QStringLiteral("it has no domain after the \"@\"");
    return QString();
}

namespace {

// The address as it may be shown in a message: line breaks and controls become blanks.
QString shownAddress(const QString &address)
{
    QString shown = address;
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return shown;
}

QString checkedAddress(const QString &address, const QString &what)
{
    const QString a = address.trimmed();
    const QString problem = mailAddressProblem(a);
    if (!problem.isEmpty())
        throw Exception(
            QStringLiteral("The %1 \"%2\" is not valid: %3.").arg(what, shownAddress(a), problem));
    return a;
}

} // namespace

QString checkedMailAddress(const QString &address)
{
    return checkedAddress(address, QStringLiteral("email address"));
}

bool needsSmtpUtf8(const QString &address)
{
    for (const QChar c : address)
        if (c.unicode() > 0x7e)
            return true;
    return false;
}

QByteArray encodeHeaderText(const QString &text, int used)
{
    QString clean = text;
    for (QChar &c : clean)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    bool ascii = true;
    for (const QChar c : clean)
        if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            ascii = false;
    if (ascii) {
        // Fold before a blank so lines stay short; a word too long for any
        // line makes the text go as encoded words, which fold anywhere.
        const QByteArray latin = clean.toLatin1();
        QByteArray out;
        int lineLength = used;
        int pos = 0;
        bool fits = true;
        while (pos < latin.size()) {
            int next = int(latin.indexOf(' ', pos + 1));
            if (next < 0)
                next = int(latin.size());
            const QByteArray word = latin.mid(pos, next - pos); // with its leading blank, if any
            if (lineLength + word.size() > 78 && !out.isEmpty() && word.startsWith(' ')) {
                out += "\r\n";
                lineLength = 0;
            }
            out += word;
            lineLength += int(word.size());
            if (lineLength > 998)
                fits = false;
            pos = next;
        }
        if (fits)
            return out;
    }
    // Encoded words of at most 45 bytes of UTF-8 each, never splitting a character.
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (int i = 0; i < clean.size(); ++i) {
        QString ch(clean.at(i));
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size())
            ch += clean.at(++i);
        const QByteArray bytes = ch.toUtf8();
        if (chunk.size() + bytes.size() > 45)
            flush();
        chunk += bytes;
    }
    flush();
    return out;
}

QByteArray attachmentDisposition(const QString &fileName)
{
    QString name = fileName;
    bool ascii = true;
    for (QChar &c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('_');
        else if (u > 0x7e)
            ascii = false;
    }
    if (name.trimmed().isEmpty())
        name = QStringLiteral("attachment");

    QByteArray fallback;
    for (const QChar c : name) {
        if (c.isLowSurrogate())
            continue;
        const ushort u = c.unicode();
        if (u > 0x7e)
            fallback += '_';
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            fallback += QByteArray("\\") + char(u);
        else
            fallback += char(u);
    }
    QByteArray out = "Content-Disposition: attachment;\r\n filename=\"" + fallback + "\"";
    if (ascii)
        return out;
    // RFC 2231: percent-encoded UTF-8 in continuations, each on a line of its own.
    static const QByteArray keep = "!#$&+-.^_`|~";
    QList<QByteArray> pieces;
    QByteArray piece;
    for (const char byte : name.toUtf8()) {
        const uchar b = uchar(byte);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           keep.contains(char(b));
        const QByteArray encoded =
            plain ? QByteArray(1, char(b)) : "%" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        if (piece.size() + encoded.size() > 60) {
            pieces << piece;
            piece.clear();
        }
        piece += encoded;
    }
    pieces << piece;
    for (int i = 0; i < pieces.size(); ++i)
        out += ";\r\n filename*" + QByteArray::number(i) + "*=" + (i == 0 ? "UTF-8''" : "") + pieces.at(i);
    return out;
}

void checkMailAddresses(const SmtpMessage &message)
{
    if (message.fromAddress.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("The email has no sender address; a mail needs one (name@example.com)."));
    checkedAddress(message.fromAddress, QStringLiteral("sender address"));
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc})
        for (const QString &a : *list)
            checkedAddress(a, QStringLiteral("recipient address"));
    for (const QString &a : message.replyTo)
        checkedAddress(a, QStringLiteral("reply-to address"));
}

namespace {

// What one curl session saw of the dialogue: the server's offers, where the
// mail stood, and the first reply that refused something with the command it
// answered. Filled from curl's debug hook; never holds the password.
struct Dialogue
{
    bool offersSmtpUtf8 = false;
    bool mailFromSent = false;
    bool dataAccepted = false; // 354: what follows answers the message itself
    // The message is on its way and the server has not answered it yet: a
    // connection that closes now must not hand the server the message's end.
    bool dataUnanswered = false;
    QByteArray command;        // the last command, reduced to what may be shown
    QByteArray reply;          // the reply being read, lines joined
    QByteArray refusedCommand;
    QByteArray refusal;
};

// Gives a session up when nothing moved for the stall limit: the server
// took no byte (acknowledged none of what waits in the socket) and sent
// none. It resets the connection then, as an abort does. curl's own time-out
// would say QUIT and wait for the answer once more, and a server that woke
// up meanwhile would get what was still queued, the message's end among it,
// and deliver a mail reported as failed.
class StallWatch
{
public:
    explicit StallWatch(long seconds) : m_limit(std::chrono::seconds(std::max(1L, seconds)))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~StallWatch()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

    // A byte went out or came in.
    void moved() { m_lastMove = Clock::now().time_since_epoch().count(); }
    bool stalled() const { return m_stalled.load(); }

    void socketOpened(int fd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back({fd, -1});
        moved();
        if (m_stalled)
            resetConnection(fd);
    }
    void socketClosed(int fd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                                       [fd](const Socket &s) { return s.fd == fd; }),
                        m_sockets.end());
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Socket
    {
        int fd;
        int unacknowledged;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; })) {
            if (m_sockets.empty())
                continue; // no connection, nothing to time (connecting has its own limit)
            for (Socket &s : m_sockets) {
                // The bytes sent and not yet acknowledged: a change means the
                // server took some, even when curl has long handed over all.
                int unacknowledged = 0;
                if (::ioctl(s.fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged != s.unacknowledged) {
                    s.unacknowledged = unacknowledged;
                    moved();
                }
            }
            if (Clock::now() - Clock::time_point(Clock::duration(m_lastMove.load())) < m_limit)
                continue;
            m_stalled = true;
            for (const Socket &s : m_sockets)
                resetConnection(s.fd);
            return;
        }
    }

    const Clock::duration m_limit;
    std::atomic<Clock::rep> m_lastMove{Clock::now().time_since_epoch().count()};
    std::atomic<bool> m_stalled{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Socket> m_sockets;
    std::thread m_thread;
};

// What the hooks of one curl session need.
struct SocketHooks
{
    SmtpAbort *abort = nullptr;
    Dialogue *dialogue = nullptr;
    StallWatch *watch = nullptr;
};

// A command line as it may be kept: the verb and, for MAIL and RCPT, the
// address; nothing of a login (the credentials travel as bare lines).
QByteArray shownCommand(const QByteArray &line)
{
    const QByteArray upper = line.trimmed().toUpper();
    if (upper.startsWith("MAIL FROM:") || upper.startsWith("RCPT TO:"))
        return line.trimmed();
    for (const char *verb : {"EHLO", "HELO", "STARTTLS", "DATA", "QUIT", "NOOP", "RSET"})
        if (upper.startsWith(verb))
            return verb;
    return "AUTH";
}

void onReplyLine(Dialogue *d, const QByteArray &line)
{
    if (line.size() > 4 && line.startsWith("250") && line.mid(4).toUpper().startsWith("SMTPUTF8"))
        d->offersSmtpUtf8 = true;
    const bool last = line.size() < 4 || line.at(3) != '-';
    d->reply +=
        (d->reply.isEmpty() ? QByteArray() : QByteArray(" ")) + (d->reply.isEmpty() ? line : line.mid(4));
    if (!last)
        return;
    const QByteArray reply = d->reply;
    d->reply.clear();
    if (d->command == "DATA" && reply.startsWith("354")) {
        d->dataAccepted = true;
        d->dataUnanswered = true;
        return;
    }
    d->dataUnanswered = false;
    // The first refusal is the reason; the QUIT that follows says nothing about the mail.
    if ((reply.startsWith('4') || reply.startsWith('5')) && d->refusal.isEmpty() && d->command != "QUIT") {
        d->refusal = reply;
        d->refusedCommand = d->dataAccepted ? QByteArray("message") : d->command;
    }
}

int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *hooks = static_cast<SocketHooks *>(user);
    if (type != CURLINFO_TEXT && size > 0)
        hooks->watch->moved();
    Dialogue *d = hooks->dialogue;
    const QByteArray bytes(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        const QByteArray line = bytes.toUpper();
        if (line.startsWith("EHLO"))
            d->offersSmtpUtf8 = false; // a new greeting (after STARTTLS) replaces the first
        else if (line.startsWith("MAIL FROM"))
            d->mailFromSent = true;
        d->command = shownCommand(bytes);
        d->dataAccepted = false;
    } else if (type == CURLINFO_HEADER_IN) {
        for (const QByteArray &line : bytes.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                onReplyLine(d, trimmed);
        }
    }
    return 0;
}

curl_socket_t onOpenSocket(void *user, curlsocktype, struct curl_sockaddr *address)
{
    auto *hooks = static_cast<SocketHooks *>(user);
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD && hooks->abort)
        hooks->abort->socketOpened(fd);
    if (fd != CURL_SOCKET_BAD)
        hooks->watch->socketOpened(fd);
    return fd;
}

int onCloseSocket(void *user, curl_socket_t fd)
{
    auto *hooks = static_cast<SocketHooks *>(user);
    if (hooks->abort)
        hooks->abort->socketClosed(fd);
    hooks->watch->socketClosed(fd);
    // An orderly close would let the kernel deliver what is still queued,
    // the message's end among it, after the send was given up.
    if ((hooks->abort && hooks->abort->aborted()) || hooks->dialogue->dataUnanswered)
        resetConnection(fd);
    return ::close(fd);
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *hooks = static_cast<const SocketHooks *>(user);
    return (hooks->abort && hooks->abort->aborted()) || hooks->watch->stalled() ? 1 : 0;
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

void setConnection(CURL *curl, const SmtpConnection &connection, const SmtpCurlOptions &o, char *errorBuffer,
                   SocketHooks *hooks)
{
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, o.url.constData());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, o.useSsl);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, o.sslVersion);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, o.verifyPeer);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, o.verifyHost);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connection.connectTimeoutSec);
    // No limit on the whole transfer: only a stall ends it, and the hooks'
    // StallWatch times that. curl's own answer timer would count a long
    // upload against the answer after it, and its time-out says QUIT rather
    // than dropping the connection; it stays far out of the way.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 24L * 3600);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, hooks);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, hooks);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, hooks);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, hooks);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// A session the watch gave up ended with whatever error the reset caused;
// what counts is the stall.
CURLcode stallAware(CURLcode code, const SocketHooks &hooks)
{
    return code != CURLE_OK && hooks.watch->stalled() ? CURLE_OPERATION_TIMEDOUT : code;
}

// Text from the server or the network as it may be shown: printable, one line, bounded.
QString shownText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    text = text.simplified();
    if (text.size() > 400)
        text = text.left(400) + QStringLiteral("...");
    return text;
}

QString addressOf(const QByteArray &command)
{
    const qsizetype open = command.indexOf('<');
    const qsizetype close = command.indexOf('>', open + 1);
    if (open < 0 || close < 0)
        return shownText(command.mid(command.indexOf(':') + 1));
    return shownText(command.mid(open + 1, close - open - 1));
}

// What the server refused, in words, with its own reply.
QString refusalText(const Dialogue &d)
{
    const QString reply = shownText(d.refusal);
    const QByteArray command = d.refusedCommand.toUpper();
    if (command.startsWith("RCPT"))
        return QStringLiteral("The server refused the recipient \"%1\": %2")
            .arg(addressOf(d.refusedCommand), reply);
    if (command.startsWith("MAIL"))
        return QStringLiteral("The server refused the sender \"%1\": %2")
            .arg(addressOf(d.refusedCommand), reply);
    if (command == "MESSAGE" || command == "DATA")
        return QStringLiteral("The server refused the email: %1").arg(reply);
    if (command == "AUTH")
        return QStringLiteral("The server refused the login: %1").arg(reply);
    if (command.isEmpty())
        return QStringLiteral("The server refused the connection: %1").arg(reply);
    return QStringLiteral("The server answered %1 with: %2")
        .arg(QString::fromLatin1(d.refusedCommand), reply);
}

// Why no connection came about, in a few words.
QString connectReason(CURL *curl, CURLcode code, const char *errorBuffer)
{
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("host name not found");
    case CURLE_COULDNT_CONNECT:
        return osErrno != 0 ? QString::fromLocal8Bit(std::strerror(int(osErrno)))
                            : QStringLiteral("Connection refused");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("timed out");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        return detail.isEmpty() ? QStringLiteral("TLS handshake failed")
                                : QStringLiteral("TLS handshake failed (%1)").arg(shownText(detail.toUtf8()));
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("the server does not offer TLS");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("the server closed the connection");
    default:
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : shownText(detail.toUtf8());
    }
}

QString errorText(CURL *curl, CURLcode code, const char *errorBuffer, const Dialogue &dialogue,
                  const SmtpConnection &connection, bool beforeHandOver)
{
    // The server's own words say why it refused.
    if (!dialogue.refusal.isEmpty()) {
        const QString text = refusalText(dialogue);
        return beforeHandOver ? QStringLiteral("Mail server %1, port %2: %3")
                                    .arg(connection.host)
                                    .arg(connection.port)
                                    .arg(text)
                              : text;
    }
    if (beforeHandOver)
        return QStringLiteral("Could not connect to the mail server %1, port %2: %3.")
            .arg(connection.host)
            .arg(connection.port)
            .arg(connectReason(curl, code, errorBuffer));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("The server took nothing and answered nothing for %1 s.")
            .arg(std::max(1L, connection.stallTimeoutSec));
    QString text = QString::fromUtf8(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return shownText(text.toUtf8());
}

// Asks the server, without sending a mail, whether it takes addresses beyond ASCII.
bool probeSmtpUtf8(const SmtpConnection &connection, SmtpAbort *abort, QString *error)
{
    // The hooks outlive the handle: curl closes its connection in the cleanup.
    Dialogue dialogue;
    StallWatch watch(connection.stallTimeoutSec);
    SocketHooks hooks{abort, &dialogue, &watch};
    EasyHandle curl;
    if (!curl.p) {
        *error = QStringLiteral("The mail library could not start.");
        return false;
    }
    SmtpConnection plain = connection;
    plain.auth = SmtpAuth::None; // the offers come with the greeting, before any login
    const SmtpCurlOptions o = smtpCurlOptions(plain);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setConnection(curl.p, plain, o, errorBuffer, &hooks);
    curl_easy_setopt(curl.p, CURLOPT_CUSTOMREQUEST, "NOOP");
    const CURLcode code = stallAware(curl_easy_perform(curl.p), hooks);
    if (code != CURLE_OK && !dialogue.offersSmtpUtf8) {
        *error = errorText(curl.p, code, errorBuffer, dialogue, connection, true);
        return false;
    }
    return dialogue.offersSmtpUtf8;
}

} // namespace

SmtpResult sendSmtpMail(const SmtpConnection &connection, const SmtpMessage &message, SmtpAbort *abort)
{
    SmtpResult result;
    auto fail = [&result](SmtpResult::Stage stage, const QString &error) {
        result.stage = stage;
        result.error = error;
        return result;
    };
    try {
        checkMailAddresses(message);
    } catch (const Exception &e) {
        return fail(SmtpResult::Stage::Refused, e.message());
    }
    if (message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty())
        return fail(SmtpResult::Stage::Refused, QStringLiteral("The email has no recipient."));

    initCurlOnce();

    // Addresses beyond ASCII only go to a server that says it takes them.
    QStringList wide;
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc, &message.replyTo})
        for (const QString &a : *list)
            if (needsSmtpUtf8(a))
                wide << a.trimmed();
    if (needsSmtpUtf8(message.fromAddress))
        wide.prepend(message.fromAddress.trimmed());
    const QString abortedText = QStringLiteral("Sending was aborted; the email was not sent.");
    if (!wide.isEmpty()) {
        QString probeError;
        if (!probeSmtpUtf8(connection, abort, &probeError)) {
            if (abort && abort->aborted())
                return fail(SmtpResult::Stage::Aborted, abortedText);
            if (!probeError.isEmpty())
                return fail(SmtpResult::Stage::Connect, probeError);
            return fail(SmtpResult::Stage::Refused,
                        QStringLiteral("The address \"%1\" holds characters beyond ASCII, and the server "
                                       "does not take such addresses (no SMTPUTF8).")
                            .arg(wide.first()));
        }
    }

    // The hooks outlive the handle: curl closes its connection in the cleanup.
    Dialogue dialogue;
    StallWatch watch(connection.stallTimeoutSec);
    SocketHooks hooks{abort, &dialogue, &watch};
    EasyHandle curl;
    if (!curl.p)
        return fail(SmtpResult::Stage::Connect, QStringLiteral("The mail library could not start."));

    const SmtpCurlOptions o = smtpCurlOptions(connection);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setConnection(curl.p, connection, o, errorBuffer, &hooks);
    const QByteArray user = connection.username.toUtf8();
    const QByteArray password = connection.password.toUtf8();
    if (o.sendCredentials) {
        curl_easy_setopt(curl.p, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl.p, CURLOPT_PASSWORD, password.constData());
        if (!o.loginOptions.isEmpty())
            curl_easy_setopt(curl.p, CURLOPT_LOGIN_OPTIONS, o.loginOptions.constData());
    }

    const QString from = message.fromAddress.trimmed();
    const QByteArray mailFrom = "<" + from.toUtf8() + ">";
    curl_easy_setopt(curl.p, CURLOPT_MAIL_FROM, mailFrom.constData());

    SList recipients;
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc})
        for (const QString &a : *list)
            recipients.append("<" + checkedMailAddress(a).toUtf8() + ">");
    curl_easy_setopt(curl.p, CURLOPT_MAIL_RCPT, recipients.p);

    SList headers;
    headers.append("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    headers.append("From: " + from.toUtf8());
    if (!message.to.isEmpty())
        headers.append("To: " + joinAddresses(message.to));
    if (!message.cc.isEmpty())
        headers.append("Cc: " + joinAddresses(message.cc));
    if (!message.replyTo.isEmpty())
        headers.append("Reply-To: " + joinAddresses(message.replyTo));
    headers.append("Subject: " + encodeHeaderText(message.subject, 9));
    const QByteArray domain = QUrl::toAce(from.section(QLatin1Char('@'), -1));
    headers.append("Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" +
                   (domain.isEmpty() ? QByteArray("localhost") : domain) + ">");
    curl_easy_setopt(curl.p, CURLOPT_HTTPHEADER, headers.p);

    Mime mime;
    mime.p = curl_mime_init(curl.p);
    const bool hasPlain = !message.plainText.isEmpty();
    const bool hasHtml = !message.html.isEmpty();
    const QByteArray plain = bodyText(message.plainText);
    const QByteArray html = bodyText(message.html);
    const char *plainType = "text/plain; charset=utf-8";
    const char *htmlType = "text/html; charset=utf-8";
    bool ok = true;
    if (hasPlain && hasHtml) {
        curl_mime *alt = curl_mime_init(curl.p);
        curl_mimepart *p1 = curl_mime_addpart(alt);
        curl_mimepart *p2 = curl_mime_addpart(alt);
        ok = setTextPart(p1, plain, plainType) && setTextPart(p2, html, htmlType);
        curl_mimepart *holder = curl_mime_addpart(mime.p);
        // The holder owns `alt` from here on.
        ok = curl_mime_subparts(holder, alt) == CURLE_OK && ok;
        ok = ok && curl_mime_type(holder, "multipart/alternative") == CURLE_OK;
    } else if (hasPlain) {
        ok = setTextPart(curl_mime_addpart(mime.p), plain, plainType);
    } else if (hasHtml) {
        ok = setTextPart(curl_mime_addpart(mime.p), html, htmlType);
    } else if (message.attachments.isEmpty()) {
        ok = setTextPart(curl_mime_addpart(mime.p), QByteArray(), plainType);
    }
    for (const MailAttachment &a : message.attachments) {
        curl_mimepart *part = curl_mime_addpart(mime.p);
        const QByteArray path = QFileInfo(a.path).absoluteFilePath().toUtf8();
        QByteArray type = "application/octet-stream";
        if (!a.contentType.isEmpty() && std::all_of(a.contentType.begin(), a.contentType.end(), [](QChar c) {
                return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
            }))
            type = a.contentType.toLatin1();
        // curl would put the bare file name in the header; the name is ours to encode.
        SList partHeaders;
        ok = ok && curl_mime_filedata(part, path.constData()) == CURLE_OK &&
             curl_mime_filename(part, nullptr) == CURLE_OK &&
             partHeaders.append(attachmentDisposition(QFileInfo(a.path).fileName())) &&
             curl_mime_headers(part, partHeaders.p, 1) == CURLE_OK &&
             curl_mime_type(part, type.constData()) == CURLE_OK &&
             curl_mime_encoder(part, "base64") == CURLE_OK;
        if (ok)
            partHeaders.p = nullptr; // the part owns the list now
    }
    if (!ok)
        return fail(SmtpResult::Stage::Send, QStringLiteral("The email could not be put together."));
    curl_easy_setopt(curl.p, CURLOPT_MIMEPOST, mime.p);
    curl_easy_setopt(curl.p, CURLOPT_UPLOAD, 1L);

    if (abort && abort->aborted())
        return fail(SmtpResult::Stage::Aborted, abortedText);
    const CURLcode code = stallAware(curl_easy_perform(curl.p), hooks);
    if (code == CURLE_OK)
        return result;
    // A cut connection fails in any of several ways; the request is what counts.
    if (abort && abort->aborted())
        return fail(SmtpResult::Stage::Aborted, abortedText);
    // Once the mail was on its way, a failure is one of the send, not of the connection.
    const bool beforeHandOver = isConnectError(code) && !dialogue.mailFromSent;
    return fail(beforeHandOver ? SmtpResult::Stage::Connect : SmtpResult::Stage::Send,
                errorText(curl.p, code, errorBuffer, dialogue, connection, beforeHandOver));
}

void SmtpAbort::abort()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    // Reset, not closed: the descriptors stay curl's until it closes them.
    for (const int fd : m_sockets)
        resetConnection(fd);
}

void SmtpAbort::socketOpened(int fd)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.push_back(fd);
    if (m_aborted)
        resetConnection(fd);
}

void SmtpAbort::socketClosed(int fd)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), fd), m_sockets.end());
}

struct SmtpSendJob::Worker
{
    std::thread thread;
    SmtpAbort abort;
};

namespace {

// The jobs that run, touched on the main thread only.
QList<SmtpSendJob *> &runningJobs()
{
    static QList<SmtpSendJob *> jobs;
    return jobs;
}

} // namespace

SmtpSendJob::SmtpSendJob(SmtpConnection connection, SmtpMessage message, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_message(std::move(message))
{
    static const int registered = qRegisterMetaType<kv::SmtpResult>();
    Q_UNUSED(registered);
}

SmtpSendJob::~SmtpSendJob()
{
    if (m_worker && m_worker->thread.joinable()) {
        m_worker->abort.abort();
        m_worker->thread.join();
        --g_running; // the queued report dies with this object
        runningJobs().removeAll(this);
    }
}

void SmtpSendJob::start()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>();
    ++g_running;
    runningJobs().append(this);
    SmtpAbort *abort = &m_worker->abort;
    m_worker->thread = std::thread([this, abort] {
        const SmtpResult r = sendSmtpMail(m_connection, m_message, abort);
        QMetaObject::invokeMethod(
            this, [this, r] { done(r); }, Qt::QueuedConnection);
    });
}

bool SmtpSendJob::isRunning() const
{
    return m_worker != nullptr;
}

void SmtpSendJob::abort()
{
    if (m_worker)
        m_worker->abort.abort();
}

int SmtpSendJob::runningCount()
{
    return g_running.load();
}

QList<SmtpSendJob *> SmtpSendJob::running()
{
    return runningJobs();
}

void SmtpSendJob::abortAll()
{
    for (SmtpSendJob *job : runningJobs())
        job->abort();
}

void SmtpSendJob::done(const SmtpResult &result)
{
    if (m_worker && m_worker->thread.joinable())
        m_worker->thread.join();
    m_worker.reset();
    --g_running;
    runningJobs().removeAll(this);
    emit finished(result);
    deleteLater();
}

} // namespace kv
