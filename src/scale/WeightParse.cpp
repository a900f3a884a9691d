/*
 * Cuts the weight and its status out of one scale packet, turns a shown weight into a number, and
 * prepares the data log's text. Both parse functions rest on findReading, which locates the
 * reading as views into the packet without copying; one returns a new reading, the other updates
 * the caller's kept values and builds a string only when the weight changed. The views are valid
 * only while the packet lives, so text is copied before a result leaves. A packet without markers
 * leaves kept values alone, while one with markers but no digit empties the text and keeps the old
 * flags.
 */
#include "WeightParse.h"

#include <algorithm>
#include <charconv>

#include "core/Packethelpers.h"

namespace {

// ASCII digits only. QChar::isDigit would also accept other scripts' digits, which the narrowing
// to char in DisplayTextToNumber could not carry.
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool isNumberChar(QChar c) { return isDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(','); }

// A case-sensitive search, written out for the few dozen characters of a
// packet and its short markers, where a library search costs more in calls
// than in comparisons.
qsizetype find(QStringView text, QStringView what, qsizetype from = 0)
{
    const qsizetype n = what.size();
    // An empty search text is never found, so an empty motion or negative indicator leaves its
    // flag unset.
    if (n == 0)
        return -1;
    const char16_t *t = text.utf16();
    const char16_t *w = what.utf16();
    const char16_t first = w[0];
    // A text shorter than the marker makes last negative, so the loop does not run and the result
    // is -1.
    for (qsizetype i = qMax<qsizetype>(from, 0), last = text.size() - n; i <= last; ++i) {
        if (t[i] != first)
            continue;
        qsizetype j = 1;
        while (j < n && t[i + j] == w[j])
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

bool occurs(QStringView field, const QString &indicator)
{
    return find(field, indicator) >= 0;
}

} // namespace

namespace {

QString displayTextOf(QStringView number, bool negative)
{
    if (!negative)
        return number.toString();
    QString text(number.size() + 1, Qt::Uninitialized);
    text[0] = QLatin1Char('-');
    std::copy(number.begin(), number.end(), text.begin() + 1);
    return text;
}

// Where one packet's reading lies, found without building any text.
struct ReadingSpan
{
    bool markersFound = false;
    bool digitFound = false;
    QStringView number; // the run of digits, points and commas
    WeightStatusFlags statusFlags = 0;
};

ReadingSpan findReading(QStringView packet, const WeightFraming &framing)
{
    // The early returns below leave markersFound false, which callers take as "change nothing".
    ReadingSpan span;
    if (framing.StartString.isEmpty() || framing.EndString.isEmpty())
        return span;
    const qsizetype s = find(packet, framing.StartString);
    if (s < 0)
        return span;
    // Searched after the start marker, so a stray end marker before it does
    // not hide a good reading.
    const qsizetype e = find(packet, framing.EndString, s + framing.StartString.size());
    if (e < 0)
        return span;
    span.markersFound = true;

    // From the first character of the start marker through the first of the end marker.
    QStringView field = packet.mid(s, e - s + 1);
    // Positions count from 1 with the start marker at 1, so start 2 and end 7 take six characters
    // beginning right after a one-character marker. The defaults 1 and 1 do not cut, and a start
    // beyond the field gives an empty view, hence no digit. The length is clipped to what the
    // field still holds.
    if (framing.StartCondition >= 2 && framing.EndCondition >= framing.StartCondition) {
        const qsizetype from = framing.StartCondition - 1;
        field = from >= field.size()
                    ? QStringView()
                    : field.mid(from, qMin<qsizetype>(framing.EndCondition - framing.StartCondition + 1,
                                                      field.size() - from));
    }

    // The weight is found from its end: the last digit of the field closes it. In "  12,5 kg" the
    // search stops at the 5, and the run then grows back to the 1, giving "12,5".
    qsizetype k = field.size() - 1;
    while (k >= 0 && !isDigit(field.at(k)))
        --k;
    if (k < 0)
        return span;
    span.digitFound = true;

    // Indicators are looked for in the cut field, so one lying outside the configured positions
    // does not count.
    WeightStatusFlags flags = 0;
    if (framing.ConditionGross.isEmpty() || occurs(field, framing.ConditionGross))
        flags |= WeightStatusGross;
    if (occurs(field, framing.ConditionMotion))
        flags |= WeightStatusMotion;
    if (occurs(field, framing.ConditionNegative))
        flags |= WeightStatusNegative;
    span.statusFlags = flags;

    // Digits, points and commas as sent: a comma never cuts a weight in two.
    qsizetype a = k;
    while (a > 0 && isNumberChar(field.at(a - 1)))
        --a;
    span.number = field.mid(a, k - a + 1);
    return span;
}

bool sameDisplayText(const QString &text, const ReadingSpan &span)
{
    // Compares sign and digits in place, so an unchanged weight costs no allocation. "-12.5"
    // matches the span "12.5" with the negative flag: size 4 + 1, a leading minus, then equal
    // digits.
    const bool negative = span.statusFlags & WeightStatusNegative;
    if (text.size() != span.number.size() + (negative ? 1 : 0))
        return false;
    if (negative && text.front() != QLatin1Char('-'))
        return false;
    return QStringView(text).sliced(negative ? 1 : 0) == span.number;
}

} // namespace

WeightReading ParseWeightPacket(const QString &packet, const WeightFraming &framing)
{
    const ReadingSpan span = findReading(packet, framing);
    WeightReading reading;
    reading.markersFound = span.markersFound;
    reading.digitFound = span.digitFound;
    if (!span.digitFound)
        return reading;
    reading.statusFlags = span.statusFlags;
    reading.displayText = displayTextOf(span.number, span.statusFlags & WeightStatusNegative);
    return reading;
}

bool ParseWeightPacketInto(const QString &packet, const WeightFraming &framing, QString &displayText,
                           WeightStatusFlags &statusFlags)
{
    const ReadingSpan span = findReading(packet, framing);
    if (!span.markersFound)
        return false;
    if (!span.digitFound) {
        displayText.clear();
        return true;
    }
    // Flags are taken over even when the text stays, since motion can end without the weight
    // changing.
    statusFlags = span.statusFlags;
    // A steady scale sends the same weight again and again: the kept text stays.
    if (!sameDisplayText(displayText, span))
        displayText = displayTextOf(span.number, span.statusFlags & WeightStatusNegative);
    return true;
}

std::optional<double> WeightReading::number() const
{
    return DisplayTextToNumber(displayText);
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
    // The later separator is the decimal one: "1,234.5" has its comma at 1 and its point at 5, so
    // the point wins and the result is 1234.5. A lone comma is decimal too, so "1,234" reads as
    // 1.234.
    if (lastPoint >= 0 || lastComma >= 0)
        decimal = lastPoint > lastComma ? QLatin1Char('.') : QLatin1Char(',');

    // "C" form for the conversion: digits and at most one ".".
    char plain[64];
    // At most 63 characters are accepted, so the writes below stay inside the buffer.
    if (text.size() >= qsizetype(sizeof plain))
        return std::nullopt;
    qsizetype length = 0;
    bool digit = false;
    bool decimalSeen = false;
    for (const QChar c : text) {
        if (isDigit(c)) {
            plain[length++] = char(c.unicode());
            digit = true;
        } else if (c == decimal) {
            // A second decimal separator is refused, so "1,234,567" gives no number instead of a
            // guessed one.
            if (decimalSeen)
                return std::nullopt;
            decimalSeen = true;
            plain[length++] = '.';
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (decimalSeen) // a group separator after the decimal one
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    double value = 0;
    // Independent of the locale, unlike the C library's conversions. The whole buffer has to be
    // consumed, or the text counts as no number.
    const std::from_chars_result result = std::from_chars(plain, plain + length, value);
    if (result.ec != std::errc() || result.ptr != plain + length)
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
    // Widened to 64 bits so the product cannot overflow an int. With a height of 100 and lines of
    // 16, five lines leave room for a sixth (96), but six do not leave room for a seventh (112).
    return qint64(heightPx) < qint64(lineHeightPx) * (qint64(lineCount) + 1);
}
