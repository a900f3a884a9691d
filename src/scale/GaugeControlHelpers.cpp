/*
 * Builds gauge scales on a gauge control from a stored kind number and dresses them with a
 * caption, style names and values. The kind is first turned into a scale type, which decides the
 * class of scale that is added; the caption helper later asks the finished scale for its type to
 * find the caption's place. Additions run inside a begin/end update of the control. The helpers
 * keep no state of their own, and those that take a pointer accept null.
 */
#include "GaugeControlHelpers.h"

#include <cmath>
#include <optional>

namespace {

// The number is cast straight to the enum, so the enum values have to match the stored kinds: 3
// becomes CircularHalf, while 1, 8 and 200 all end as Digital.
kv::GaugeScaleType scaleTypeOfKind(GaugeScaleKind kind)
{
    // The container type (8) and every unknown kind show as a digital scale.
    return kind <= 7 && kind != 1 ? kv::GaugeScaleType(kind) : kv::GaugeScaleType::Digital;
}

struct CaptionPlace
{
    // Empty means the caption keeps the X factor it already has; only the half and quarter dials
    // set one.
    std::optional<float> x;
    float y;
};

std::optional<CaptionPlace> captionPlace(kv::GaugeScaleType type)
{
    using T = kv::GaugeScaleType;
    switch (type) {
    case T::Circular:
        return CaptionPlace{std::nullopt, 0.75f};
    case T::Linear:
        return CaptionPlace{std::nullopt, 0.6f};
    case T::CircularHalf:
        return CaptionPlace{0.1f, 0.1f};
    case T::CircularQuarterLeft:
        return CaptionPlace{0.0f, 0.2f};
    case T::CircularQuarterRight:
        return CaptionPlace{1.0f, 0.2f};
    case T::CircularThreeFourth:
        return CaptionPlace{std::nullopt, 0.75f};
    case T::CircularWide:
        return CaptionPlace{std::nullopt, 0.7f};
    case T::Digital:
    case T::Container:
        break;
    }
    // A digital or container scale has no caption place, which AddGaugeScaleCaption passes on as a
    // null result.
    return std::nullopt;
}

// RAII begin/end update, so the update is ended on every path.
class UpdateScope
{
public:
    // A null control is tolerated because a scale's control() is passed in unchecked.
    explicit UpdateScope(kv::GaugeControl *control) : m_control(control)
    {
        if (m_control)
            m_control->beginUpdate();
    }
    ~UpdateScope()
    {
        if (m_control)
            m_control->endUpdate();
    }
    // A copy would end the same update a second time in its destructor.
    UpdateScope(const UpdateScope &) = delete;
    UpdateScope &operator=(const UpdateScope &) = delete;

private:
    kv::GaugeControl *m_control;
};

} // namespace

kv::GaugeScale *AddGaugeScale(GaugeScaleKind kind, kv::GaugeControl *control)
{
    if (!control)
        return nullptr;
    UpdateScope update(control);
    using T = kv::GaugeScaleType;
    switch (scaleTypeOfKind(kind)) {
    case T::Circular:
        return control->addScale<kv::GaugeCircularScale>();
    case T::Linear:
        return control->addScale<kv::GaugeLinearScale>();
    case T::CircularHalf:
        return control->addScale<kv::GaugeCircularHalfScale>();
    case T::CircularQuarterLeft:
        return control->addScale<kv::GaugeCircularQuarterLeftScale>();
    case T::CircularQuarterRight:
        return control->addScale<kv::GaugeCircularQuarterRightScale>();
    case T::CircularThreeFourth:
        return control->addScale<kv::GaugeCircularThreeFourthScale>();
    case T::CircularWide:
        return control->addScale<kv::GaugeCircularWideScale>();
    case T::Digital:
    case T::Container:
        break;
    }
    // Digital leaves the switch and lands here, so there is a scale to return for any kind number.
    return control->addScale<kv::GaugeDigitalScale>();
}

kv::GaugeScaleCaption *AddGaugeScaleCaption(kv::GaugeScale *scale)
{
    if (!scale)
        return nullptr;
    UpdateScope update(scale->control());
    // Looked up before anything is added, so a scale without a caption place is left unchanged.
    const auto place = captionPlace(scale->scaleType());
    if (!place)
        return nullptr;
    scale->captions().add();
    kv::GaugeScaleCaption *caption = scale->captions().first();
    if (place->x)
        caption->setCenterPositionFactorX(*place->x);
    caption->setCenterPositionFactorY(place->y);
    QFont font = caption->font();
    // A QFont holds its size in points or in pixels and gives -1 for the other, so the unit in use
    // is the one enlarged: 10 points become 12.5, cut to 12.
    if (font.pointSize() > 0)
        font.setPointSize(int(std::trunc(font.pointSize() * 1.25)));
    else if (font.pixelSize() > 0)
        font.setPixelSize(int(std::trunc(font.pixelSize() * 1.25)));
    caption->setFont(font);
    return caption;
}

void GetGaugeStyleNames(GaugeScaleKind kind, QStringList &list)
{
    const QStringList names = kv::gaugePredefinedStyleNames(kv::GaugeScaleType(kind));
    list.clear();
    for (const QString &name : names)
        list.append(name);
}

void SetGaugeScaleValue(kv::GaugeQuantitativeScale *scale, float value)
{
    if (scale)
        scale->setValue(value);
}

kv::GaugeCaptionCollection *GetGaugeScaleCaptions(kv::GaugeScale *scale)
{
    // The collection stays part of the scale; the pointer must not be deleted or used after the
    // scale is gone.
    return scale ? &scale->captions() : nullptr;
}

kv::GaugeRectangularLayoutOptions *GetGaugeScaleRectangularLayout(kv::GaugeScale *scale)
{
    return scale ? scale->rectangularLayout() : nullptr;
}
