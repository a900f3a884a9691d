#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Status of one reading; no other bit is ever set.
using WeightStatusFlags = quint32;
inline constexpr WeightStatusFlags WeightStatusMotion = 0x01;
inline constexpr WeightStatusFlags WeightStatusNegative = 0x10;
inline constexpr WeightStatusFlags WeightStatusGross = 0x20;

// What the parse needs of a scale's settings, all in real characters.
struct WeightFraming
{
    QString StartString = QString(QChar(2));
    QString EndString = QString(QChar(10));
    qint32 StartCondition = 1; // first position of the weight inside the cut field
    qint32 EndCondition = 1;   // last position of the weight inside the cut field
    QString ConditionGross;    // empty: every reading counts as gross
    QString ConditionMotion;
    QString ConditionNegative;
};

struct WeightReading
{
    // Start marker present and the end marker found after it.
    bool markersFound = false;
    // The field held a digit; only then are displayText and statusFlags a new reading.
    bool digitFound = false;
    // Empty when the markers were found but the field held no digit.
    QString displayText;
    WeightStatusFlags statusFlags = 0;
    // displayText as a number, when it is one; worked out only when asked.
    std::optional<double> number() const;
};

// The text work of one packet: markers, weight field, status flags, display text.
WeightReading ParseWeightPacket(const QString &packet, const WeightFraming &framing);

// The same parse carried straight into the kept values, as ApplyWeightReading
// does; the kept display text is reused when the weight is unchanged.
// Returns whether the markers were found.
bool ParseWeightPacketInto(const QString &packet, const WeightFraming &framing, QString &displayText,
                           WeightStatusFlags &statusFlags);

// Carries a reading into the engine's kept values the way the parse does:
// nothing changes without markers; an empty display text without a digit.
// Returns whether the markers were found.
bool ApplyWeightReading(const WeightReading &reading, QString &displayText, WeightStatusFlags &statusFlags);

// A display text as a number, independent of the user's locale. With both
// "." and "," the later one is the decimal separator and the other groups;
// "," alone is the decimal separator. An optional sign leads.
std::optional<double> DisplayTextToNumber(const QString &displayText);

// The data log's text for one packet: caret notation or the packet as received.
// A list item never carries a line end; a memo line in caret notation gets CR LF
// (a raw packet brings its own line end).
QString DataLogItemText(const QString &packet, bool showControlCharacters);
QString DataLogMemoText(const QString &packet, bool showControlCharacters);

// The log never scrolls: it starts again empty when one more line would not fit.
bool DataLogNeedsClear(int heightPx, int lineHeightPx, int lineCount);
