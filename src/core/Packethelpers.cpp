/*
 * Converts text between real characters and a printable notation in which control and high codes
 * are spelt out. Decoding walks the text once, and at each position the current character picks
 * the item: number, quoted run, caret pair or plain character. Encoding first checks whether
 * anything needs notation, then writes quoted runs broken up by codes. The two must be changed
 * together, since whatever the encoder writes has to decode to the same text.
 */
#include "Packethelpers.h"

#include "platform/base/KvException.h"

#include <limits>

namespace {

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

bool isHexLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

[[noreturn]] void fail(const char *message) { throw kv::EConvertError(QString::fromLatin1(message)); }

[[noreturn]] void failInteger(const QString &run)
{
    throw kv::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(run));
}

// Integer conversion of a "#" number run: decimal, or hexadecimal after a
// leading "$". Values beyond 32 bits are no valid integer; hexadecimal values
// with the top bit set wrap to negative, as a 32-bit conversion does.
qint64 runToInteger(const QString &run)
{
    const bool hex = run.startsWith(QLatin1Char('$'));
    const qsizetype first = hex ? 1 : 0;
    if (run.size() == first)
        failInteger(run);
    quint64 value = 0;
    for (qsizetype i = first; i < run.size(); ++i) {
        const QChar c = run.at(i);
        unsigned digit;
        if (isDigit(c))
            digit = c.unicode() - '0';
        else if (hex && isHexLetter(c))
            digit = (c.unicode() | 0x20) - 'a' + 10;
        else
            failInteger(run);
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so value stays within 32 bits before the next multiplication
        // and the 64-bit sum cannot overflow.
        if (value > std::numeric_limits<quint32>::max())
            failInteger(run);
    }
    // "$FFFFFFFF" gives -1 here, which CtrlStrToStr then rejects as out of range.
    if (hex)
        return static_cast<qint32>(static_cast<quint32>(value));
    if (value > static_cast<quint64>(std::numeric_limits<qint32>::max()))
        failInteger(run);
    return static_cast<qint64>(value);
}

} // namespace

QString CtrlStrToStr(const QString &text)
{
    // A single character is not treated as notation: "#" or "^" alone stands for itself instead of
    // failing.
    if (text.size() <= 1)
        return text;

    QString result;
    result.reserve(text.size());
    qsizetype p = 0;
    const qsizetype n = text.size();
    while (p < n) {
        const QChar c = text.at(p);
        if (c == QLatin1Char('#')) {
            qsizetype end = p + 1;
            // A "$" right after "#" admits letters to the run: "#$1B" is read whole as 27, while
            // "#1B" ends at 1 and leaves B as plain text.
            const bool hex = end < n && text.at(end) == QLatin1Char('$');
            while (end < n) {
                const QChar d = text.at(end);
                if (isDigit(d) || d == QLatin1Char('$') || (hex && isHexLetter(d)))
                    ++end;
                else
                    break;
            }
            const QString run = text.mid(p + 1, end - p - 1);
            if (run.isEmpty())
                fail("Numeric constant expected after #");
            const qint64 code = runToInteger(run);
            if (code < 0 || code > 255)
                fail("Numeric constant in string is out of range");
            if (code == 0)
                fail("#0 cannot be stored in a Delphi string");
            result.append(QChar(static_cast<char16_t>(code)));
            p = end;
        } else if (c == QLatin1Char('\'')) {
            // There is no escape for a quote inside a run; the next quote closes it, and '' adds
            // nothing.
            const qsizetype close = text.indexOf(QLatin1Char('\''), p + 1);
            if (close < 0)
                fail("Mismatched ' in string");
            result.append(QStringView(text).mid(p + 1, close - p - 1));
            p = close + 1;
        } else if (c == QLatin1Char('^')) {
            if (p + 1 >= n || !isAsciiLetter(text.at(p + 1)))
                fail("Alpha character excepted after ^");
            const char16_t letter = text.at(p + 1).toUpper().unicode();
            // Letters A to Z are 65 to 90, so "^M" or "^m" gives 77 - 64 = 13.
            result.append(QChar(static_cast<char16_t>(letter - 64)));
            p += 2;
        } else {
            result.append(c);
            ++p;
        }
    }
    return result;
}

QString StrToCtrlStr(const QString &text)
{
    // A quote outside any notation would open a run on reading back, so it
    // needs notation as much as "#" and "^" do.
    bool needed = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 32 || u > 127 || u == '#' || u == '^' || u == '\'') {
            needed = true;
            break;
        }
    }
    if (!needed)
        return text;

    QString result;
    result.reserve(text.size() * 2);
    bool open = false;
    // Must run before a code is written, or the "#" or "^" would land inside the quotes and be
    // read as plain text.
    auto closeRun = [&] {
        if (open) {
            result.append(QLatin1Char('\''));
            open = false;
        }
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            continue; // cannot be written
        if (u <= 26) {
            closeRun();
            result.append(QLatin1Char('^'));
            result.append(QChar(static_cast<char16_t>(u + 64)));
        } else if (u < 32 || u == '\'' || (u >= 128 && u <= 255)) {
            // "^[".."^_" would not read back, a quote always ends a run, and
            // 128..255 must survive as the bytes they stand for.
            closeRun();
            result.append(QLatin1Char('#'));
            result.append(QString::number(u));
        } else {
            // Plain characters are quoted here, which also keeps digits away from a number before
            // them: code 200 followed by "5" becomes #200'5', not #2005.
            if (!open) {
                result.append(QLatin1Char('\''));
                open = true;
            }
            result.append(c);
        }
    }
    closeRun();
    return result;
}

QString ComPortNoToStr(int portNo)
{
    return QStringLiteral("COM%1").arg(static_cast<unsigned>(portNo));
}
