// The store's pure rules: naming, condition capture, indicator presets,
// lookup rows.
#include "scalesettings/ConditionCapture.h"
#include "scalesettings/IndicatorPresets.h"
#include "scalesettings/ScaleLookupLists.h"
#include "scalesettings/ScaleRowDefaults.h"

#include <gtest/gtest.h>

namespace {
// Constructing a QChar from a number gives the control character with that code. In the caret
// notation used below, the letter's place in the alphabet is the code: ^B is 2, STX, and ^M is 13,
// CR.
const QChar STX(2), ETX(3), LF(10), CR(13);
}

TEST(ScaleNaming, firstFreeNameFollowsTheStoredNames)
{
    struct Case
    {
        QStringList stored;
        QString expected;
    };
    // Takes every name from Scale1 to Scale255, so a search that gave up at 255 would fail. The
    // longer list also takes Scale256, which moves the answer on to Scale257.
    QStringList all255;
    for (int n = 1; n <= 255; ++n)
        all255 << QStringLiteral("Scale%1").arg(n);
    QStringList all255AndScale = all255;
    all255AndScale << QStringLiteral("Scale") << QStringLiteral("Scale256");
    // The lowest gap wins, not the number after the highest: with 1, 3 and 4 stored the answer is
    // Scale2. Names are compared exactly, so "scale1", "Scale1 " with a trailing space and
    // "Scale01" all leave Scale1 free.
    const Case cases[] = {
        {{}, QStringLiteral("Scale1")},
        {{QStringLiteral("Scale1"), QStringLiteral("Scale3"), QStringLiteral("Scale4")}, QStringLiteral("Scale2")},
        {{QStringLiteral("scale1")}, QStringLiteral("Scale1")},
        {{QStringLiteral("Scale1 "), QStringLiteral("Scale01")}, QStringLiteral("Scale1")},
        {{QStringLiteral("Scale2"), QStringLiteral("Scale10")}, QStringLiteral("Scale1")},
        {all255, QStringLiteral("Scale256")},
        {all255AndScale, QStringLiteral("Scale257")},
    };
    for (const Case &c : cases) {
        // Cut to 60 characters, because the lists of 255 names would bury the failure message.
        SCOPED_TRACE(c.stored.join(QLatin1Char(',')).left(60).toStdString());
        EXPECT_EQ(FirstFreeScaleName(c.stored), c.expected);
    }
}

TEST(ConditionCapture, rowsGiveTheEightTextsByTheirRoles)
{
    struct Case
    {
        const char *what;
        QList<ConditionRow> rows;
        ConditionTexts expected;
    };
    // A default ConditionTexts has all eight texts empty, so each expected value sets just the
    // fields its rows should fill, and the comparison also catches a text that landed in the wrong
    // field.
    ConditionTexts negOnly;
    negOnly.ConditionNegative = QStringLiteral("-");
    ConditionTexts mixed;
    mixed.ConditionGross = QStringLiteral("G");
    mixed.ConditionMotion = QStringLiteral("M");
    mixed.CommandRead = QString(STX);
    mixed.CommandZero = QStringLiteral("Z") + CR;
    mixed.CommandGrossNet = QStringLiteral("X");
    mixed.CommandTare = QStringLiteral("T");
    mixed.CommandUnits = QStringLiteral("U");
    ConditionTexts enabledWins;
    enabledWins.ConditionGross = QStringLiteral("G2");
    // Each row is id, role, enabled flag and notation. Roles match in any letter case but are not
    // trimmed, so " gross" is ignored. The flags 1, "1" and 7 enable a row; 0 and a null QVariant
    // do not. Among enabled rows of one role the later wins: G2 replaces G1, and the disabled G3
    // neither replaces nor clears it.
    const Case cases[] = {
        {"no rows", {}, {}},
        {"new scale row", {{1, "Negative", 1, "-"}}, negOnly},
        {"disabled row", {{1, "Negative", 0, "-"}}, {}},
        {"empty enabled flag", {{1, "Negative", QVariant(), "-"}}, {}},
        {"mixed case spellings",
         {{1, "GROSS", 1, "G"}, {2, "Motion", 1, "'M'"}, {3, "CmdRead", 1, "^B"}, {4, "cmdZERO", "1", "Z^M"},
          {5, "CmdGrossNet", 1, "X"}, {6, "cmdtare", 1, "T"}, {7, "CmdUnits", 7, "U"}},
         mixed},
        {"unknown roles ignored", {{1, "Overrange", 1, "O"}, {2, "Units", 1, "K"}, {3, " gross", 1, "x"}}, {}},
        {"enabled wins over a later disabled row",
         {{1, "Gross", 1, "G1"}, {2, "gross", 1, "G2"}, {3, "Gross", 0, "G3"}},
         enabledWins},
        {"enabled wins over an earlier disabled row", {{1, "Gross", 0, "G1"}, {2, "Gross", 1, "G2"}}, enabledWins},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ConditionCaptureResult r = captureConditions(c.rows);
        EXPECT_EQ(r.texts, c.expected);
        EXPECT_TRUE(r.problems.isEmpty());
    }
}

TEST(ConditionCapture, malformedNotationGivesAnEmptyTextAndIsRecordedNotThrown)
{
    // Row 2 fails because a caret needs a letter after it. Row 3 is just as malformed, but being
    // disabled it must not add a second problem.
    const QList<ConditionRow> rows = {
        {1, "CmdRead", 1, "^B"},
        {2, "CmdTare", 1, "^1"},
        {3, "Gross", 0, "'unclosed"}, // disabled: never converted
        {4, "Motion", 1, "M"},
    };
    // Declared outside the macro, because ASSERT_NO_THROW runs its statement in a block of its own
    // and r is needed afterwards.
    ConditionCaptureResult r;
    ASSERT_NO_THROW(r = captureConditions(rows));
    EXPECT_EQ(r.texts.CommandRead, QString(STX));
    EXPECT_EQ(r.texts.CommandTare, QString());
    EXPECT_EQ(r.texts.ConditionMotion, QStringLiteral("M"));
    // An ASSERT, so that problems[0] is not read from an empty list.
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_EQ(r.problems[0].rowId, 2);
    EXPECT_EQ(r.problems[0].conditionStr, QStringLiteral("^1"));
    EXPECT_EQ(r.problems[0].message, QStringLiteral("Alpha character excepted after ^"));
}

TEST(IndicatorPresets, everyTypeIdGetsItsPortAndFramingSettings)
{
    struct Case
    {
        int id;
        int baud, parity, dataBits, stopBits;
        QString start, end;
    };
    const QString stxLf[2] = {QString(STX), QString(LF)};
    // Ids 0 to 15 are the ones the indicator type list offers. The last two rows, -1 and 99, lie
    // outside it and must still give usable settings: 9600, 0, 8, 1 with STX and LF. Id 9 ends
    // with several characters, two spaces, two zeros and CR, so a marker cannot be held as one
    // character.
    const QList<Case> cases = {
        {0, 2400, 1, 7, 1, stxLf[0], stxLf[1]},
        {1, 9600, 2, 7, 2, stxLf[0], stxLf[1]},
        {2, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {3, 1200, 4, 7, 2, QString(CR), QString(ETX)},
        {4, 9600, 2, 7, 1, stxLf[0], stxLf[1]},
        {5, 2400, 0, 7, 2, stxLf[0], stxLf[1]},
        {6, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {7, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {8, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {9, 9600, 1, 7, 1, stxLf[0], QStringLiteral("  00") + CR},
        {10, 9600, 0, 8, 1, QStringLiteral("G"), stxLf[1]},
        {11, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {12, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {13, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {14, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {15, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {-1, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
        {99, 9600, 0, 8, 1, stxLf[0], stxLf[1]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const IndicatorPreset p = IndicatorPresetFor(c.id);
        EXPECT_EQ(p.baudRate, c.baud);
        EXPECT_EQ(p.parity, c.parity);
        EXPECT_EQ(p.dataBits, c.dataBits);
        EXPECT_EQ(p.stopBits, c.stopBits);
        EXPECT_EQ(p.startMarker, c.start);
        EXPECT_EQ(p.endMarker, c.end);
        EXPECT_EQ(p.packetLength, 0);
    }
}

TEST(LookupLists, indicatorTypesEndAtTheEmptyNameAndDeviceLayersFollowTheSchema)
{
    const QList<LookupListSpec> full = fixedLookupLists(true);
    // Stops the test here if the count is wrong, since the next line reads by position.
    ASSERT_EQ(full.size(), 14);
    const LookupListSpec &types = full[1];
    EXPECT_EQ(types.memTable, QStringLiteral("FDMemTableScaleType"));
    ASSERT_EQ(types.rows.size(), 16);
    EXPECT_EQ(types.rows.first().id, 0);
    EXPECT_EQ(types.rows.last().id, 15);
    EXPECT_EQ(types.rows[13].description, QStringLiteral("Western (DF2500 Mode 6)"));
    // The table has an entry after the last real type, with ID -1. The list must stop before it,
    // which is why there are 16 rows with ids 0 to 15.
    EXPECT_EQ(ScaleTypeTable[16].ID, -1);

    // Returns the row count of the device layer list, or -1 when there is no such list, which
    // matches neither expected count. The cast is needed because both returns of the lambda must
    // have the same type as size().
    const auto deviceLayers = [](const QList<LookupListSpec> &lists) {
        for (const LookupListSpec &l : lists)
            if (l.memTable == QLatin1String("FDMemTableDeviceLayer"))
                return l.rows.size();
        return qsizetype(-1);
    };
    EXPECT_EQ(deviceLayers(full), 3);
    EXPECT_EQ(deviceLayers(fixedLookupLists(false)), 1);

    for (const LookupListSpec &l : full) {
        SCOPED_TRACE(l.memTable.toStdString());
        if (l.memTable == QLatin1String("FDMemTablePortBaudRate")) {
            ASSERT_EQ(l.rows.size(), 14);
            // The id of a baud rate row is the rate itself, not a position: a row with id 9600
            // must read "9600".
            for (const LookupRow &r : l.rows)
                EXPECT_EQ(QString::number(r.id), r.description);
        }
        EXPECT_EQ(l.textId, l.memTable == QLatin1String("FDMemTableMeasurementSystem"));
    }
}
