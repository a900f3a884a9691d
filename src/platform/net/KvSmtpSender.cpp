#include "platform/net/KvSmtpSender.h"

#include "platform/base/KvException.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <atomic>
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

QString checkedMailAddress(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        throw Exception(QStringLiteral("An empty email address is not allowed."));
    for (const QChar c : a) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(',') || c == QLatin1Char(';'))
            throw Exception(QStringLiteral("The email address \"%1\" is not valid.")
                                .arg(QString(a)
                                         .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\n'), QLatin1Char(' '))));
    }
    return a;
}

QByteArray encodeHeaderText(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    bool ascii = true;
    for (const QChar c : clean)
        if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            ascii = false;
    if (ascii)
        return clean.toLatin1();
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

void checkMailAddresses(const SmtpMessage &message)
{
    if (!message.fromAddress.trimmed().isEmpty())
        checkedMailAddress(message.fromAddress);
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc, &message.replyTo})
        for (const QString &a : *list)
            checkedMailAddress(a);
}

SmtpResult sendSmtpMail(const SmtpConnection &connection, const SmtpMessage &message)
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
        return fail(SmtpResult::Stage::Send, e.message());
    }

    initCurlOnce();
    EasyHandle curl;
    if (!curl.p)
        return fail(SmtpResult::Stage::Connect, QStringLiteral("The mail library could not start."));

    const SmtpCurlOptions o = smtpCurlOptions(connection);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.p, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl.p, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.p, CURLOPT_URL, o.url.constData());
    curl_easy_setopt(curl.p, CURLOPT_USE_SSL, o.useSsl);
    curl_easy_setopt(curl.p, CURLOPT_SSLVERSION, o.sslVersion);
    curl_easy_setopt(curl.p, CURLOPT_SSL_VERIFYPEER, o.verifyPeer);
    curl_easy_setopt(curl.p, CURLOPT_SSL_VERIFYHOST, o.verifyHost);
    curl_easy_setopt(curl.p, CURLOPT_CONNECTTIMEOUT, connection.connectTimeoutSec);
    curl_easy_setopt(curl.p, CURLOPT_TIMEOUT, connection.timeoutSec);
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
    if (!recipients.p)
        return fail(SmtpResult::Stage::Send, QStringLiteral("The email has no recipient."));
    curl_easy_setopt(curl.p, CURLOPT_MAIL_RCPT, recipients.p);

    SList headers;
    headers.append("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    if (!from.isEmpty())
        headers.append("From: " + from.toUtf8());
    if (!message.to.isEmpty())
        headers.append("To: " + joinAddresses(message.to));
    if (!message.cc.isEmpty())
        headers.append("Cc: " + joinAddresses(message.cc));
    if (!message.replyTo.isEmpty())
        headers.append("Reply-To: " + joinAddresses(message.replyTo));
    headers.append("Subject: " + encodeHeaderText(message.subject));
    const QByteArray domain = from.contains(QLatin1Char('@')) ? from.section(QLatin1Char('@'), -1).toUtf8()
                                                              : QByteArray("localhost");
    headers.append("Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + domain +
                   ">");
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
        const QByteArray name = QFileInfo(a.path).fileName().toUtf8();
        const QByteArray type =
            a.contentType.isEmpty() ? QByteArray("application/octet-stream") : a.contentType.toUtf8();
        ok = ok && curl_mime_filedata(part, path.constData()) == CURLE_OK &&
             curl_mime_filename(part, name.constData()) == CURLE_OK &&
             curl_mime_type(part, type.constData()) == CURLE_OK &&
             curl_mime_encoder(part, "base64") == CURLE_OK;
    }
    if (!ok)
        return fail(SmtpResult::Stage::Send, QStringLiteral("The email could not be put together."));
    curl_easy_setopt(curl.p, CURLOPT_MIMEPOST, mime.p);
    curl_easy_setopt(curl.p, CURLOPT_UPLOAD, 1L);

    const CURLcode code = curl_easy_perform(curl.p);
    if (code == CURLE_OK)
        return result;
    QString text = QString::fromUtf8(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return fail(isConnectError(code) ? SmtpResult::Stage::Connect : SmtpResult::Stage::Send, text);
}

struct SmtpSendJob::Worker
{
    std::thread thread;
};

SmtpSendJob::SmtpSendJob(SmtpConnection connection, SmtpMessage message, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_message(std::move(message))
{
    static const int registered = qRegisterMetaType<kv::SmtpResult>();
    Q_UNUSED(registered);
}

SmtpSendJob::~SmtpSendJob()
{
    if (m_worker && m_worker->thread.joinable()) {
        m_worker->thread.join();
        --g_running; // the queued report dies with this object
    }
}

void SmtpSendJob::start()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>();
    ++g_running;
    m_worker->thread = std::thread([this] {
        const SmtpResult r = sendSmtpMail(m_connection, m_message);
        QMetaObject::invokeMethod(
            this, [this, r] { done(r); }, Qt::QueuedConnection);
    });
}

bool SmtpSendJob::isRunning() const
{
    return m_worker != nullptr;
}

int SmtpSendJob::runningCount()
{
    return g_running.load();
}

void SmtpSendJob::done(const SmtpResult &result)
{
    if (m_worker && m_worker->thread.joinable())
        m_worker->thread.join();
    m_worker.reset();
    --g_running;
    emit finished(result);
    deleteLater();
}

} // namespace kv
