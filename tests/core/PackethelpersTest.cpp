/*
 * Tests the conversion between text with control characters and a readable notation made of
 * ^letter, #number and quoted text. CtrlStrToStr() reads the notation and throws kv::EConvertError
 * on malformed input, and StrToCtrlStr() writes it. Tables fix both directions one by one, then
 * the two functions are chained to show that written text reads back unchanged. A short last test
 * covers the naming of COM ports.
 */
#include "core/Packethelpers.h"
#include "platform/base/KvException.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Takes UTF-16 code units, so tables can hold invisible characters and even code 0, which would
// end a plain string literal.
QString codes(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

QString printable(const QString &s)
{
    QString out;
    // Keeps codes 32 to 126 and shows others by number, so a carriage return appears as <13> in a
    // failure message.
    for (QChar c : s)
        out += (c.unicode() >= 32 && c.unicode() < 127) ? QString(c) : QStringLiteral("<%1>").arg(c.unicode());
    return out;
}

struct ReadCase
{
    QString input;
    QString expected;
};

struct FailCase
{
    QString input;
    QString message;
};

struct WriteCase
{
    QString input;
    QString expected;
};

} // namespace

TEST(CtrlStrToStr, readsEveryItemOfTheNotation)
{
    // A letter after ^ counts from A = 1 in either case, so ^M and ^m give 13. A # number is
    // decimal, or hexadecimal after $: #$10 gives 16. In "#2ABC" the number ends at the A and the
    // rest is plain text. A lone ^, # or ' stands for itself, though it is an error within longer
    // text.
    const ReadCase cases[] = {
        {"^B", codes({2})},
        {"^m^j", codes({13, 10})},
        {"'G'^M", "G" + codes({13})},
        {"#2", codes({2})},
        {"#$10", codes({16})},
        {"#$0D#10", codes({13, 10})},
        {"#$ff", codes({255})},
        {"#2ABC", codes({2}) + "ABC"},
        {"''", ""},
        {"ST", "ST"},
        {"^", "^"},
        {"#", "#"},
        {"'", "'"},
        {"", ""},
        {"'#^'", "#^"},
        {"a" + codes({233}) + "b", "a" + codes({233}) + "b"},
        {"#27#31", codes({27, 31})},
        {"#39", "'"},
        {"#255", codes({255})},
        {"#1#2", codes({1, 2})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CtrlStrToStr(c.input), c.expected) << c.input.toStdString();
}

TEST(CtrlStrToStr, rejectsMalformedTextWithTheExactMessage)
{
    // Digits and $ are gathered into one run before conversion, so "#1$2" fails as the whole
    // '1$2'. A number that converts but exceeds 255 gets the range message; 99999999999 does not
    // fit an integer and fails earlier with the other one.
    const FailCase cases[] = {
        {"^1", "Alpha character excepted after ^"},
        {"A^", "Alpha character excepted after ^"},
        {"^[", "Alpha character excepted after ^"},
        {"#x", "Numeric constant expected after #"},
        {"A#", "Numeric constant expected after #"},
        {"#256", "Numeric constant in string is out of range"},
        {"#$100", "Numeric constant in string is out of range"},
        {"#0", "#0 cannot be stored in a Delphi string"},
        {"#$00", "#0 cannot be stored in a Delphi string"},
        {"'abc", "Mismatched ' in string"},
        {"ab'", "Mismatched ' in string"},
        {"#1$2", "'1$2' is not a valid integer value"},
        {"#$", "'$' is not a valid integer value"},
        {"#$$1", "'$$1' is not a valid integer value"},
        {"#99999999999", "'99999999999' is not a valid integer value"},
    };
    for (const auto &c : cases) {
        try {
            CtrlStrToStr(c.input);
            ADD_FAILURE() << "no failure for " << c.input.toStdString();
        } catch (const kv::EConvertError &e) {
            EXPECT_EQ(e.message(), c.message) << c.input.toStdString();
        }
    }
}

TEST(StrToCtrlStr, writesNotationOnlyWhenNeeded)
{
    // Text is left bare unless something in it needs notation; a # or ^ is enough, so A#B is
    // quoted. Codes such as 2 and 13 become ^B and ^M, while 27, 31, the quote and 128 to 255
    // become numbers. Codes 127 and 0x20AC stay as characters, and code 0 is dropped.
    const WriteCase cases[] = {
        {codes({2}) + "12.5" + codes({13, 10}), "^B'12.5'^M^J"},
        {"ABC", "ABC"},
        {"A#B", "'A#B'"},
        {"x^y", "'x^y'"},
        {"", ""},
        {codes({27}), "#27"},
        {codes({31}) + "a", "#31'a'"},
        {"a" + codes({233}), "'a'#233"},
        {codes({233}), "#233"},
        {codes({128, 255}), "#128#255"},
        {"it's", "'it'#39's'"},
        {"'", "#39"},
        {codes({2}) + "'" + codes({3}), "^B#39^C"},
        {"a" + codes({0}) + "b" + codes({13}), "'ab'^M"},
        {codes({0}), ""},
        {"k" + codes({0x20AC}) + codes({13}), "'k" + codes({0x20AC}) + "'^M"},
        {codes({127}), codes({127})},
        {codes({127, 13}), "'" + codes({127}) + "'^M"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToCtrlStr(c.input), c.expected) << printable(c.input).toStdString();
}

TEST(StrToCtrlStr, everyControlLetterAndCodeReadsBack)
{
    // Starts at 1 because the writer drops code 0 and the reader refuses it.
    for (char16_t u = 1; u <= 255; ++u) {
        const QString one = codes({u});
        EXPECT_EQ(CtrlStrToStr(StrToCtrlStr(one)), one) << int(u);
        // Between letters the code must close and reopen the quotes, as 2 does in 'x'^B'y'; a
        // single character alone would not test that.
        const QString framed = "x" + one + "y";
        EXPECT_EQ(CtrlStrToStr(StrToCtrlStr(framed)), framed) << int(u);
    }
}

TEST(StrToCtrlStr, randomTextsRoundTrip)
{
    // The fixed seed gives the same 5000 texts on each run, so a failure can be reproduced.
    QRandomGenerator rng(20261217);
    // Mostly the characters that matter (controls, quote, #, ^, Latin-1),
    // with a share of any code unit 1..65535.
    const QString special = codes({1, 2, 13, 10, 26, 27, 31, '\'', '#', '^', '$', 127, 128, 200, 255, 256});
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int len = rng.bounded(0, 24);
        for (int i = 0; i < len; ++i) {
            const int kind = rng.bounded(3);
            if (kind == 0)
                text.append(special.at(rng.bounded(int(special.size()))));
            else if (kind == 1)
                text.append(QChar(char16_t(rng.bounded(32, 127))));
            else
                text.append(QChar(char16_t(rng.bounded(1, 65536))));
        }
        const QString written = StrToCtrlStr(text);
        ASSERT_EQ(CtrlStrToStr(written), text)
            << printable(text).toStdString() << " written as " << printable(written).toStdString();
    }
}

TEST(ComPortNoToStr, formatsTheNumberUnsigned)
{
    EXPECT_EQ(ComPortNoToStr(3), "COM3");
    EXPECT_EQ(ComPortNoToStr(0), "COM0");
    // The number is printed as unsigned 32-bit, so -1 becomes 4294967295.
    EXPECT_EQ(ComPortNoToStr(-1), "COM4294967295");
}
