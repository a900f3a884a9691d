#include "WeightParse.h"
#include <QLocale>

#include "core/Packethelpers.h"

namespace {

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool isNumberChar(QChar c) { return isDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(','); }

bool occurs(QStringView field, const QString &indicator)
{
    return !indicator.isEmpty() && field.indexOf(indicator, 0, Qt::CaseSensitive) >= 0;
}

} // namespace

WeightReading ParseWeightPacket(const QString &packet, const WeightFraming &framing)
{
    WeightReading reading;
    if (framing.StartString.isEmpty() || framing.EndString.isEmpty())
        return reading;
    const qsizetype s = packet.indexOf(framing.StartString, 0, Qt::CaseSensitive);
    if (s < 0)
        return reading;
    // Searched after the start marker, so a stray end marker before it does
    // not hide a good reading.
    const qsizetype e = packet.indexOf(framing.EndString, s + framing.StartString.size(), Qt::CaseSensitive);
    if (e < 0)
        return reading;
    reading.markersFound = true;

    // From the first character of the start marker through the first of the end marker.
    QStringView field = QStringView(packet).mid(s, e - s + 1);
    if (framing.StartCondition >= 2 && framing.EndCondition >= framing.StartCondition) {
        const qsizetype from = framing.StartCondition - 1;
        field = from >= field.size()
                    ? QStringView()
                    : field.mid(from, qMin<qsizetype>(framing.EndCondition - framing.StartCondition + 1,
                                                      field.size() - from));
    }

    qsizetype k = field.size() - 1;
    while (k >= 0 && !isDigit(field.at(k)))
        --k;
    if (k < 0)
        return reading;
    reading.digitFound = true;

    WeightStatusFlags flags = 0;
    if (framing.ConditionGross.isEmpty() || occurs(field, framing.ConditionGross))
        flags |= WeightStatusGross;
    if (occurs(field, framing.ConditionMotion))
        flags |= WeightStatusMotion;
    if (occurs(field, framing.ConditionNegative))
        flags |= WeightStatusNegative;
    reading.statusFlags = flags;

    // Digits, points and commas as sent: a comma never cuts a weight in two.
    qsizetype a = k;
    while (a > 0 && isNumberChar(field.at(a - 1)))
        --a;
    reading.displayText = field.mid(a, k - a + 1).toString();
    if (flags & WeightStatusNegative)
        reading.displayText.prepend(QLatin1Char('-'));
    reading.number = DisplayTextToNumber(reading.displayText);
    return reading;
}

bool ApplyWeightReading(const WeightReading &reading, QString &displayText, WeightStatusFlags &statusFlags)
{
    if (!reading.markersFound)
        return false;
    displayText = reading.displayText;
    if (reading.digitFound)
        statusFlags = reading.statusFlags;
    return true;
}

std::optional<double> DisplayTextToNumber(const QString &displayText)
{
    QStringView text = QStringView(displayText).trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    const qsizetype lastPoint = text.lastIndexOf(QLatin1Char('.'));
    const qsizetype lastComma = text.lastIndexOf(QLatin1Char(','));
    QChar decimal;
    if (lastPoint >= 0 || lastComma >= 0)
        decimal = lastPoint > lastComma ? QLatin1Char('.') : QLatin1Char(',');

    QByteArray plain; // "C" form for the conversion: digits and at most one "."
    plain.reserve(text.size() + 1);
    bool digit = false;
    bool decimalSeen = false;
    for (const QChar c : text) {
        if (isDigit(c)) {
            plain.append(char(c.unicode()));
            digit = true;
        } else if (c == decimal) {
            if (decimalSeen)
                return std::nullopt;
            decimalSeen = true;
            plain.append('.');
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (decimalSeen) // a group separator after the decimal one
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(QString::fromLatin1(plain), &ok);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

QString DataLogItemText(const QString &packet, bool showControlCharacters)
{
    return showControlCharacters ? StrToCtrlStr(packet) : packet;
}

QString DataLogMemoText(const QString &packet, bool showControlCharacters)
{
    return showControlCharacters ? StrToCtrlStr(packet) + QStringLiteral("\r\n") : packet;
}

bool DataLogNeedsClear(int heightPx, int lineHeightPx, int lineCount)
{
    return qint64(heightPx) < qint64(lineHeightPx) * (qint64(lineCount) + 1);
}
