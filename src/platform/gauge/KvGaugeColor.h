#pragma once

#include <QColor>
#include <QtGlobal>

namespace kv {

// A gauge colour: 0xAARRGGBB. Two values are special: 0 is fully transparent
// and kGaugeDefaultColor means "the colour of the scale's style".
using GaugeAlphaColor = quint32;
inline constexpr GaugeAlphaColor kGaugeTransparentColor = 0;
inline constexpr GaugeAlphaColor kGaugeDefaultColor = 0x00010203;

// Platform colour values as stored in the settings: 0x00BBGGRR, or a system
// colour (0xFF0000nn with nn the system colour index), or one of these two.
inline constexpr qint32 kPlatformColorNone = 0x1FFFFFFF;
inline constexpr qint32 kPlatformColorDefault = 0x20000000;

// Opaque alpha colour of a platform colour; "none" gives transparent and
// "default" gives kGaugeDefaultColor.
GaugeAlphaColor gaugeAlphaColorFromPlatform(qint32 platformColor);
// The QColor of a platform colour: "none" is transparent, "default" invalid.
QColor colorFromPlatform(qint32 platformColor);
// The QColor of an alpha colour; kGaugeDefaultColor gives `styleColor`.
QColor colorFromGaugeAlpha(GaugeAlphaColor color, const QColor &styleColor);

// How far apart two opaque colours look, from 1 (the same) to 21 (black and
// white), by their relative luminance.
double colorContrast(const QColor &a, const QColor &b);

} // namespace kv
