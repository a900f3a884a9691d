#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace kv {

// Scale types, numbered as the stored gauge kinds number them.
enum class GaugeScaleType : int {
    Circular = 0,
    Digital = 1,
    Linear = 2,
    CircularHalf = 3,
    CircularQuarterLeft = 4,
    CircularQuarterRight = 5,
    CircularThreeFourth = 6,
    CircularWide = 7,
    Container = 8,
};

// The colour scheme of one predefined style.
struct GaugeStyleColors
{
    QString name;
    QColor bezel, bezelLight; // outer ring, with its highlight
    QColor face, faceEdge;    // dial face, centre to rim
    QColor tick, label;       // scale marks and numbers
    QColor needle, hub;
    QColor band;       // the high end of the range
    QColor bar, track; // linear scale
    QColor caption;
    QColor digitalBack, digitalFrame;
    QColor segmentOn, segmentOff;
};

// The predefined style names of a scale type, in catalogue order; empty for a
// type without styles (the container).
QStringList gaugePredefinedStyleNames(GaugeScaleType type);
// The style a scale of that type shows when its style name is unknown.
QString gaugeDefaultStyleName(GaugeScaleType type);
// The colours of `styleName` for a scale of `type`; a name that is not among
// the type's styles (case ignored) gives the type's default style.
const GaugeStyleColors &gaugeStyleColors(GaugeScaleType type, const QString &styleName);

} // namespace kv
