/*
 * Checks how a weight is read from a raw scale packet and how packets are shown in the data log. A
 * WeightFraming says which markers enclose the field and which strings signal gross, motion and a
 * negative sign. ParseWeightPacket returns a separate reading, which ApplyWeightReading carries
 * over into a kept text and flags; ParseWeightPacketInto does both in one step and must agree with
 * that pair. Turning the display text into a number is a later step with its own rules for
 * separators.
 */
#include "scale/WeightParse.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

const QString STX(QChar(2));
const QString CR(QChar(13));
const QString LF(QChar(10));

// The framing most packets are parsed with. Equal positions of 1 and 1 leave the whole field in
// use. In the expected flags gross is 0x20, negative 0x10 and motion 0x01, so a negative gross
// weight gives 0x30.
WeightFraming tableFraming()
{
    WeightFraming f;
    f.StartString = STX;
    f.EndString = LF;
    f.StartCondition = 1;
    f.EndCondition = 1;
    f.ConditionGross = "GS";
    f.ConditionMotion = "M";
    f.ConditionNegative = "-";
    return f;
}

struct ParseCase
{
    const char *name;
    QString packet;
    bool markersFound;
    bool digitFound;
    QString displayText;
    WeightStatusFlags flags;
    // Changes the framing for one row only, and stays null where the common framing is used as it
    // is.
    std::function<void(WeightFraming &)> adjust = nullptr;
};

} // namespace

TEST(WeightParse, readsTheTableOfPackets)
{
    // In the row with positions 6 to 12, counting from 1 at the start marker, those places hold
    // 0012.50. GS lies before them, so the gross flag is not set although the packet contains it.
    // An empty gross indicator, in contrast, counts every weight as gross.
    const ParseCase cases[] = {
        {"gross with leading zeros", STX + "GS  0012.50kg" + CR + LF, true, true, "0012.50", 0x20},
        {"net in motion", STX + "NT M 12.5kg" + CR + LF, true, true, "12.5", 0x01},
        {"negative gross", STX + "GS -3.5kg" + CR + LF, true, true, "-3.5", 0x30},
        {"comma groups kept as sent", STX + "GS  1,234.5kg" + CR + LF, true, true, "1,234.5", 0x20},
        {"comma decimal kept as sent", STX + "GS 0012,50kg" + CR + LF, true, true, "0012,50", 0x20},
        {"no digit", STX + "GS kg" + CR + LF, true, false, "", 0},
        {"no start marker", "GS 12.5kg" + CR + LF, false, false, "", 0},
        {"stray end marker before the start", LF + STX + "GS 12.5" + CR + LF, true, true, "12.5", 0x20},
        {"field ends at the first end marker", "ab" + STX + "GS 12.5" + LF + "99" + LF, true, true, "12.5",
         0x20},
        {"no gross indicator counts as gross", STX + "GS 12.5" + LF, true, true, "12.5", 0x20,
         [](WeightFraming &f) { f.ConditionGross.clear(); }},
        {"net", STX + "NT 12.5" + LF, true, true, "12.5", 0},
        {"fixed positions narrow the indicator tests", STX + "GS  0012.50kg" + CR + LF, true, true, "0012.50",
         0, [](WeightFraming &f) { f.StartCondition = 6; f.EndCondition = 12; }},
        {"end position before start leaves the field whole", STX + "GS 7" + LF, true, true, "7", 0x20,
         [](WeightFraming &f) { f.StartCondition = 2; f.EndCondition = 1; }},
        {"start position beyond the field", STX + "GS 7" + LF, true, false, "", 0,
         [](WeightFraming &f) { f.StartCondition = 40; f.EndCondition = 50; }},
        {"end position beyond the field", STX + "GS 7" + LF, true, true, "7", 0,
         [](WeightFraming &f) { f.StartCondition = 4; f.EndCondition = 50; }},
        {"sign in the packet never reaches the text", STX + "GS +12" + LF, true, true, "12", 0x20,
         [](WeightFraming &f) { f.ConditionNegative.clear(); }},
        {"points kept as sent", STX + "GS 1.2.3" + LF, true, true, "1.2.3", 0x20},
        {"empty start marker never matches", STX + "GS 12" + LF, false, false, "", 0,
         [](WeightFraming &f) { f.StartString.clear(); }},
        {"empty end marker never matches", STX + "GS 12" + LF, false, false, "", 0,
         [](WeightFraming &f) { f.EndString.clear(); }},
        {"end marker inside the start marker does not count", "ST,GS 12," + LF, true, true, "12", 0x20,
         [](WeightFraming &f) { f.StartString = "ST,"; f.EndString = ","; }},
        {"indicators are case-sensitive", STX + "gs m 5" + LF, true, true, "5", 0},
    };
    for (const auto &c : cases) {
        // A new copy for each row keeps one row's adjustment out of the next.
        WeightFraming f = tableFraming();
        if (c.adjust)
            c.adjust(f);
        const WeightReading r = ParseWeightPacket(c.packet, f);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.markersFound, c.markersFound);
        EXPECT_EQ(r.digitFound, c.digitFound);
        EXPECT_EQ(r.displayText, c.displayText);
        // Without a digit the flags carry no meaning for the caller, so they are not compared in
        // those rows.
        if (c.digitFound) {
            EXPECT_EQ(r.statusFlags, c.flags);
        }

        // The in-place parse keeps the engine's values as the reading does,
        // also when the same packet comes again.
        QString expected = "old";
        // No row yields the text "old" or the flags 0x21, so a value that was kept cannot be
        // mistaken for one that was parsed.
        WeightStatusFlags expectedFlags = 0x21;
        ApplyWeightReading(r, expected, expectedFlags);
        QString kept = "old";
        WeightStatusFlags keptFlags = 0x21;
        // In the second pass the kept text already equals the packet's weight, which must change
        // neither the result nor the return value. That value reports the markers, not whether a
        // digit was found.
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(ParseWeightPacketInto(c.packet, f, kept, keptFlags), c.markersFound);
            EXPECT_EQ(kept, expected);
            EXPECT_EQ(keptFlags, expectedFlags);
        }
    }
}

TEST(WeightParse, inPlaceParseFollowsTheSignAndTheDigits)
{
    const WeightFraming f = tableFraming();
    QString display;
    WeightStatusFlags flags = 0;
    // One display string runs through all steps, so each starts from the text before it. A sign
    // appears and goes, one digit changes, the text grows, and finally a sign without digits must
    // leave an empty text and not a lone minus.
    const struct
    {
        QString packet;
        QString display;
    } steps[] = {{STX + "GS 3.5" + LF, "3.5"}, {STX + "GS -3.5" + LF, "-3.5"}, {STX + "GS 3.5" + LF, "3.5"},
                 {STX + "GS 3.6" + LF, "3.6"}, {STX + "GS 13.6" + LF, "13.6"}, {STX + "GS -" + LF, ""}};
    for (const auto &step : steps) {
        ParseWeightPacketInto(step.packet, f, display, flags);
        EXPECT_EQ(display, step.display) << step.packet.toStdString();
    }
}

TEST(WeightParse, engineKeepsItsValuesUnlessTheMarkersAreFound)
{
    const WeightFraming f = tableFraming();
    QString display = "old";
    WeightStatusFlags flags = 0x21;

    // Without the start marker nothing may be touched, even though the packet contains a readable
    // number.
    EXPECT_FALSE(ApplyWeightReading(ParseWeightPacket("GS 12.5kg" + CR + LF, f), display, flags));
    EXPECT_EQ(display, "old");
    EXPECT_EQ(flags, 0x21u);

    // Markers without a digit: the text empties, the flags stay.
    EXPECT_TRUE(ApplyWeightReading(ParseWeightPacket(STX + "GS kg" + CR + LF, f), display, flags));
    EXPECT_EQ(display, "");
    EXPECT_EQ(flags, 0x21u);

    EXPECT_TRUE(ApplyWeightReading(ParseWeightPacket(STX + "GS -3.5kg" + CR + LF, f), display, flags));
    EXPECT_EQ(display, "-3.5");
    // The flags are replaced, not merged: 0x21 combined with 0x30 would be 0x31 and keep a motion
    // that has ended.
    EXPECT_EQ(flags, 0x30u);
}

TEST(WeightParse, readingCarriesTheNumber)
{
    // Both separators occur, so the later one, the comma, is the decimal sign and the point only
    // groups digits.
    const WeightReading r = ParseWeightPacket(STX + "GS -1.234,5kg" + LF, tableFraming());
    ASSERT_TRUE(r.number().has_value());
    EXPECT_DOUBLE_EQ(*r.number(), -1234.5);
}

TEST(DisplayTextToNumber, convertsWithoutTheUsersLocale)
{
    // Under a German default a locale-aware conversion would swap the roles of point and comma, so
    // a conversion leaning on it would fail on these texts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A separator that occurs once is the decimal sign: 0012,50 is 12.5. With both kinds present
    // the last one is the decimal sign and the other groups, so 1,234,567.25 converts. A single
    // kind that repeats, as in 1.2.3 or 1,2,3, is ambiguous and gives no value.
    const struct
    {
        QString text;
        std::optional<double> value;
    } cases[] = {
        {"0012.50", 12.5},    {"0012,50", 12.5},    {"1,234.5", 1234.5},     {"1.234,5", 1234.5},
        {"1,234,567.25", 1234567.25}, {"-3.5", -3.5}, {"12", 12.0},        {".5", 0.5},
        {"5.", 5.0},          {"+7", 7.0},          {" 8 ", 8.0},            {"", std::nullopt},
        {".", std::nullopt},  {"-", std::nullopt},  {"1.2.3", std::nullopt}, {"1,2,3", std::nullopt},
        {"1.234,5.6", std::nullopt}, {"12a", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto v = DisplayTextToNumber(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value);
        }
    }
    // The default locale is process-wide and would otherwise stay German for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(DataLog, showsPacketsRawOrInCaretNotation)
{
    const QString packet = STX + "12" + CR + LF;
    EXPECT_EQ(DataLogItemText(packet, true), "^B'12'^M^J");
    EXPECT_EQ(DataLogItemText(packet, false), packet);
    // In caret notation the packet's own line end is only visible text, so the memo needs a real
    // CR LF added. The raw packet already carries its line end and is passed on unchanged.
    EXPECT_EQ(DataLogMemoText(packet, true), "^B'12'^M^J\r\n");
    EXPECT_EQ(DataLogMemoText(packet, false), packet);
}

TEST(DataLog, startsAgainWhenOneMoreLineWouldNotFit)
{
    // The next line is counted in: four lines and one more need 5 * 20 = 100, which still fits,
    // while five and one more need 120. A height of 10 cannot hold even the first line.
    EXPECT_FALSE(DataLogNeedsClear(100, 20, 4)); // fifth line fits exactly
    EXPECT_TRUE(DataLogNeedsClear(100, 20, 5));
    EXPECT_FALSE(DataLogNeedsClear(100, 20, 0));
    EXPECT_TRUE(DataLogNeedsClear(10, 20, 0));
}
