/*
 * Builds the complete HTTP response of a scale's status page from one set of values, plus the
 * alert text used when that page cannot be served. StatusPageTextNow supplies the current time and
 * locale to StatusPageText, which gathers the lines in a list and turns them into bytes in a
 * single pass. Nothing is kept between calls. Text taken from the values has to pass through
 * HtmlEscape on its way in, because the final conversion is to Latin-1.
 */
#include "StatusPage.h"

#include "core/Packethelpers.h"

#include <QStringList>

namespace {

const char *const ControlCodesReference = "https://en.wikipedia.org/wiki/ASCII#Control_code_chart";

} // namespace

QString HtmlEscape(const QString &text)
{
    // Works on whole code points, not UTF-16 units, so a character outside the basic plane becomes
    // one reference: U+1F600 gives "&#128512;" instead of two surrogate halves. The reserved size
    // is a lower bound, as entities make the text longer.
    QString out;
    out.reserve(text.size());
    const auto codePoints = text.toUcs4();
    for (const char32_t c : codePoints) {
        switch (c) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            if (c < 128)
                out += QChar(char16_t(c));
            else
                out += QLatin1String("&#") + QString::number(quint32(c)) + QLatin1Char(';');
        }
    }
    return out;
}

QString ServerAddressText(const QString &ipAddress, bool inputOpen, quint16 serverPort)
{
    return inputOpen ? ipAddress + QLatin1Char(':') + QString::number(serverPort) : ipAddress;
}

QString StatusPageNotServedText(const QString &reason, kv::StatusServer::StartError why)
{
    QString text = reason.trimmed();
    // The template below adds its own full stop after the reason, so "Port in use.." is cut to
    // "Port in use" and the sentence ends with exactly one.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Only a port is the operator's to change; a thread the system refused
    // may be had at the next connect.
    const QString advice = why == kv::StatusServer::StartError::Thread
                               ? QStringLiteral("It is tried again the next time the scale's input opens.")
                               : QStringLiteral("Choose another port under HTTP Server on the scale's Server tab.");
    // Both texts go into one arg call, so a "%2" inside the server's reason is not taken for a
    // placeholder.
    return QStringLiteral("The status page (HTTP server) is not served. %1. %2").arg(text, advice);
}

QByteArray StatusPageText(const TStatusValues &values, const QDateTime &now, const QLocale &locale)
{
    // Used twice, as the script's timeout argument and in the visible list. It is a plain decimal
    // number, so it needs no escaping.
    const QString interval = QString::number(values.ServerUpdateInterval);
    const QString dateTime = locale.toString(now, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ')
                                                      + locale.timeFormat(QLocale::LongFormat));
    const QString name = HtmlEscape(values.ScaleName);

    QStringList lines;
    // The empty second line ends the HTTP header. No length is announced, so under HTTP/1.0 the
    // page ends where the connection closes.
    lines << QStringLiteral("HTTP/1.0 200 OK") << QString() << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral("<title>") + name + QStringLiteral("</title>")
          << QStringLiteral("<script type=\"text/JavaScript\">") << QStringLiteral("<!--")
          << QStringLiteral("function timedRefresh(timeoutPeriod) {")
          << QStringLiteral("setTimeout(\"location.reload(true);\",timeoutPeriod);") << QStringLiteral("}")
          << QStringLiteral("-->") << QStringLiteral("</script>") << QStringLiteral("</head>")
          << QStringLiteral("<body onload=\"JavaScript:timedRefresh(") + interval + QStringLiteral(");\">")
          << QStringLiteral("<p style=\"font-size:x-large;font-weight:bold;\">")
                 + (values.DisplayText.isEmpty() ? QStringLiteral("&nbsp;") : HtmlEscape(values.DisplayText))
                 + QStringLiteral("</p>")
          << QStringLiteral("<p>")
                 + (values.RawPacket.isEmpty() ? QStringLiteral("&nbsp;")
                                               : HtmlEscape(StrToCtrlStr(values.RawPacket)))
                 + QStringLiteral("</p>")
          << QStringLiteral("<ul style=\"list-style:none;padding:0;\">")
          << QStringLiteral("<li>") + name + QStringLiteral("</li>")
          << QStringLiteral("<li>") + HtmlEscape(values.ComputerName) + QStringLiteral("</li>")
          << QStringLiteral("<li>")
                 + HtmlEscape(ServerAddressText(values.IPAddress, values.InputOpen, values.ServerPort))
                 + QStringLiteral("</li>")
          << QStringLiteral("<li>") + HtmlEscape(dateTime) + QStringLiteral("</li>")
          << QStringLiteral("<li>Update interval (ms):&nbsp;") + interval + QStringLiteral("</li>")
          << QStringLiteral("</ul>")
          << QStringLiteral("<p><a href=\"") + QLatin1String(ControlCodesReference)
                 + QStringLiteral("\" target=\"_blank\">ASCII control codes</a></p>")
          << QStringLiteral("</body>") << QStringLiteral("</html>");

    // Lines are joined only here, which gives the header and the page the same CR LF ending, the
    // last line included. A new line that inserts text without HtmlEscape would lose its
    // characters beyond Latin-1 in this conversion.
    QByteArray page;
    for (const QString &line : std::as_const(lines)) {
        page += line.toLatin1();   // ASCII only: every inserted value is escaped
        page += "\r\n";
    }
    return page;
}

QByteArray StatusPageTextNow(const TStatusValues &values)
{
    return StatusPageText(values, QDateTime::currentDateTime(), QLocale());
}
