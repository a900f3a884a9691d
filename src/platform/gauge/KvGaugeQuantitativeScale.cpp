/*
 * Draws gauge scales that show a number within a range: round dials with a needle, and a straight
 * track filled by a bar. The shared base keeps the value, the range and the tick counts;
 * paintScale puts the result of paintStatic into a pixmap and calls paintDynamic on top of it on
 * each paint. Both work in design units, which boxTransform maps to the box in the control. A new
 * value repaints only what dynamicBounds covers, while a new range, tick count or rotation goes
 * through lookChanged. For captions, a scale gives its free area and its obstacles, and the base
 * searches for the nearest clear place, shrinking the text if it must.
 */
#include "KvGaugeQuantitativeScale.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kv {

// ---- GaugeQuantitativeScale -------------------------------------------------

GaugeQuantitativeScale::GaugeQuantitativeScale(GaugeControl *control) : GaugeScale(control), m_majorTicks(11)
{
}

GaugeQuantitativeScale::~GaugeQuantitativeScale() = default;

void GaugeQuantitativeScale::setValue(float value)
{
    // A NaN would pass through the clamp in fractionOf and end up in the coordinates of the needle
    // or bar.
    if (!std::isfinite(value) || value == m_value)
        return;
    // The fraction is read on both sides of the store, since dynamicBounds needs the old and the
    // new place. With a range of 0 to 100, going from 120 to 150 stores the value, but both
    // fractions are 1 and nothing is repainted.
    const double before = fraction();
    m_value = value;
    const double after = fraction();
    // Beyond an end of the range the needle or bar stays where it was.
    if (after == before)
        return;
    // Without a box there is no area to report; the value is already stored, so a later paint
    // picks it up.
    const QRectF box = boxInControl();
    if (box.isEmpty())
        return;
    // Only where the needle or bar was and is now; antialiasing reaches a pixel further.
    const QRectF moved = boxTransform(box).mapRect(dynamicBounds(before) | dynamicBounds(after));
    areaChanged(moved.toAlignedRect().adjusted(-2, -2, 2, 2));
}

// The ends are not compared with each other here or in setMaxValue. While the minimum is not below
// the maximum, fractionOf answers 0 and the needle or bar rests at the start.
void GaugeQuantitativeScale::setMinValue(float value)
{
    if (!std::isfinite(value) || value == m_min)
        return;
    m_min = value;
    lookChanged();
}

void GaugeQuantitativeScale::setMaxValue(float value)
{
    if (!std::isfinite(value) || value == m_max)
        return;
    m_max = value;
    lookChanged();
}

void GaugeQuantitativeScale::setMajorTickCount(int count)
{
    // Two is the least that works: labelText and the tick loops divide by the count minus one.
    count = std::clamp(count, 2, 101);
    if (count == m_majorTicks)
        return;
    m_majorTicks = count;
    lookChanged();
}

void GaugeQuantitativeScale::setMinorTickCount(int count)
{
    // Counts the marks between two neighbouring major ticks, not those on the whole scale; 0
    // leaves them out.
    count = std::clamp(count, 0, 20);
    if (count == m_minorTicks)
        return;
    m_minorTicks = count;
    lookChanged();
}

double GaugeQuantitativeScale::fraction() const
{
    return fractionOf(m_value);
}

// Gives the place of a value on the scale, from 0 at the minimum to 1 at the maximum, clamped at
// both ends: 50 in a range of 0 to 200 gives 0.25. The subtraction is done in double because the
// span of two large floats of opposite sign may not fit in a float.
double GaugeQuantitativeScale::fractionOf(float value) const
{
    const double span = double(m_max) - double(m_min);
    if (span <= 0)
        return 0;
    return std::clamp((double(value) - double(m_min)) / span, 0.0, 1.0);
}

// Spreads the labels evenly from the minimum to the maximum: with 0 to 100 and 11 ticks, index 3
// gives 30. Six significant digits are kept, so 1234567 reads 1.23457e+06.
QString GaugeQuantitativeScale::labelText(int major) const
{
    const double v = double(m_min) + (double(m_max) - double(m_min)) * major / (m_majorTicks - 1);
    // Rounding can leave a tiny remainder, or a negative zero, where a range crosses zero; such a
    // label reads 0.
    return QString::number(std::abs(v) < 1e-9 ? 0.0 : v, 'g', 6);
}

void GaugeQuantitativeScale::mapToBox(QPainter &painter, const QRectF &box) const
{
    // Combined with the transform already on the painter, so an offset set by the caller is kept.
    painter.setTransform(boxTransform(box), true);
}

// The scaling applies to a point first and the move after it. A 200 by 200 design in a 100 by 100
// box at (10, 20) puts its centre (100, 100) at (60, 70). The axes scale separately, so a box of
// other proportions stretches the drawing.
QTransform GaugeQuantitativeScale::boxTransform(const QRectF &box) const
{
    const QSizeF design = designSize();
    QTransform t;
    t.translate(box.left(), box.top());
    t.scale(box.width() / design.width(), box.height() / design.height());
    return t;
}

// Keeps marks, numbers and face in a pixmap, so that a moving needle or bar costs one pixmap copy
// and a small drawing.
void GaugeQuantitativeScale::paintScale(QPainter &painter, const QRectF &box, const QRegion &)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (box.size() * dpr).toSize();
    // Only the size in device pixels and the pixel ratio are compared. Other changes that
    // paintStatic depends on, such as ticks, range or colours, show only once invalidateCache has
    // dropped the pixmap.
    if (m_cache.isNull() || m_cache.size() != pixels || !qFuzzyCompare(m_cache.devicePixelRatioF(), dpr)) {
        m_cache = QPixmap(pixels);
        // Set before the painter opens, so that it draws in the same logical units as the box.
        m_cache.setDevicePixelRatio(dpr);
        // A new pixmap has undefined content; clearing it also lets whatever lies behind show
        // around the face.
        m_cache.fill(Qt::transparent);
        QPainter cp(&m_cache);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.setRenderHint(QPainter::TextAntialiasing);
        mapToBox(cp, QRectF(QPointF(0, 0), box.size()));
        paintStatic(cp);
    }
    // Drawn before mapToBox, because the pixmap already has its final size and would otherwise be
    // scaled a second time.
    painter.drawPixmap(box.topLeft(), m_cache);
    mapToBox(painter, box);
    paintDynamic(painter);
}

// The caption room goes together with the pixmap: it is built from the number labels and the
// background setting, which the box comparison in captionRoomIn cannot see change.
void GaugeQuantitativeScale::invalidateCache()
{
    m_cache = QPixmap();
    m_captionRoom = CaptionRoom();
}

namespace {
// Space kept between a caption's text and what it keeps clear of (pixels).
constexpr double kCaptionGap = 3;
// A caption that fits nowhere at its size is tried smaller by these steps,
// down to the smallest size that still reads.
constexpr double kCaptionScaleStep = 0.05;
constexpr double kCaptionSmallest = 0.4;
// The cells a box is cut into for the search, along its longer side.
constexpr double kCaptionCells = 160;
} // namespace

// Returns the free area and the obstacles in the control's coordinates, rebuilt when the box
// differs or when a cell size of 0 marks the room as not filled yet. Starting from a fresh
// CaptionRoom also drops the cell table and the last fit, which belong to the old box.
GaugeQuantitativeScale::CaptionRoom &GaugeQuantitativeScale::captionRoomIn(const QRectF &box) const
{
    if (m_captionRoom.box != box || m_captionRoom.cell == 0) {
        m_captionRoom = CaptionRoom();
        m_captionRoom.box = box;
        const QTransform t = boxTransform(box);
        m_captionRoom.room = t.map(captionRoom());
        for (const QRectF &r : captionObstacles())
            m_captionRoom.obstacles.push_back(t.mapRect(r));
        // A 400 by 200 box gets cells of 2.5 pixels, a grid of 160 by 80. Boxes under 160 pixels
        // keep cells of one pixel, as finer ones would gain nothing.
        m_captionRoom.cell = std::max(1.0, std::max(box.width(), box.height()) / kCaptionCells);
    }
    return m_captionRoom;
}

// Turns the free area and the obstacles into a table of running sums, from which fitCaption can
// count the taken cells of a rectangle with four lookups. The shape is painted into a small image
// at one image pixel per cell, obstacles are marked beside it, and both are then summed.
void GaugeQuantitativeScale::layCaptionCells(CaptionRoom &room) const
{
    const double cell = room.cell;
    room.cols = std::max(1, int(std::ceil(room.box.width() / cell)));
    room.rows = std::max(1, int(std::ceil(room.box.height() / cell)));
    QImage inside(room.cols, room.rows, QImage::Format_Alpha8);
    inside.fill(0);
    {
        // The painter has its own block so that it is finished with the image before the scan
        // lines are read below.
        QPainter p(&inside);
        // Antialiasing gives a cell that the outline only partly covers an alpha below 255, and
        // the summing loop counts such a cell as taken.
        p.setRenderHint(QPainter::Antialiasing);
        // The later call applies first: points move to the box's origin and are then divided by
        // the cell size.
        p.scale(1 / cell, 1 / cell);
        p.translate(-room.box.topLeft());
        p.fillPath(room.room, Qt::black);
    }
    // Cells that an obstacle, with the space kept around it, touches.
    std::vector<uchar> blocked(size_t(room.cols) * size_t(room.rows), 0);
    for (const QRectF &o : room.obstacles) {
        // Rounded outwards below, so a cell that is merely touched is blocked too, and clamped to
        // the grid for obstacles that reach past the box.
        const QRectF r =
            o.adjusted(-kCaptionGap, -kCaptionGap, kCaptionGap, kCaptionGap).translated(-room.box.topLeft());
        const int x0 = std::max(0, int(std::floor(r.left() / cell))),
                  x1 = std::min(room.cols, int(std::ceil(r.right() / cell)));
        const int y0 = std::max(0, int(std::floor(r.top() / cell))),
                  y1 = std::min(room.rows, int(std::ceil(r.bottom() / cell)));
        for (int y = y0; y < y1; ++y)
            std::fill_n(blocked.begin() + long(y) * room.cols + x0, std::max(0, x1 - x0), uchar(1));
    }
    // The table has an extra row on top and an extra column on the left, both zero, so lookups at
    // the grid's edge need no special case.
    const int stride = room.cols + 1;
    room.taken.assign(size_t(stride) * size_t(room.rows + 1), 0);
    // An entry holds the number of taken cells above and to the left of it: the count of this row
    // so far plus the entry one row up. A first row of free, taken, taken gives 0, 0, 1, 2.
    for (int y = 0; y < room.rows; ++y) {
        const uchar *line = inside.constScanLine(y);
        int row = 0;
        for (int x = 0; x < room.cols; ++x) {
            row += line[x] != 255 || blocked[size_t(y) * size_t(room.cols) + size_t(x)];
            room.taken[size_t((y + 1) * stride + x + 1)] = room.taken[size_t(y * stride + x + 1)] + row;
        }
    }
}

// Tries the wanted place first and searches only if that fails. The largest scale with a clear
// place wins, and within that scale the place nearest to the wanted centre. A result smaller than
// the text passed in carries the scale in its size.
QRectF GaugeQuantitativeScale::fitCaption(CaptionRoom &room, const QRectF &text) const
{
    const QRectF spaced = text.adjusted(-kCaptionGap, -kCaptionGap, kCaptionGap, kCaptionGap);
    const auto clear = [&room](const QRectF &r) {
        return std::none_of(room.obstacles.begin(), room.obstacles.end(),
                            [&r](const QRectF &o) { return o.intersects(r); });
    };
    // Tested against the exact shapes, so a caption that already fits is not moved by the
    // coarseness of the cells, and the table need not be built.
    if (room.room.contains(spaced) && clear(spaced))
        return text;
    // Built at the first search and kept for later texts in the same box.
    if (room.taken.empty())
        layCaptionCells(room);
    const int stride = room.cols + 1;
    // Counts the taken cells of a window: the sum up to its lower right corner, less the parts to
    // the left and above, plus the corner that was subtracted twice. Zero means the window is
    // clear.
    const auto takenIn = [&room, stride](int x, int y, int w, int h) {
        const auto at = [&room, stride](int cx, int cy) { return room.taken[size_t(cy * stride + cx)]; };
        return at(x + w, y + h) - at(x, y + h) - at(x + w, y) + at(x, y);
    };
    // Runs through 13 sizes from 1.0 down to 0.4. The small allowance keeps the last one, which
    // repeated subtraction of 0.05 may leave just under the limit.
    for (double scale = 1.0; scale >= kCaptionSmallest - 1e-9; scale -= kCaptionScaleStep) {
        const QSizeF size = text.size() * scale;
        // The gap keeps its size in pixels while the text shrinks. A text of 100 by 20 with cells
        // of 2.5 needs 106 by 26 pixels, so 43 by 11 cells.
        const int w = int(std::ceil((size.width() + 2 * kCaptionGap) / room.cell));
        const int h = int(std::ceil((size.height() + 2 * kCaptionGap) / room.cell));
        if (w > room.cols || h > room.rows)
            continue;
        // Negative means no clear window has been found at this scale.
        double best = -1;
        QPointF centre;
        for (int y = 0; y + h <= room.rows; ++y)
            for (int x = 0; x + w <= room.cols; ++x) {
                if (takenIn(x, y, w, h) != 0)
                    continue;
                // The centre of the window, turned from cells back into the control's coordinates.
                const QPointF c =
                    room.box.topLeft() + QPointF((x + w / 2.0) * room.cell, (y + h / 2.0) * room.cell);
                const QPointF d = c - text.center();
                const double distance = QPointF::dotProduct(d, d);
                // Squared distances order the same way as real ones. On a tie the first window
                // found stays, which is the upper one, then the left one.
                if (best < 0 || distance < best) {
                    best = distance;
                    centre = c;
                }
            }
        if (best >= 0)
            return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                          size.height());
    }
    // Too small a scale for any text to keep clear: where it was placed.
    return text;
}

// Gives the rectangle in which a caption's text is clear of the scale, in the control's
// coordinates. An empty text or box comes back unchanged, before any room is built.
QRectF GaugeQuantitativeScale::captionTextRect(const QRectF &box, const QRectF &text) const
{
    if (text.isEmpty() || box.isEmpty())
        return text;
    CaptionRoom &room = captionRoomIn(box);
    // Each reading asks again; most keep the width of the one before.
    if (room.lastText != text) {
        // The fit is remembered by the text's rectangle, not its wording, and is forgotten when
        // the room is rebuilt.
        room.lastFit = fitCaption(room, text);
        room.lastText = text;
    }
    return room.lastFit;
}

// ---- GaugeDialScale ---------------------------------------------------------

namespace {

// Angles run counter-clockwise from three o'clock, so the sine is negated because y grows
// downwards. From (100, 100) with radius 82, 180 degrees gives (18, 100) and 90 degrees gives
// (100, 18).
QPointF polar(QPointF pivot, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return pivot + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

constexpr double kBezel = 9;

// Painting, repaint bounds and the caption plate share this radius, so they agree about what the
// hub covers. A dial of radius 82 gets 6.56.
double hubRadius(double radius)
{
    return std::max(5.0, radius * 0.08);
}

double majorMarkLength(double radius)
{
    return std::max(8.0, radius * 0.13);
}

// The size is held between 8 and 12 pixels: radius 82 gives 10, radius 172 is capped at 12.
// captionObstacles measures with this same font, so the measured numbers match the drawn ones.
QFont numberFont(double radius)
{
    QFont font;
    font.setPixelSize(std::max(8, int(std::lround(std::min(radius * 0.12, 12.0)))));
    font.setBold(true);
    return font;
}

} // namespace

GaugeDialScale::GaugeDialScale(GaugeControl *control) : GaugeQuantitativeScale(control), m_layout(this)
{
}

GaugeDialScale::~GaugeDialScale() = default;

// Builds the outline of the face, pushed outwards by the given number of design units. One method
// serves both the bezel and the face inside it, called with different growth.
QPainterPath GaugeDialScale::facePath(const Geometry &g, double grow) const
{
    QPainterPath path;
    const double r = g.radius + grow;
    switch (g.shape) {
    case FaceShape::Disc:
        path.addEllipse(g.pivot, r, r);
        break;
    case FaceShape::Clipped: {
        // The disc cut to the arc's box, with a strip beyond the pivot; the
        // box grows with the rim so the bezel is equally thick all round.
        double left = g.pivot.x(), right = left, top = g.pivot.y(), bottom = top;
        // Sampling 17 points of the arc finds its extent. Starting from the pivot keeps the hub
        // inside the box even where the arc does not surround it.
        for (int i = 0; i <= 16; ++i) {
            const QPointF pt = polar(g.pivot, g.radius, g.startAngle - g.sweep * i / 16);
            left = std::min(left, pt.x());
            right = std::max(right, pt.x());
            top = std::min(top, pt.y());
            bottom = std::max(bottom, pt.y());
        }
        // On the half dial, with its pivot at y 100, a growth of 6 puts the flat lower edge at y
        // 116 and the bezel's growth of 15 puts it at 125.
        const double margin = 10 + grow;
        const QRectF box(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin));
        QPainterPath disc;
        disc.addEllipse(g.pivot, r, r);
        QPainterPath clip;
        clip.addRect(box);
        path = disc.intersected(clip);
        break;
    }
    case FaceShape::Band: {
        // Growing outwards also means a smaller inner radius: for a band from 112 to 172, a growth
        // of 6 gives 106 to 178.
        const double inner = g.innerRadius - grow;
        const QRectF outerRect(g.pivot.x() - r, g.pivot.y() - r, 2 * r, 2 * r);
        const QRectF innerRect(g.pivot.x() - inner, g.pivot.y() - inner, 2 * inner, 2 * inner);
        // The sweep grows a little with the rim so the bezel wraps the ends.
        const double extra = qRadiansToDegrees(grow / r);
        // The outer arc runs clockwise, hence the negative sweep, and the inner one runs back;
        // arcTo joins them with a straight end. The added angle is the one whose outer arc is as
        // long as the growth: 6 at radius 178 is about 1.9 degrees.
        path.arcMoveTo(outerRect, g.startAngle + extra);
        path.arcTo(outerRect, g.startAngle + extra, -(g.sweep + 2 * extra));
        path.arcTo(innerRect, g.startAngle - g.sweep - extra, g.sweep + 2 * extra);
        path.closeSubpath();
        break;
    }
    }
    return path;
}

// Paints from back to front: bezel, face, coloured band, marks, numbers. Nothing that depends on
// the value may be drawn here, as the result stays in the pixmap while the value changes.
void GaugeDialScale::paintStatic(QPainter &p)
{
    const Geometry g = geometry();
    const GaugeStyleColors &s = style();
    const double R = g.radius;

    if (showBackground()) {
        // The face is painted over this with a growth of 6, which leaves a ring as wide as kBezel
        // visible.
        const QPainterPath outer = facePath(g, kBezel + 6);
        const QRectF ob = outer.boundingRect();
        QLinearGradient bezel(ob.topLeft(), ob.bottomRight());
        bezel.setColorAt(0, s.bezelLight);
        bezel.setColorAt(0.5, s.bezel);
        bezel.setColorAt(1, s.bezel.darker(130));
        p.setPen(Qt::NoPen);
        p.setBrush(bezel);
        p.drawPath(outer);
        QRadialGradient face(g.pivot, R + 6);
        face.setColorAt(0, s.face);
        face.setColorAt(0.75, s.face);
        face.setColorAt(1, s.faceEdge);
        p.setBrush(face);
        p.drawPath(facePath(g, 6));
    }

    // The high end of the range.
    const double bandR = R * 0.86;
    const double bandW = std::max(3.0, R * 0.05);
    QRectF bandRect(g.pivot.x() - bandR, g.pivot.y() - bandR, 2 * bandR, 2 * bandR);
    QColor band = s.band;
    band.setAlpha(200);
    p.setPen(QPen(band, bandW, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Covers the last fifth of the sweep. drawArc takes sixteenths of a degree and runs clockwise
    // for a negative span: a start of 225 with a sweep of 270 begins at 9 degrees and spans -54,
    // passed as 144 and -864.
    p.drawArc(bandRect, int((g.startAngle - g.sweep * 0.8) * 16), int(-g.sweep * 0.2 * 16));

    // Marks.
    const int majors = majorTickCount();
    const int minors = minorTickCount();
    const double majorLen = majorMarkLength(R);
    const double minorLen = majorLen * 0.5;
    const double width = std::max(1.8, R * 0.022);
    for (int i = 0; i < majors; ++i) {
        const double f = double(i) / (majors - 1);
        const double a = g.startAngle - g.sweep * f;
        p.setPen(QPen(s.tick, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(polar(g.pivot, R, a), polar(g.pivot, R - majorLen, a));
        // No minor marks follow the last major one, where the range ends.
        if (i + 1 < majors) {
            p.setPen(QPen(s.tick, width * 0.5, Qt::SolidLine, Qt::FlatCap));
            for (int k = 1; k <= minors; ++k) {
                // Splits the distance between two major ticks into one part more than there are
                // minor ticks: 11 major and 4 minor give steps of 0.02 of the sweep.
                const double fm = f + double(k) / ((minors + 1) * (majors - 1));
                const double am = g.startAngle - g.sweep * fm;
                p.drawLine(polar(g.pivot, R, am), polar(g.pivot, R - minorLen, am));
            }
        }
    }

    // Numbers.
    p.setFont(numberFont(R));
    p.setPen(s.label);
    for (int i = 0; i < majors; ++i) {
        const QPointF c = numberCentre(g, i);
        p.drawText(QRectF(c.x() - 20, c.y() - 8, 40, 16), Qt::AlignCenter, labelText(i));
    }
}

// Places a number inside the major marks, about one font height further in: 61.84 from the pivot
// at radius 82. Painting and captionObstacles both use it, so captions avoid the numbers where
// they really stand.
QPointF GaugeDialScale::numberCentre(const Geometry &g, int major) const
{
    const double labelR = g.radius - majorMarkLength(g.radius) - numberFont(g.radius).pixelSize() * 0.95;
    return polar(g.pivot, labelR, g.startAngle - g.sweep * double(major) / (majorTickCount() - 1));
}

// With a background the room is the face without its bezel, so the growth must match the one
// paintStatic uses for the face. Without one, the whole design area is free.
QPainterPath GaugeDialScale::captionRoom() const
{
    const Geometry g = geometry();
    if (showBackground())
        return facePath(g, 6);
    QPainterPath all;
    all.addRect(QRectF(QPointF(0, 0), g.design));
    return all;
}

// Lists only the numbers, at their measured size. Marks and needle are not included, so a caption
// may lie over them.
std::vector<QRectF> GaugeDialScale::captionObstacles() const
{
    const Geometry g = geometry();
    const QFontMetricsF fm(numberFont(g.radius));
    std::vector<QRectF> numbers;
    for (int i = 0; i < majorTickCount(); ++i) {
        const QPointF c = numberCentre(g, i);
        const double w = fm.horizontalAdvance(labelText(i)), h = fm.height();
        numbers.push_back(QRectF(c.x() - w / 2, c.y() - h / 2, w, h));
    }
    return numbers;
}

// The needle points along the positive x axis with the pivot at the origin; callers turn and move
// it. On a band it starts partway out and has no tail.
QPolygonF GaugeDialScale::needle(const Geometry &g) const
{
    if (g.shape == FaceShape::Band) {
        // Short of the inner edge, clear of a caption under the arc.
        const double from = g.innerRadius + (g.radius - g.innerRadius) * 0.42, to = g.radius - 2;
        return QPolygonF(
            {QPointF(from, -3), QPointF(to, -1), QPointF(to + 2, 0), QPointF(to, 1), QPointF(from, 3)});
    }
    const double len = g.radius * 0.9, tail = g.radius * 0.16;
    const double w = std::max(3.0, g.radius * 0.035);
    return QPolygonF(
        {QPointF(-tail, -w), QPointF(len, -0.8), QPointF(len + 1.5, 0), QPointF(len, 0.8), QPointF(-tail, w)});
}

// Must apply the same turn as paintDynamic and cover all it draws, or a moving needle would leave
// remains behind. The hub is added because it is painted over the needle's root.
QRectF GaugeDialScale::dynamicBounds(double fraction) const
{
    const Geometry g = geometry();
    QTransform t;
    t.translate(g.pivot.x(), g.pivot.y());
    t.rotate(-(g.startAngle - g.sweep * fraction));
    QRectF r = t.map(needle(g)).boundingRect();
    if (g.shape != FaceShape::Band) {
        const double hub = hubRadius(g.radius);
        r |= QRectF(g.pivot.x() - hub, g.pivot.y() - hub, 2 * hub, 2 * hub);
    }
    return r;
}

void GaugeDialScale::paintDynamic(QPainter &p)
{
    const Geometry g = geometry();
    const GaugeStyleColors &s = style();
    const double a = g.startAngle - g.sweep * fraction();
    p.setPen(Qt::NoPen);
    p.save();
    p.translate(g.pivot);
    // A positive rotation turns clockwise on screen while the dial's angles run the other way,
    // hence the minus sign.
    p.rotate(-a);
    p.setBrush(s.needle);
    p.drawPolygon(needle(g));
    // Undoing the turn keeps the highlight of the hub at the upper left while the needle moves.
    p.restore();
    if (g.shape != FaceShape::Band) {
        const double hub = hubRadius(g.radius);
        QRadialGradient grad(g.pivot - QPointF(hub / 3, hub / 3), hub * 1.5);
        grad.setColorAt(0, s.hub.lighter(160));
        grad.setColorAt(1, s.hub);
        p.setBrush(grad);
        p.drawEllipse(g.pivot, hub, hub);
    }
}

// Widens the plate behind a caption to take in the hub when the two touch; a plate elsewhere is
// unchanged. The hub is mapped to the control's coordinates first, in which the plate is given.
QRectF GaugeDialScale::captionPlateRect(const QRectF &box, const QRectF &plate) const
{
    const Geometry g = geometry();
    if (g.shape == FaceShape::Band)
        return plate;
    // A hub taller than the text would show above and below the plate.
    const double hub = hubRadius(g.radius);
    const QRectF hubRect = boxTransform(box).mapRect(
        QRectF(g.pivot.x() - hub, g.pivot.y() - hub, 2 * hub, 2 * hub).adjusted(-1, -1, 1, 1));
    return plate.intersects(hubRect) ? plate | hubRect : plate;
}

// ---- The dial kinds ---------------------------------------------------------

GaugeCircularScale::GaugeCircularScale(GaugeControl *control) : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
}

GaugeDialScale::Geometry GaugeCircularScale::geometry() const
{
    // The sweep runs clockwise from the start angle, here from the lower left at 225 over the top
    // to the lower right at -45. The 11 major ticks set by the base stand 27 degrees apart.
    return {QSizeF(200, 200), QPointF(100, 100), 82, 225, 270, FaceShape::Disc, 0};
}

GaugeCircularHalfScale::GaugeCircularHalfScale(GaugeControl *control) : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
    // Six major ticks over 180 degrees stand 36 degrees apart.
    setMajorTickCount(6);
}

GaugeDialScale::Geometry GaugeCircularHalfScale::geometry() const
{
    // The design area goes 30 units below the pivot, enough for the bezel of the clipped face,
    // which ends at 25.
    return {QSizeF(200, 130), QPointF(100, 100), 82, 180, 180, FaceShape::Clipped, 0};
}

GaugeCircularQuarterLeftScale::GaugeCircularQuarterLeftScale(GaugeControl *control) : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
    setMajorTickCount(5);
}

GaugeDialScale::Geometry GaugeCircularQuarterLeftScale::geometry() const
{
    // Runs from pointing left to pointing up, so the pivot sits near the lower right corner.
    return {QSizeF(140, 140), QPointF(112, 112), 94, 180, 90, FaceShape::Clipped, 0};
}

GaugeCircularQuarterRightScale::GaugeCircularQuarterRightScale(GaugeControl *control)
    : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
    setMajorTickCount(5);
}

GaugeDialScale::Geometry GaugeCircularQuarterRightScale::geometry() const
{
    // Mirrors the left quarter: the pivot is near the lower left and the needle goes from up to
    // right.
    return {QSizeF(140, 140), QPointF(28, 112), 94, 90, 90, FaceShape::Clipped, 0};
}

GaugeCircularThreeFourthScale::GaugeCircularThreeFourthScale(GaugeControl *control) : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
}

GaugeDialScale::Geometry GaugeCircularThreeFourthScale::geometry() const
{
    // Same arc as the full circle, but the face is cut flat below the arc's ends. These lie at
    // about y 158, so the bezel ends at about 183.
    return {QSizeF(200, 196), QPointF(100, 100), 82, 225, 270, FaceShape::Clipped, 0};
}

GaugeCircularWideScale::GaugeCircularWideScale(GaugeControl *control) : GaugeDialScale(control)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
    setMajorTickCount(6);
}

GaugeDialScale::Geometry GaugeCircularWideScale::geometry() const
{
    // The box holds the band with its bezel, which reaches past the arc's
    // ends and below them to its inner edge.
    return {QSizeF(270, 124), QPointF(135, 190), 172, 130, 80, FaceShape::Band, 112};
}

// ---- GaugeLinearScale -------------------------------------------------------

namespace {
// The size and track positions describe the unturned scale; rotation happens only in boxTransform.
// From top to bottom come numbers, marks and track, and the space below is left for a caption.
constexpr double kLinearW = 240, kLinearH = 120;
constexpr double kTrackLeft = 24, kTrackRight = 216, kTrackTop = 48, kTrackH = 16;
} // namespace

GaugeLinearScale::GaugeLinearScale(GaugeControl *control) : GaugeQuantitativeScale(control), m_layout(this)
{
    setStyleName(gaugeDefaultStyleName(scaleType()));
    setMajorTickCount(6);
}

GaugeLinearScale::~GaugeLinearScale() = default;

void GaugeLinearScale::setRotationAngle(GaugeLinearRotation rotation)
{
    setRotationAngleOrdinal(int(rotation));
}

// Refuses a number outside 0 to 3 and leaves the rotation as it was. Setting the current rotation
// again succeeds without reporting a change.
bool GaugeLinearScale::setRotationAngleOrdinal(int ordinal)
{
    if (ordinal < 0 || ordinal > 3)
        return false;
    if (m_rotation != GaugeLinearRotation(ordinal)) {
        m_rotation = GaugeLinearRotation(ordinal);
        lookChanged();
    }
    return true;
}

bool GaugeLinearScale::upright() const
{
    return m_rotation == GaugeLinearRotation::Plus90 || m_rotation == GaugeLinearRotation::Minus90;
}

// A quarter turn swaps the sides, so the upright scale asks for 120 by 240.
QSizeF GaugeLinearScale::designSize() const
{
    return upright() ? QSizeF(kLinearH, kLinearW) : QSizeF(kLinearW, kLinearH);
}

// Turns the scale about its centre. Read from the last call to the first: the centre moves to the
// origin, the drawing is turned, scaled along the box's own axes and moved to the box's centre.
// With Plus90 in a 120 by 240 box at the origin, the track's start (24, 56) lands at (56, 216) and
// its end (216, 56) at (56, 24), so the bar grows upwards.
QTransform GaugeLinearScale::boxTransform(const QRectF &box) const
{
    const QSizeF design = designSize();
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    t.scale(box.width() / design.width(), box.height() / design.height());
    switch (m_rotation) {
    case GaugeLinearRotation::None:
        break;
    case GaugeLinearRotation::Plus90:
        t.rotate(-90);
        break;
    case GaugeLinearRotation::Minus90:
        t.rotate(90);
        break;
    case GaugeLinearRotation::Rotate180:
        t.rotate(180);
        break;
    }
    t.translate(-kLinearW / 2, -kLinearH / 2);
    return t;
}

GaugeScale::CaptionGround GaugeLinearScale::captionGround() const
{
    if (!showBackground())
        return {};
    return {style().face, style().faceEdge, false};
}

QPainterPath GaugeLinearScale::captionRoom() const
{
    QPainterPath room;
    // The same rounded rectangle that paintStatic fills as the face; the two have to change
    // together.
    if (showBackground())
        room.addRoundedRect(QRectF(7, 7, kLinearW - 14, kLinearH - 14), 6, 6);
    else
        room.addRect(QRectF(0, 0, kLinearW, kLinearH));
    return room;
}

std::vector<QRectF> GaugeLinearScale::captionObstacles() const
{
    // The numbers (turned with the scale, they reach up to y 2), the marks
    // and the track, however the scale is turned.
    return {QRectF(0, 2, kLinearW, kTrackTop + kTrackH + 1 - 2)};
}

// Must match the rectangle paintDynamic fills: at 0.5 it starts at x 25 and is 94 wide. At 0 it is
// null, which the union in setValue ignores, leaving just the other bar.
QRectF GaugeLinearScale::dynamicBounds(double fraction) const
{
    const double w = (kTrackRight - kTrackLeft) * fraction;
    if (w <= 0)
        return QRectF();
    return QRectF(kTrackLeft + 1, kTrackTop + 1, std::max(0.0, w - 2), kTrackH - 2);
}

void GaugeLinearScale::paintStatic(QPainter &p)
{
    const GaugeStyleColors &s = style();
    if (showBackground()) {
        QLinearGradient bezel(0, 0, 0, kLinearH);
        bezel.setColorAt(0, s.bezelLight);
        bezel.setColorAt(1, s.bezel);
        p.setPen(Qt::NoPen);
        p.setBrush(bezel);
        p.drawRoundedRect(QRectF(1, 1, kLinearW - 2, kLinearH - 2), 10, 10);
        QLinearGradient face(0, 0, 0, kLinearH);
        face.setColorAt(0, s.face);
        face.setColorAt(1, s.faceEdge);
        p.setBrush(face);
        p.drawRoundedRect(QRectF(7, 7, kLinearW - 14, kLinearH - 14), 6, 6);
    }
    const int majors = majorTickCount();
    const int minors = minorTickCount();
    const double span = kTrackRight - kTrackLeft;
    for (int i = 0; i < majors; ++i) {
        const double x = kTrackLeft + span * i / (majors - 1);
        p.setPen(QPen(s.tick, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x, 32), QPointF(x, 44));
        if (i + 1 < majors) {
            p.setPen(QPen(s.tick, 1, Qt::SolidLine, Qt::FlatCap));
            for (int k = 1; k <= minors; ++k) {
                // With 6 major ticks the intervals are 38.4 units wide; 4 minor ticks divide one
                // into steps of 7.68.
                const double xm = x + span * k / ((minors + 1) * (majors - 1));
                p.drawLine(QPointF(xm, 38), QPointF(xm, 44));
            }
        }
    }
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(s.label);
    for (int i = 0; i < majors; ++i) {
        const double x = kTrackLeft + span * i / (majors - 1);
        p.save();
        // Numbers stay readable however the scale is turned.
        p.translate(x, 22);
        // Cancels the turn made in boxTransform, so the angles here must stay the opposite of
        // those there. The origin is already at the number's centre, so the number turns in place.
        if (m_rotation == GaugeLinearRotation::Plus90)
            p.rotate(90);
        else if (m_rotation == GaugeLinearRotation::Minus90)
            p.rotate(-90);
        else if (m_rotation == GaugeLinearRotation::Rotate180)
            p.rotate(180);
        p.drawText(QRectF(-20, -8, 40, 16), Qt::AlignCenter, labelText(i));
        p.restore();
    }
    p.setPen(QPen(s.tick, 1));
    // This is the empty track; the bar is painted over it, one unit inside its edge.
    p.setBrush(s.track);
    p.drawRoundedRect(QRectF(kTrackLeft, kTrackTop, span, kTrackH), 3, 3);
}

void GaugeLinearScale::paintDynamic(QPainter &p)
{
    const GaugeStyleColors &s = style();
    const double w = (kTrackRight - kTrackLeft) * fraction();
    // At the minimum no bar is drawn and only the track shows.
    if (w <= 0)
        return;
    QLinearGradient bar(0, kTrackTop, 0, kTrackTop + kTrackH);
    bar.setColorAt(0, s.bar.lighter(130));
    bar.setColorAt(1, s.bar);
    p.setPen(Qt::NoPen);
    p.setBrush(bar);
    // The bar is inset by one unit on each side, so a length under 2 would turn negative; it is
    // held at 0.
    p.drawRoundedRect(QRectF(kTrackLeft + 1, kTrackTop + 1, std::max(0.0, w - 2), kTrackH - 2), 2, 2);
}

} // namespace kv
