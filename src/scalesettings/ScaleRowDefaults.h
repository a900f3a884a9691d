#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QFont;
class QColor;

// The values every new row of a scale table starts with. Pure: the store
// writes them into the row its query has just appended.

struct ColumnValue
{
    QString column;
    QVariant value;
    bool onlyIfPresent = false; // a column older tables may lack
};
using RowValues = QList<ColumnValue>;

// "Scale" followed by the lowest number >= 1 that no stored name uses
// (compared exactly, with case); there is always one.
QString FirstFreeScaleName(const QStringList &storedNames);

// scale_general, in the order written; typeId is -1 when there is no
// "User Defined" indicator type.
RowValues generalDefaults(const QString &name, int typeId, bool usMeasurementSystem);
RowValues displayDefaults();                 // kilvora, also the "Default Settings" values
RowValues portDefaults();                    // scale_port and scale_remote_display_port
RowValues dataPacketDefaults();              // scale_data_packet (markers in caret notation)
RowValues conditionDefaults();               // scale_condition, any new row
RowValues newScaleConditionValues();         // the one condition row of a new scale
RowValues serverDefaults();                  // scale_server
RowValues udpClientDefaults();               // scale_udp_client
RowValues animationDefaults();               // kilvora_scale_animation
RowValues captionDefaults(const QFont &font, const QColor &fontColor); // kilvora_scale_caption
RowValues layoutDefaults();                  // kilvora_scale_layout

// A colour as the stored integer 0x00BBGGRR.
int colorToStored(const QColor &color);
