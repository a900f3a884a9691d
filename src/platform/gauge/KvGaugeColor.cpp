#include "KvGaugeColor.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPalette>

namespace kv {

namespace {

// System colour indexes of the platform the settings come from, mapped onto
// the nearest palette role; unknown indexes fall back to the window text.
QColor systemColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 1:  // desktop
    case 2:  // active caption
    case 13: // highlight
        return pal.color(QPalette::Highlight);
    case 14: // highlight text
        return pal.color(QPalette::HighlightedText);
    case 4: // menu
    case 5: // window
        return pal.color(QPalette::Base);
    case 7: // menu text
    case 8: // window text
        return pal.color(QPalette::Text);
    case 15: // button face
        return pal.color(QPalette::Button);
    case 16: // button shadow
        return pal.color(QPalette::Dark);
    case 17: // grey text
        return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return pal.color(QPalette::ButtonText);
    case 20: // button highlight
        return pal.color(QPalette::Light);
    case 23: // info text
        return pal.color(QPalette::ToolTipText);
    case 24: // info background
        return pal.color(QPalette::ToolTipBase);
    default:
        return pal.color(QPalette::WindowText);
    }
}

} // namespace

QColor colorFromPlatform(qint32 platformColor)
{
    if (platformColor == kPlatformColorNone)
        return QColor(Qt::transparent);
    if (platformColor == kPlatformColorDefault)
        return QColor();
    const quint32 v = static_cast<quint32>(platformColor);
    if ((v & 0xFF000000u) == 0xFF000000u)
        return systemColor(int(v & 0xFFu));
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

GaugeAlphaColor gaugeAlphaColorFromPlatform(qint32 platformColor)
{
    if (platformColor == kPlatformColorNone)
        return kGaugeTransparentColor;
    if (platformColor == kPlatformColorDefault)
        return kGaugeDefaultColor;
    return GaugeAlphaColor(colorFromPlatform(platformColor).rgb()) | 0xFF000000u;
}

QColor colorFromGaugeAlpha(GaugeAlphaColor color, const QColor &styleColor)
{
    if (color == kGaugeDefaultColor)
        return styleColor;
    return QColor::fromRgba(color);
}

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double colorContrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kv
