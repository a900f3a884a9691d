#pragma once

#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include <QStringList>

#include <cstdint>

// The stored gauge kind of a scale (column scale_type): 0 circular,
// 1 digital, 2 linear, 3 circular 1/2, 4 circular 1/4 left, 5 circular 1/4
// right, 6 circular 3/4, 7 circular wide; any other value builds a digital
// scale.
using GaugeScaleKind = std::uint8_t;

// Adds a scale of the kind to the control, inside one update of it. Null
// control: nothing is added and the result is null.
kv::GaugeScale *AddGaugeScale(GaugeScaleKind kind, kv::GaugeControl *control);

// Adds the weight caption to a dial or linear scale, placed for its kind and
// with its font enlarged by a quarter (whole points, rounded down); returns
// the scale's first caption. A digital or null scale gets none: null.
kv::GaugeScaleCaption *AddGaugeScaleCaption(kv::GaugeScale *scale);

// Replaces the list's contents with the style names of the kind.
void GetGaugeStyleNames(GaugeScaleKind kind, QStringList &list);

void SetGaugeScaleValue(kv::GaugeQuantitativeScale *scale, float value);

// The scale's captions; null for a null scale.
kv::GaugeCaptionCollection *GetGaugeScaleCaptions(kv::GaugeScale *scale);

// The layout options of a linear or digital scale; null for a dial (whose
// layout is an arc layout) and for a null scale.
kv::GaugeRectangularLayoutOptions *GetGaugeScaleRectangularLayout(kv::GaugeScale *scale);
