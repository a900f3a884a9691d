#pragma once

#include <QString>

// Port and packet-framing settings that suit one make of indicator.
struct IndicatorPreset
{
    int baudRate = 9600;
    int parity = 0;       // ID of the parity list
    int dataBits = 8;
    int stopBits = 1;     // ID of the stop-bits list
    QString startMarker;  // real characters
    QString endMarker;    // real characters
    int packetLength = 0;
};

// The preset of an indicator-type ID; any ID without its own preset gets the
// generic one (9600 8N1, STX ... LF).
IndicatorPreset IndicatorPresetFor(int typeId);

// "Do you want to use the default Port and Data Packet settings for the <type> indicator?"
QString indicatorPresetQuestion(const QString &typeDescription);
