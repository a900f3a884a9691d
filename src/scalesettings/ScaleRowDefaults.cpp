/*
 * Supplies the starting values of new rows as lists of column and value, which the store writes in
 * the order given. Each function covers one kind of row and touches no database, so the same list
 * can serve a new row or a reset. Columns marked true as third member may be absent from older
 * tables, and the writer has to allow for that.
 */
#include "ScaleRowDefaults.h"

#include "ScaleSettingsSchema.h"

#include <QColor>
#include <QFont>
#include <QSet>

using namespace scaleschema;

QString FirstFreeScaleName(const QStringList &storedNames)
{
    const QSet<QString> taken(storedNames.cbegin(), storedNames.cend());
    // Among n+1 candidates at least one is free, so the loop always ends.
    for (qsizetype n = 1;; ++n) {
        // With "Scale1" and "Scale3" stored the result is "Scale2"; a stored "scale1" does not
        // block "Scale1".
        const QString candidate = QStringLiteral("Scale%1").arg(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

RowValues generalDefaults(const QString &name, int typeId, bool usMeasurementSystem)
{
    // The name doubles as the first description. The increment depends on the measurement system:
    // 20.0 for US, 10.0 for metric.
    return {{Name, name},
            {Type, typeId},
            {Description, name},
            {MeasurementSystem, usMeasurementSystem ? 1 : 0},
            {IncrementSize, usMeasurementSystem ? 20.0 : 10.0}};
}

RowValues displayDefaults()
{
    // Colours are stored as 0x00BBGGRR: 65280 is 0x00FF00, full green, 13056 is 0x003300, dark
    // green, 255 is pure red and 16777215 is white.
    return {{CaptionFormat, QStringLiteral("000000")},
            {BackgroundColor, 0},
            {PixelColorOn, 65280},
            {PixelColorOff, 13056},
            {PixelColorError, 255},
            {PixelColorMotion, 16777215},
            {Height, 38},
            {Width, 150},
            {ScaleType, 1, true},
            {StyleName, QStringLiteral("Classic")},
            {DisplayMode, 1},
            {BackgroundVisible, 1},
            {RotationAngle, 2, true}};
}

RowValues portDefaults()
{
    // Parity 0 and stop bits 1 are lookup-list IDs, meaning None and one stop bit.
    return {{DeviceLayer, 0, true},
            {PortName, QStringLiteral("Not connected")},
            {BaudRate, 9600},
            {Parity, 0},
            {DataBits, 8},
            {StopBits, 1},
            {TimeOut, 5000},
            {DelayAfterPortClose, 0},
            {SendRawString, 1, true}};
}

RowValues dataPacketDefaults()
{
    // Markers stay in caret notation here, two visible characters each, unlike the real characters
    // in an IndicatorPreset.
    return {{StartCondition, 1},
            {StartString, QStringLiteral("^B")},
            {EndCondition, 1},
            {EndString, QStringLiteral("^J")},
            {Length, 0}};
}

RowValues conditionDefaults()
{
    return {{Pos, 0}, {Enabled, 1}, {Severity, 0}};
}

RowValues newScaleConditionValues()
{
    // Holds only the texts that make this row the minus-sign condition; position, enabled flag and
    // severity come from conditionDefaults().
    return {{Description, QStringLiteral("Negative")},
            {Msg, QStringLiteral("Negative")},
            {ConditionStr, QStringLiteral("-")}};
}

RowValues serverDefaults()
{
    return {{Port, 0}, {UpdateInterval, 1000}};
}

RowValues udpClientDefaults()
{
    return {{IpAddress, QStringLiteral("0.0.0.0")}, {Port, 0}, {Enabled, 0}};
}

RowValues animationDefaults()
{
    return {{TransitionEffect, 1}, {TransitionEffectMode, 0}, {Interval, 700}, {Enabled, 1}};
}

RowValues captionDefaults(const QFont &font, const QColor &fontColor)
{
    // The colour passes through colorToStored() so that red and blue land in the stored byte
    // order.
    return {{PosFactorX, 0.5},
            {PosFactorY, 0.5},
            {FontColor, colorToStored(fontColor)},
            {FontName, font.family()},
            {FontSize, font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF())},
            {RotationAngle, 0.0},
            {UseOwnFont, 0},
            {Visible, 1}};
}

RowValues layoutDefaults()
{
    return {{PosFactorX, 0.5},
            {PosFactorY, 0.5},
            {PosType, 0},
            {PosX, 0},
            {PosY, 0},
            {Height, 0},
            {HeightFactor, 1.0},
            {Stretch, 0},
            {Width, 1},
            {WidthFactor, 1.0}};
}

int colorToStored(const QColor &color)
{
    // Converts first, so a colour given as HSV, for example, yields proper components. Alpha is
    // dropped. Red 255, green 128, blue 0 gives 128 * 256 + 255 = 33023.
    const QColor c = color.toRgb();
    return (c.blue() << 16) | (c.green() << 8) | c.red();
}
