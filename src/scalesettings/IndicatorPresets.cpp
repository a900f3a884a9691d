/*
 * Maps an indicator type's ID to the serial and framing settings that suit it, and words the
 * question that offers them. Nothing here writes a row; the caller gets plain values. Markers are
 * written in caret notation and turned into real characters as each preset is built.
 */
#include "IndicatorPresets.h"

#include "core/Packethelpers.h"

namespace {

// parity and stopBits are lookup-list IDs, so parity 4 is Space, while baud and dataBits are the
// numbers themselves.
IndicatorPreset preset(int baud, int parity, int dataBits, int stopBits, const char *start, const char *end)
{
    IndicatorPreset p;
    p.baudRate = baud;
    p.parity = parity;
    p.dataBits = dataBits;
    p.stopBits = stopBits;
    p.startMarker = CtrlStrToStr(QString::fromLatin1(start));
    p.endMarker = CtrlStrToStr(QString::fromLatin1(end));
    p.packetLength = 0;
    return p;
}

} // namespace

IndicatorPreset IndicatorPresetFor(int typeId)
{
    switch (typeId) {
    case 0: return preset(2400, 1, 7, 1, "^B", "^J");  // AD-432x
    case 1: return preset(9600, 2, 7, 2, "^B", "^J");  // Analogic
    case 2: return preset(9600, 0, 8, 1, "^B", "^J");  // Astec
    case 3: return preset(1200, 4, 7, 2, "^M", "^C");  // Cardinal
    case 4: return preset(9600, 2, 7, 1, "^B", "^J");  // Condec
    case 5: return preset(2400, 0, 7, 2, "^B", "^J");  // Tarvex
    case 9: {                                          // Mettler-Toledo
        IndicatorPreset p = preset(9600, 1, 7, 1, "^B", "^M");
        // Replaces the marker set above: the packet ends with two spaces, two zeros and then ^M.
        p.endMarker = QStringLiteral("  00") + CtrlStrToStr(QStringLiteral("^M"));
        return p;
    }
    case 10: return preset(9600, 0, 8, 1, "G", "^J"); // Weigh-tronix
    default: return preset(9600, 0, 8, 1, "^B", "^J");
    }
}

QString indicatorPresetQuestion(const QString &typeDescription)
{
    return QStringLiteral("Do you want to use the default Port and Data Packet settings for the ") + typeDescription
        + QStringLiteral(" indicator?");
}
