#pragma once

#include "KvGaugeStyle.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace kv {

class GaugeControl;
class GaugeScale;

// A text drawn over a scale. Its centre sits at a fraction of the scale's
// width and height; its font keeps its own point size at any gauge size,
// unless the scale draws it smaller to fit where there is no room for it.
class GaugeScaleCaption
{
public:
    explicit GaugeScaleCaption(GaugeScale *scale);
    virtual ~GaugeScaleCaption();
    GaugeScaleCaption(const GaugeScaleCaption &) = delete;
    GaugeScaleCaption &operator=(const GaugeScaleCaption &) = delete;

    GaugeScale *scale() const { return m_scale; }

    QString text() const { return m_text; }
    void setText(const QString &text);
    float centerPositionFactorX() const { return m_factorX; }
    void setCenterPositionFactorX(float factor);
    float centerPositionFactorY() const { return m_factorY; }
    void setCenterPositionFactorY(float factor);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    // Used when useOwnFont() holds; otherwise the style's caption colour.
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);
    bool useOwnFont() const { return m_useOwnFont; }
    void setUseOwnFont(bool own);
    // Degrees, counter-clockwise.
    float rotationAngle() const { return m_rotation; }
    void setRotationAngle(float degrees);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    void paint(QPainter &painter, const QRectF &scaleBounds, const QColor &styleColor) const;
    // The box the text takes over a scale drawn in `scaleBounds` (control
    // coordinates): at its place, or where the scale moved it to stay clear
    // of what must be seen.
    QRectF textRect(const QRectF &scaleBounds) const;

private:
    struct Placement
    {
        QPointF centre; // of the text, after any move
        QRectF text;    // around the centre, before the rotation
        QRectF covers;  // what the text takes in control coordinates
        double scale = 1; // of the text, where it is drawn smaller to fit
    };
    Placement place(const QRectF &scaleBounds, const QPaintDevice *device) const;
    void changed();

    GaugeScale *m_scale;
    QString m_text;
    float m_factorX = 0.5f;
    float m_factorY = 0.5f;
    QFont m_font;
    QColor m_fontColor = Qt::black;
    bool m_useOwnFont = false;
    float m_rotation = 0.0f;
    bool m_visible = true;
    // The text's measure, taken at the first paint after the text or font changed.
    mutable QSizeF m_textSize;
    mutable qreal m_textDpi = 0;
};

// The caption of a dial or linear scale.
class GaugeQuantitativeScaleCaption : public GaugeScaleCaption
{
public:
    using GaugeScaleCaption::GaugeScaleCaption;
};

// The captions of one scale, owned by it, in the order they were added.
class GaugeCaptionCollection
{
public:
    explicit GaugeCaptionCollection(GaugeScale *scale) : m_scale(scale) {}

    GaugeScaleCaption *add();
    int count() const { return int(m_items.size()); }
    GaugeScaleCaption *item(int index) const;
    GaugeScaleCaption *first() const { return item(0); }
    void clear();

private:
    GaugeScale *m_scale;
    std::vector<std::unique_ptr<GaugeScaleCaption>> m_items;
};

// Where a scale sits inside its control.
class GaugeLayoutOptions
{
public:
    enum class PositionType { Factor = 0, Pixels = 1 };

    explicit GaugeLayoutOptions(GaugeScale *scale) : m_scale(scale) {}
    virtual ~GaugeLayoutOptions() = default;
    GaugeLayoutOptions(const GaugeLayoutOptions &) = delete;
    GaugeLayoutOptions &operator=(const GaugeLayoutOptions &) = delete;

    float centerPositionFactorX() const { return m_factorX; }
    void setCenterPositionFactorX(float factor);
    float centerPositionFactorY() const { return m_factorY; }
    void setCenterPositionFactorY(float factor);
    PositionType centerPositionType() const { return m_type; }
    void setCenterPositionType(PositionType type);
    int centerPositionX() const { return m_x; }
    void setCenterPositionX(int x);
    int centerPositionY() const { return m_y; }
    void setCenterPositionY(int y);

    // The centre of the scale inside `area`.
    QPointF center(const QRectF &area) const;

protected:
    void changed();

private:
    GaugeScale *m_scale;
    float m_factorX = 0.5f;
    float m_factorY = 0.5f;
    PositionType m_type = PositionType::Factor;
    int m_x = 0;
    int m_y = 0;
};

// Layout of a digital or linear scale: a box, kept at the scale's own
// proportions unless stretched.
class GaugeRectangularLayoutOptions : public GaugeLayoutOptions
{
public:
    using GaugeLayoutOptions::GaugeLayoutOptions;

    float widthFactor() const { return m_widthFactor; }
    void setWidthFactor(float factor);
    float heightFactor() const { return m_heightFactor; }
    void setHeightFactor(float factor);
    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);

private:
    float m_widthFactor = 1.0f;
    float m_heightFactor = 1.0f;
    bool m_stretch = false;
};

// Layout of a dial: always at its own proportions.
class GaugeArcLayoutOptions : public GaugeLayoutOptions
{
public:
    using GaugeLayoutOptions::GaugeLayoutOptions;

    float radiusFactor() const { return m_radiusFactor; }
    void setRadiusFactor(float factor);

private:
    float m_radiusFactor = 1.0f;
};

// One scale of a gauge control; owned by the control.
class GaugeScale
{
public:
    explicit GaugeScale(GaugeControl *control);
    virtual ~GaugeScale();
    GaugeScale(const GaugeScale &) = delete;
    GaugeScale &operator=(const GaugeScale &) = delete;

    virtual GaugeScaleType scaleType() const = 0;
    GaugeControl *control() const { return m_control; }

    QString styleName() const { return m_styleName; }
    void setStyleName(const QString &name);
    // The colours in use: those of the style name, or of the type's default
    // style when the name is not one of the type's styles.
    const GaugeStyleColors &style() const;
    bool showBackground() const { return m_showBackground; }
    void setShowBackground(bool show);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    // What a caption's text lies on: its colour decides the text's colour
    // when the caption's own would not read there.
    struct CaptionGround
    {
        QColor color;       // invalid: not known (what lies beneath the control)
        QColor to;          // a ground shading from `color` to this one; invalid: plain
        bool plate = false; // a plate of `color` is drawn under the text
    };
    virtual CaptionGround captionGround() const { return {}; }
    // Where a caption whose text would take `text` (control coordinates) over
    // the scale drawn in `box` is drawn instead; where it was placed unless
    // that hides what the scale shows. A smaller box than `text` draws the
    // text smaller, to fit.
    virtual QRectF captionTextRect(const QRectF &box, const QRectF &text) const
    {
        Q_UNUSED(box);
        return text;
    }
    // The plate under a caption's text, grown over what would peek out around it.
    virtual QRectF captionPlateRect(const QRectF &box, const QRectF &plate) const
    {
        Q_UNUSED(box);
        return plate;
    }

    GaugeCaptionCollection &captions() { return m_captions; }
    const GaugeCaptionCollection &captions() const { return m_captions; }
    virtual GaugeLayoutOptions &layout() = 0;
    // Null for a dial, whose layout is an arc layout.
    virtual GaugeRectangularLayoutOptions *rectangularLayout() { return nullptr; }

    // The box the scale takes in a control area of that size.
    QRectF bounds(const QRectF &area);
    // `exposed` is what needs paint (the painter clips to it); empty: all.
    void paint(QPainter &painter, const QRectF &area, const QRegion &exposed = QRegion());

    // A rectangle of a control area of that size (control coordinates) that
    // the scale covers with opaque pixels at that pixel ratio, whatever value
    // it shows; empty when there is none.
    virtual QRect opaqueArea(const QRectF &area, qreal dpr)
    {
        Q_UNUSED(area);
        Q_UNUSED(dpr);
        return {};
    }
    // Called by the scale's parts when their look changed.
    void changed();

protected:
    // The scale's drawing size in its own logical units (its proportions).
    virtual QSizeF designSize() const = 0;
    virtual bool stretched() { return false; }
    virtual float sizeFactor() { return 1.0f; }
    // Draws the scale into `box` (device coordinates, whole pixels); what
    // lies wholly outside a non-empty `exposed` may be left out.
    virtual void paintScale(QPainter &painter, const QRectF &box, const QRegion &exposed) = 0;
    // The look outside the value changed: drop what is cached.
    virtual void invalidateCache() {}
    // A change of the static look (style, background, range, ...).
    void lookChanged();
    // A change that shows only inside `area` (control coordinates).
    void areaChanged(const QRect &area);
    // The scale's box in its control now; empty when it shows nothing or
    // when the control has no use for changed areas now.
    QRectF boxInControl();

private:
    GaugeControl *m_control;
    QString m_styleName;
    // The colours of the style name, looked up at the first paint after it changed.
    mutable const GaugeStyleColors *m_style = nullptr;
    bool m_showBackground = true;
    bool m_visible = true;
    GaugeCaptionCollection m_captions;
};

} // namespace kv
