/*
 * Works out where a scale sits in its control, has the subclass draw into that box, and then draws
 * the captions over it. Setters store a value only when it really changes, and the news travels
 * from caption or layout options to the scale and on to the control. A change of static look goes
 * through lookChanged(), which drops cached drawing first; a plain changed() leaves the cache
 * alone. Text measures and style colours are filled in lazily, so the setters that affect them
 * only reset a marker.
 */
#include "KvGaugeScale.h"

#include "KvGaugeColor.h"
#include "KvGaugeControl.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Setters ignore non-finite numbers: a NaN would poison every later layout.
template <typename T> bool assignFloat(T &member, T value)
{
    // False means nothing was stored, so callers notify only for a real change.
    if (!std::isfinite(value) || member == value)
        return false;
    member = value;
    return true;
}

template <typename T> bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

// ---- GaugeScaleCaption ------------------------------------------------------

GaugeScaleCaption::GaugeScaleCaption(GaugeScale *scale) : m_scale(scale)
{
    // Without a scale or control the caption starts with a default-constructed font.
    if (scale && scale->control())
        m_font = scale->control()->font();
}

GaugeScaleCaption::~GaugeScaleCaption() = default;

void GaugeScaleCaption::changed()
{
    if (m_scale)
        m_scale->changed();
}

void GaugeScaleCaption::setText(const QString &text)
{
    if (assign(m_text, text)) {
        // Zero forces a new measure: place() compares it with the device's DPI, or with -1 when
        // there is no device.
        m_textDpi = 0;
        changed();
    }
}

void GaugeScaleCaption::setCenterPositionFactorX(float factor)
{
    if (assignFloat(m_factorX, factor))
        changed();
}

void GaugeScaleCaption::setCenterPositionFactorY(float factor)
{
    if (assignFloat(m_factorY, factor))
        changed();
}

void GaugeScaleCaption::setFont(const QFont &font)
{
    if (assign(m_font, font)) {
        m_textDpi = 0;
        changed();
    }
}

void GaugeScaleCaption::setFontColor(const QColor &color)
{
    if (assign(m_fontColor, color))
        changed();
}

void GaugeScaleCaption::setUseOwnFont(bool own)
{
    // The flag decides the colour alone. paint() uses m_font either way, so the measured size
    // stays valid.
    if (assign(m_useOwnFont, own))
        changed();
}

void GaugeScaleCaption::setRotationAngle(float degrees)
{
    if (assignFloat(m_rotation, degrees))
        changed();
}

void GaugeScaleCaption::setVisible(bool visible)
{
    if (assign(m_visible, visible))
        changed();
}

GaugeScaleCaption::Placement GaugeScaleCaption::place(const QRectF &scaleBounds, const QPaintDevice *device) const
{
    const qreal dpi = device ? device->logicalDpiY() : -1;
    // The measure is kept for one DPI at a time, so alternating between textRect(), which has no
    // device, and paint() measures again.
    if (m_textDpi != dpi) {
        const QFontMetricsF fm = device ? QFontMetricsF(m_font, device) : QFontMetricsF(m_font);
        // The height is the font's line height, not that of the ink, so captions in one font are
        // equally tall whatever their letters.
        m_textSize = QSizeF(fm.boundingRect(m_text).width(), fm.height());
        m_textDpi = dpi;
    }
    Placement p;
    p.centre = QPointF(scaleBounds.left() + double(m_factorX) * scaleBounds.width(),
                       scaleBounds.top() + double(m_factorY) * scaleBounds.height());
    // The box is centred on the origin so that the text can turn about its own middle. Text of 40
    // by 12 gives (-22, -6) with size 44 by 12, two units being spare on each side.
    p.text = QRectF(-m_textSize.width() / 2 - 2, -m_textSize.height() / 2, m_textSize.width() + 4,
                    m_textSize.height());
    QTransform turn;
    // Calls on a transform apply to points in reverse: the text is rotated first and then moved.
    // The minus sign is needed because positive angles turn clockwise where y points down.
    turn.translate(p.centre.x(), p.centre.y());
    turn.rotate(-double(m_rotation));
    // This is the upright box around the turned text: 44 by 12 at 90 degrees covers 12 by 44.
    p.covers = turn.mapRect(p.text);
    if (m_scale) {
        const QRectF moved = m_scale->captionTextRect(scaleBounds, p.covers);
        // The text is only ever shrunk. A returned width of 33 for one of 44 gives a scale of
        // 0.75; an equal or wider box leaves it at 1.
        if (p.covers.width() > 0 && moved.width() < p.covers.width())
            p.scale = moved.width() / p.covers.width();
        p.centre += moved.center() - p.covers.center();
        // Overwritten last, because the scale and the shift above are both worked out from the
        // unmoved box.
        p.covers = moved;
    }
    return p;
}

QRectF GaugeScaleCaption::textRect(const QRectF &scaleBounds) const
{
    if (!m_visible || m_text.isEmpty())
        return {};
    return place(scaleBounds, nullptr).covers;
}

void GaugeScaleCaption::paint(QPainter &painter, const QRectF &scaleBounds, const QColor &styleColor) const
{
    if (!m_visible || m_text.isEmpty())
        return;
    const Placement p = place(scaleBounds, painter.device());
    const GaugeScale::CaptionGround ground = m_scale ? m_scale->captionGround() : GaugeScale::CaptionGround();
    QColor ink = m_useOwnFont && m_fontColor.isValid() ? m_fontColor : styleColor;
    // A colour chosen for the window may vanish on the scale's face: then the
    // style's caption colour, or black or white, whichever reads best there.
    const auto readable = [&ground](const QColor &c) {
        const double at = colorContrast(c, ground.color);
        return ground.to.isValid() && !ground.plate ? std::min(at, colorContrast(c, ground.to)) : at;
    };
    // An unknown ground skips this test. On a known one, even the caption's own colour is dropped
    // when its contrast is below 3.
    if (ground.color.isValid() && readable(ink) < 3.0) {
        ink = styleColor;
        // Each candidate must beat the current ink by more than 1, so near ties keep the style's
        // colour. With the style at 4, black at 4.8 is passed over; black at 5.5 is taken, and
        // white then needs more than 6.5.
        for (const QColor &other : {QColor(Qt::black), QColor(Qt::white)})
            if (readable(other) > readable(ink) + 1.0)
                ink = other;
    }
    painter.save();
    // A plate implies a scale, since the default ground has none, so m_scale needs no test here.
    // The plate is in control coordinates and must be drawn before the painter is moved to the
    // text.
    if (ground.plate && ground.color.isValid()) {
        // The needle's hub and the marks stay behind the text, not over it.
        const QRectF plate = m_scale->captionPlateRect(scaleBounds, p.covers.adjusted(-3, -1, 3, 1));
        QColor rim = ink;
        rim.setAlphaF(0.35);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(rim, 1));
        painter.setBrush(ground.color);
        // The half-unit inset keeps the one-unit rim inside the plate's edges.
        painter.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    painter.translate(p.centre);
    if (p.scale != 1)
        painter.scale(p.scale, p.scale);
    if (m_rotation != 0.0f)
        painter.rotate(-double(m_rotation));
    painter.setFont(m_font);
    painter.setPen(ink);
    painter.drawText(p.text, Qt::AlignCenter | Qt::TextDontClip, m_text);
    painter.restore();
}

// ---- GaugeCaptionCollection -------------------------------------------------

GaugeScaleCaption *GaugeCaptionCollection::add()
{
    std::unique_ptr<GaugeScaleCaption> caption;
    // scaleType() is pure virtual in GaugeScale, so captions can't be added from that class's
    // constructor.
    if (m_scale && m_scale->scaleType() != GaugeScaleType::Digital)
        caption = std::make_unique<GaugeQuantitativeScaleCaption>(m_scale);
    else
        caption = std::make_unique<GaugeScaleCaption>(m_scale);
    m_items.push_back(std::move(caption));
    if (m_scale)
        m_scale->changed();
    // The collection keeps ownership. The pointer survives later additions, because only the
    // unique_ptrs move when the vector grows, but not clear().
    return m_items.back().get();
}

GaugeScaleCaption *GaugeCaptionCollection::item(int index) const
{
    // A bad index gives null, so first() on an empty collection does too.
    if (index < 0 || index >= count())
        return nullptr;
    return m_items[size_t(index)].get();
}

void GaugeCaptionCollection::clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    if (m_scale)
        m_scale->changed();
}

// ---- Layout options ---------------------------------------------------------

void GaugeLayoutOptions::changed()
{
    if (m_scale)
        m_scale->changed();
}

void GaugeLayoutOptions::setCenterPositionFactorX(float factor)
{
    if (assignFloat(m_factorX, factor))
        changed();
}

void GaugeLayoutOptions::setCenterPositionFactorY(float factor)
{
    if (assignFloat(m_factorY, factor))
        changed();
}

void GaugeLayoutOptions::setCenterPositionType(PositionType type)
{
    // Factors and pixels are stored separately, so switching the type back restores the earlier
    // position.
    if (assign(m_type, type))
        changed();
}

void GaugeLayoutOptions::setCenterPositionX(int x)
{
    if (assign(m_x, x))
        changed();
}

void GaugeLayoutOptions::setCenterPositionY(int y)
{
    if (assign(m_y, y))
        changed();
}

QPointF GaugeLayoutOptions::center(const QRectF &area) const
{
    // Pixel offsets count from the area's top left corner: x = 30 in an area starting at 10 puts
    // the centre at 40. The factors are then ignored.
    if (m_type == PositionType::Pixels)
        return area.topLeft() + QPointF(m_x, m_y);
    return QPointF(area.left() + double(m_factorX) * area.width(),
                   area.top() + double(m_factorY) * area.height());
}

void GaugeRectangularLayoutOptions::setWidthFactor(float factor)
{
    // The comparison turns away negatives and NaN, and assignFloat() turns away infinity. Zero is
    // accepted and gives an empty box, which paint() skips.
    if (factor >= 0 && assignFloat(m_widthFactor, factor))
        changed();
}

void GaugeRectangularLayoutOptions::setHeightFactor(float factor)
{
    if (factor >= 0 && assignFloat(m_heightFactor, factor))
        changed();
}

void GaugeRectangularLayoutOptions::setStretch(bool stretch)
{
    if (assign(m_stretch, stretch))
        changed();
}

void GaugeArcLayoutOptions::setRadiusFactor(float factor)
{
    if (factor >= 0 && assignFloat(m_radiusFactor, factor))
        changed();
}

// ---- GaugeScale -------------------------------------------------------------

GaugeScale::GaugeScale(GaugeControl *control) : m_control(control), m_captions(this)
{
}

GaugeScale::~GaugeScale() = default;

void GaugeScale::changed()
{
    if (m_control)
        m_control->scaleChanged();
}

void GaugeScale::lookChanged()
{
    // The cache goes first, so a repaint triggered by changed() can't show the old look.
    invalidateCache();
    changed();
}

void GaugeScale::areaChanged(const QRect &area)
{
    if (m_control)
        m_control->scaleAreaChanged(area);
}

QRectF GaugeScale::boxInControl()
{
    if (!m_control || !m_visible || !m_control->wantsChangedAreas())
        return QRectF();
    const QRectF box = bounds(m_control->rect());
    // The same one-pixel limit as in paint(): a box that would not be drawn has no area to report.
    return box.width() < 1 || box.height() < 1 ? QRectF() : box;
}

void GaugeScale::setStyleName(const QString &name)
{
    if (assign(m_styleName, name)) {
        // Must be cleared before lookChanged(), or a repaint could still use the old colours. The
        // name is stored unchecked; style() settles on the default for an unknown one.
        m_style = nullptr;
        lookChanged();
    }
}

const GaugeStyleColors &GaugeScale::style() const
{
    // The styles live as long as the program, and a scale's type never changes.
    if (!m_style)
        m_style = &gaugeStyleColors(scaleType(), m_styleName);
    return *m_style;
}

void GaugeScale::setShowBackground(bool show)
{
    if (assign(m_showBackground, show))
        lookChanged();
}

void GaugeScale::setVisible(bool visible)
{
    // Hiding leaves the look as it was, so the cached drawing is kept for when the scale is shown
    // again.
    if (assign(m_visible, visible))
        changed();
}

QRectF GaugeScale::bounds(const QRectF &area)
{
    const QSizeF design = designSize();
    const QPointF centre = layout().center(area);
    QSizeF box(area.width() * double(sizeFactor()), area.height() * double(sizeFactor()));
    // A rectangular layout replaces the single size factor with one factor per side.
    if (auto *rect = rectangularLayout())
        box =
            QSizeF(area.width() * double(rect->widthFactor()), area.height() * double(rect->heightFactor()));
    // Fits the design inside the box: a 100 by 100 design in a 300 by 200 area at factor 0.5 goes
    // from 150 by 100 to 100 by 100. A design without size is left out, as it has no proportions
    // to keep.
    if (!stretched() && design.width() > 0 && design.height() > 0)
        box = design.scaled(box, Qt::KeepAspectRatio);
    // Whole pixels keep lines and cached layers crisp.
    QRectF r(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height());
    // Edges are rounded, not the size, so the width can shift by a pixel with the position: 10.4
    // to 30.8 becomes 10 to 31. The box isn't clamped to the area.
    return QRectF(QPointF(std::round(r.left()), std::round(r.top())),
                  QPointF(std::round(r.right()), std::round(r.bottom())));
}

void GaugeScale::paint(QPainter &painter, const QRectF &area, const QRegion &exposed)
{
    if (!m_visible)
        return;
    const QRectF box = bounds(area);
    if (box.width() < 1 || box.height() < 1)
        return;
    // Saved so that no transform or clip set by paintScale() reaches the captions, which are
    // placed in control coordinates.
    painter.save();
    paintScale(painter, box, exposed);
    painter.restore();
    const QColor captionColor = style().caption;
    // Later captions lie over earlier ones. They are drawn whatever `exposed` holds, leaving the
    // painter's clip to limit them.
    for (int i = 0; i < m_captions.count(); ++i)
        m_captions.item(i)->paint(painter, box, captionColor);
}

} // namespace kv
