/*
 * Shows a text as a row of segment or dot matrix cells and keeps what it drew, so that a new value
 * repaints little. The picture has two layers: a panel with the background, frame and unlit cells,
 * and over it one small image per lit glyph. setValue() compares the glyphs shown before and after
 * and reports just the parts that differ; a paint then takes panel and glyphs from the caches and
 * draws the missing ones. Panels and glyph images are shared per thread between scales of one size
 * and look, while each scale keeps its own lists by cell. Those lists must be sized by
 * keepGlyphsFor() before a glyph is looked up.
 */
#include "KvGaugeDigitalScale.h"

#include "KvGaugeControl.h"

#include "KvGaugeGlyphs.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QThreadStorage>

#include <algorithm>
#include <cmath>

namespace kv {

GaugeDigitalScale::GaugeDigitalScale(GaugeControl *control) : GaugeScale(control), m_layout(this)
{
    setStyleName(gaugeDefaultStyleName(GaugeScaleType::Digital));
}

GaugeDigitalScale::~GaugeDigitalScale() = default;

// Compares the cells shown, not just the texts. With four digits "12" and "  12" give the same
// glyphs, as do "1.5" and "1,5", and two texts that both overflow, so none of these changes asks
// for paint.
void GaugeDigitalScale::setValue(const QString &text)
{
    if (m_value == text)
        return;
    Glyphs before;
    shownGlyphs(before);
    m_value = text;
    Glyphs after;
    shownGlyphs(after);
    // The number of cells differs here only when no digit count is set and the text takes more or
    // fewer cells. The design width changes with it, so every cell is scaled and placed anew and
    // no single cell's area would do.
    if (before.size() != after.size()) {
        changed();
        return;
    }
    // Only the cells whose glyph changed need paint, and of those only where
    // the old or the new glyph is lit: the rest shows the panel either way.
    // Kept glyphs know exactly where; without them, the whole cell.
    QRectF box;
    Metrics m{};
    QColor on;
    qreal dpr = 1;
    bool kept = false;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (before[i] == after[i])
            continue;
        // A null box marks that no differing cell was found yet, so geometry, colour and pixel
        // ratio are looked up once, and not at all when nothing differs.
        if (box.isNull()) {
            box = boxInControl();
            if (box.isEmpty())
                return;
            m = metrics();
            on = colorFromGaugeAlpha(m_colorOn, style().segmentOn);
            dpr = control()->pixelRatio();
            kept = on.isValid() && on.alpha() > 0 && dpr >= 1 && dpr == std::round(dpr);
            // litExtent() indexes the lists by cell, so they must have their size before the first
            // call below. The new glyph is drawn while it is measured, and the paint that follows
            // finds it kept.
            if (kept)
                keepGlyphsFor(box, on, dpr);
        }
        if (kept) {
            const QRect lit = litExtent(int(i), before[i], box, on, dpr, m) | litExtent(int(i), after[i], box, on, dpr, m);
            if (!lit.isEmpty())
                areaChanged(lit);
        } else {
            areaChanged(cellArea(int(i), box, m));
        }
    }
}

QRect GaugeDigitalScale::litExtent(int index, quint32 glyph, const QRectF &box, const QColor &on, qreal dpr,
                                   const Metrics &m)
{
    const LitGlyph &lit = litGlyph(index, glyph, box, on, dpr, m);
    if (lit.image.isNull())
        return {};
    // Sizes are rounded up to whole logical pixels: at a ratio of 2 an image 13 device pixels wide
    // takes (13 + 1) / 2 = 7. Rounded down, its last column would be left out of the repaint. A
    // blank cell has a null image and gives an empty rectangle.
    const int step = int(dpr);
    return QRect(box.topLeft().toPoint() + lit.offset,
                 QSize((lit.image.width() + step - 1) / step, (lit.image.height() + step - 1) / step));
}

// Needed for changes that the lists cannot notice by themselves: the kept areas are checked
// against box and cell count, the kept glyphs against size, colour, ratio and count, but neither
// against the display mode. This lets go of the scale's own share only; a panel that another scale
// still holds lives on, and so do the thread's shared glyphs, whose key includes the mode.
void GaugeDigitalScale::invalidateCache()
{
    m_areas.clear();
    m_panel.reset();
    m_glyphs.clear();
    m_shown.clear();
    m_glyphBytes = 0;
}

// Zero, and any negative count, lets the row grow and shrink with the text. A positive count fixes
// the row: shorter texts are padded on the left, longer ones show the overflow sign in every cell.
void GaugeDigitalScale::setDigitCount(int count)
{
    count = std::max(0, count);
    if (m_digitCount == count)
        return;
    m_digitCount = count;
    lookChanged();
}

void GaugeDigitalScale::setDisplayMode(GaugeDigitalDisplayMode mode)
{
    setDisplayModeOrdinal(int(mode));
}

// Returns false and keeps the mode when the ordinal is out of range; true also when the mode was
// set already. Only the two ends are tested, so Segment14 and Matrix8x14Squares must stay the
// first and last of an enum without holes.
bool GaugeDigitalScale::setDisplayModeOrdinal(int ordinal)
{
    if (ordinal < int(GaugeDigitalDisplayMode::Segment14) ||
        ordinal > int(GaugeDigitalDisplayMode::Matrix8x14Squares))
        return false;
    const auto mode = GaugeDigitalDisplayMode(ordinal);
    if (m_mode != mode) {
        m_mode = mode;
        lookChanged();
    }
    return true;
}

// The lit colour is no part of the panel, and the glyph and tile caches have it in their keys, so
// changed() is enough. The unlit colour below is painted into the panel and therefore goes through
// lookChanged().
void GaugeDigitalScale::setSegmentColorOn(GaugeAlphaColor color)
{
    if (m_colorOn == color)
        return;
    m_colorOn = color;
    changed();
}

void GaugeDigitalScale::setSegmentColorOff(GaugeAlphaColor color)
{
    if (m_colorOff == color)
        return;
    m_colorOff = color;
    lookChanged();
}

namespace {

bool isPoint(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

} // namespace

// Counts cells, with a point sharing the cell of the character before it unless that cell has one:
// "1.5" takes 2 cells, ".5" takes 2 and "1..2" takes 3. It must follow the same rule as
// shownGlyphs(), which reserves and pads by this count.
int GaugeDigitalScale::usedCells() const
{
    int used = 0;
    bool lastHasPoint = true; // a leading point takes a cell of its own
    for (const QChar c : m_value) {
        if (!isPoint(c)) {
            ++used;
            lastHasPoint = false;
        } else if (lastHasPoint) {
            ++used;
        } else {
            lastHasPoint = true;
        }
    }
    return used;
}

// Packs each cell into one number: the character's UTF-16 unit in the low 16 bits, with
// kPointGlyph added when its point is lit. The text stands at the right: "1.5" in five digits
// gives three blanks, '1' with a point, and '5'. The result has cellCount() entries, which the
// lists indexed by cell rely on.
void GaugeDigitalScale::shownGlyphs(Glyphs &out) const
{
    const int used = usedCells();
    const int n = m_digitCount > 0 ? m_digitCount : std::max(1, used);
    out.clear();
    // Points that share a cell do not count here: "123.4" fits four digits, "12345" does not.
    if (m_digitCount > 0 && used > n) {
        out.resize(n);
        std::fill(out.begin(), out.end(), kOverflowGlyph);
        return;
    }
    out.reserve(n);
    for (int i = used; i < n; ++i)
        out.append(quint32(' '));
    // Where the text begins after the padding. A leading point must not join a padding blank,
    // since usedCells() counted a cell for it. The comparison with this size also comes before
    // out.last(), which would otherwise be asked of an empty list when there is no padding.
    const qsizetype lead = out.size();
    for (const QChar c : m_value) {
        if (!isPoint(c))
            out.append(c.unicode());
        else if (out.size() == lead || (out.last() & kPointGlyph))
            out.append(quint32(' ') | kPointGlyph);
        else
            out.last() |= kPointGlyph;
    }
}

// At least 1 even for an empty text, so the design size and the lists by cell are not empty.
int GaugeDigitalScale::cellCount() const
{
    if (m_digitCount > 0)
        return m_digitCount;
    return std::max(1, usedCells());
}

bool GaugeDigitalScale::isOverflow() const
{
    return m_digitCount > 0 && usedCells() > m_digitCount;
}

bool GaugeDigitalScale::segmented() const
{
    return m_mode == GaugeDigitalDisplayMode::Segment14 || m_mode == GaugeDigitalDisplayMode::Segment7;
}

// Sizes are in design units, stretched to the real box when painting. The matrix cells are sized
// to give dots the same pitch both ways, because paintMatrix() takes it from the width alone: 50
// by 80 for 5 by 8 dots gives 10, and 56 by 98 for 8 by 14 gives 7.
GaugeDigitalScale::Metrics GaugeDigitalScale::metrics() const
{
    switch (m_mode) {
    case GaugeDigitalDisplayMode::Segment14:
    case GaugeDigitalDisplayMode::Segment7:
        return {60, 100, 22, 16, 0.1};
    case GaugeDigitalDisplayMode::Matrix5x8Dots:
    case GaugeDigitalDisplayMode::Matrix5x8Squares:
        return {50, 80, 16, 16, 0};
    case GaugeDigitalDisplayMode::Matrix8x14Dots:
    case GaugeDigitalDisplayMode::Matrix8x14Squares:
        return {56, 98, 14, 16, 0};
    }
    return {60, 100, 22, 16, 0.1};
}

// Each cell brings the gap after it, the last one too, because its point is drawn there; slanted
// cells add the reach of their slant. Four 5x8 cells are 2 * 16 + 4 * (50 + 16) = 296 wide and 2 *
// 16 + 80 = 112 high.
QSizeF GaugeDigitalScale::designSize() const
{
    const Metrics m = metrics();
    const int n = cellCount();
    return QSizeF(2 * m.margin + n * (m.cellW + m.gap) + m.skew * m.cellH, 2 * m.margin + m.cellH);
}

namespace {

// A segment from a to b with pointed ends, `inset` short of both points.
QPolygonF segment(QPointF a, QPointF b, double thickness, double inset)
{
    // The points must differ, as the length is a divisor. The result is a hexagon whose shoulders
    // lie half the thickness in from each tip and half the thickness to the side, so the ends
    // taper at 45 degrees and two segments meeting at a right angle fit together with a thin gap
    // left by the inset.
    const QLineF line(a, b);
    const double len = line.length();
    const QPointF d = (b - a) / len;
    const QPointF n(-d.y(), d.x());
    const double h = thickness / 2;
    const QPointF a2 = a + d * inset;
    const QPointF b2 = b - d * inset;
    return QPolygonF(
        {a2, a2 + d * h + n * h, b2 - d * h + n * h, b2, b2 - d * h - n * h, a2 + d * h - n * h});
}

} // namespace

void GaugeDigitalScale::paintSegments(QPainter &p, const Cell &cell, bool overflow, const QColor &on,
                                      const QColor &off, const Metrics &m) const
{
    const bool fourteen = m_mode == GaugeDigitalDisplayMode::Segment14;
    const double t = fourteen ? 9 : 11;
    // These are the centre lines of the outer segments, half a thickness and one unit in from the
    // cell's edge. For seven segments t is 11, so l is 6.5 and the left bars cover 1 to 12, inside
    // the cell.
    const double l = t / 2 + 1, r = m.cellW - t / 2 - 1, top = t / 2 + 1, bottom = m.cellH - t / 2 - 1;
    const double mid = m.cellH / 2, cx = m.cellW / 2;
    const double inset = 1.2;
    quint16 mask;
    if (overflow)
        mask = fourteen ? glyphs::kOverflowFourteenSegment : glyphs::kOverflowSevenSegment;
    else
        mask = fourteen ? glyphs::fourteenSegment(cell.ch) : glyphs::sevenSegment(cell.ch);

    // Lit and unlit shapes are each gathered into one path and filled once, so shapes that overlap
    // are not blended twice with a translucent colour. Winding fill keeps such overlaps solid,
    // where the odd-even rule would cut them out.
    QPainterPath onPath, offPath;
    onPath.setFillRule(Qt::WindingFill);
    offPath.setFillRule(Qt::WindingFill);
    auto add = [&](int bit, QPointF a, QPointF b, double ins) {
        (mask & (1u << bit) ? onPath : offPath).addPolygon(segment(a, b, t, ins));
    };
    // The bit numbers are those of the masks from the glyph tables, so order and positions here
    // must change together with them. Bits 0 to 5 run clockwise from the top for the first three,
    // then bottom, lower left and upper left. Bit 6 is the whole middle bar with seven segments
    // but its left half with fourteen.
    add(0, {l, top}, {r, top}, inset);
    add(1, {r, top}, {r, mid}, inset);
    add(2, {r, mid}, {r, bottom}, inset);
    add(3, {l, bottom}, {r, bottom}, inset);
    add(4, {l, mid}, {l, bottom}, inset);
    add(5, {l, top}, {l, mid}, inset);
    if (fourteen) {
        add(6, {l, mid}, {cx, mid}, inset);
        add(7, {cx, mid}, {r, mid}, inset);
        // Diagonals end further from their points than the bars do, 9 * 1.1 = 9.9 units against
        // 1.2, to keep clear of the bars that meet at the corners and the centre.
        const double di = t * 1.1;
        add(8, {l, top}, {cx, mid}, di);
        add(9, {cx, top}, {cx, mid}, inset);
        add(10, {r, top}, {cx, mid}, di);
        add(11, {l, bottom}, {cx, mid}, di);
        add(12, {cx, mid}, {cx, bottom}, inset);
        add(13, {r, bottom}, {cx, mid}, di);
    } else {
        add(6, {l, mid}, {r, mid}, inset);
    }
    const double dotR = t * 0.55;
    const QPointF dot(m.cellW + m.gap / 2 + m.skew * dotR, bottom);
    ((cell.point && !overflow) ? onPath : offPath).addEllipse(dot, dotR, dotR);
    // An invalid colour leaves out its half of the cell. The panel is drawn that way without lit
    // parts, and a glyph image without unlit ones.
    if (off.isValid() && off.alpha() > 0)
        p.fillPath(offPath, off);
    if (on.isValid())
        p.fillPath(onPath, on);
}

void GaugeDigitalScale::paintMatrix(QPainter &p, const Cell &cell, bool overflow, const QColor &on,
                                    const QColor &off, const Metrics &m) const
{
    const bool large = m_mode == GaugeDigitalDisplayMode::Matrix8x14Dots ||
                       m_mode == GaugeDigitalDisplayMode::Matrix8x14Squares;
    const bool dots =
        m_mode == GaugeDigitalDisplayMode::Matrix5x8Dots || m_mode == GaugeDigitalDisplayMode::Matrix8x14Dots;
    const int cols = large ? 8 : 5;
    const int rows = large ? 14 : 8;
    const double pitch = m.cellW / cols;
    const double size = pitch * (dots ? 0.78 : 0.84);

    // Room for the taller matrix; the 5x8 glyphs fill the first 8 rows, and the loop below reads
    // no further than that.
    std::array<quint8, 14> bits{};
    if (large) {
        const auto g = overflow ? glyphs::overflow8x14() : glyphs::matrix8x14(cell.ch);
        std::copy(g.begin(), g.end(), bits.begin());
    } else {
        const auto g = overflow ? glyphs::overflow5x8() : glyphs::matrix5x8(cell.ch);
        std::copy(g.begin(), g.end(), bits.begin());
    }

    QPainterPath onPath, offPath;
    auto addDot = [&](QPainterPath &path, QPointF c) {
        if (dots)
            path.addEllipse(c, size / 2, size / 2);
        else
            path.addRect(QRectF(c.x() - size / 2, c.y() - size / 2, size, size));
    };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The highest used bit of a row is its leftmost dot: with 5 columns, x = 0 tests bit 4
            // and x = 4 tests bit 0.
            const bool lit = bits[size_t(y)] & (1u << (cols - 1 - x));
            addDot(lit ? onPath : offPath, QPointF((x + 0.5) * pitch, (y + 0.5) * pitch));
        }
    addDot((cell.point && !overflow) ? onPath : offPath, QPointF(m.cellW + m.gap / 2, (rows - 0.5) * pitch));
    if (off.isValid() && off.alpha() > 0)
        p.fillPath(offPath, off);
    if (on.isValid())
        p.fillPath(onPath, on);
}

// Unpacks what shownGlyphs() packed. The overflow value is tested before anything is unpacked, as
// it stands for a sign of its own and not for a character with a point.
void GaugeDigitalScale::paintCell(QPainter &p, quint32 glyph, const QColor &on, const QColor &off,
                                  const Metrics &m) const
{
    const bool overflow = glyph == kOverflowGlyph;
    const Cell cell = overflow ? Cell{} : Cell{QChar(char16_t(glyph & 0xffff)), (glyph & kPointGlyph) != 0};
    if (segmented())
        paintSegments(p, cell, overflow, on, off, m);
    else
        paintMatrix(p, cell, overflow, on, off, m);
}

void GaugeDigitalScale::paintCells(QPainter &p, const Glyphs &shown, const QColor &on, const QColor &off,
                                   const Metrics &m) const
{
    for (qsizetype i = 0; i < shown.size(); ++i) {
        p.save();
        p.translate(m.margin + int(i) * (m.cellW + m.gap), m.margin);
        if (segmented()) {
            // Slants the cell to the right about its bottom edge: x becomes x + skew * (cellH -
            // y). With a skew of 0.1 and a height of 100 the top moves 10 units and the bottom
            // stays. The shift comes first so that no part leans out to the left.
            p.translate(m.skew * m.cellH, 0);
            p.shear(-m.skew, 0);
        }
        paintCell(p, shown[i], on, off, m);
        p.restore();
    }
}

// Sets up the same mapping from design units as paintCells() and measureCellArea(): box scale,
// cell offset, slant. The three must stay alike, or a kept glyph would miss the unlit segments of
// the panel or be cut off at its cell's area.
void GaugeDigitalScale::toCell(QPainter &p, const QPointF &origin, const QRectF &box, int index,
                               const Metrics &m) const
{
    const QSizeF design = designSize();
    p.translate(origin);
    p.scale(box.width() / design.width(), box.height() / design.height());
    p.translate(m.margin + index * (m.cellW + m.gap), m.margin);
    if (segmented()) {
        p.translate(m.skew * m.cellH, 0);
        p.shear(-m.skew, 0);
    }
}

// The index must be below cellCount(). The list is measured again when box or cell count differ; a
// change of mode is not seen here and needs invalidateCache().
QRect GaugeDigitalScale::cellArea(int index, const QRectF &box, const Metrics &m) const
{
    // Asked for at every value: kept per box.
    if (m_areaBox != box || m_areas.size() != cellCount()) {
        m_areaBox = box;
        m_areas.resize(cellCount());
        for (qsizetype i = 0; i < m_areas.size(); ++i)
            m_areas[i] = measureCellArea(int(i), box, m);
    }
    return m_areas[index];
}

QRect GaugeDigitalScale::measureCellArea(int index, const QRectF &box, const Metrics &m) const
{
    // Everything a cell draws, its point included, stays inside the cell and
    // the gap after it; antialiasing may reach one pixel further.
    const QSizeF design = designSize();
    QTransform t;
    t.translate(box.left(), box.top());
    t.scale(box.width() / design.width(), box.height() / design.height());
    t.translate(m.margin + index * (m.cellW + m.gap), m.margin);
    if (segmented()) {
        t.translate(m.skew * m.cellH, 0);
        t.shear(-m.skew, 0);
    }
    // This is the upright box around a slanted cell, so it is wider than the step from one cell to
    // the next and overlaps the neighbour's.
    return t.mapRect(QRectF(0, 0, m.cellW + m.gap, m.cellH)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

namespace {

// Paints may copy opaque parts instead of blending them.
bool s_opaqueCopies = true;

// A glyph costs up to a cell's pixels; a huge gauge keeps only so many.
constexpr qint64 kGlyphBudgetBytes = 16 << 20;
// And the glyphs shared between the scales of a thread only so many more.
constexpr qint64 kSharedBudgetBytes = 32 << 20;
// The panel is left out under a copied glyph of at least so many pixels.
constexpr qint64 kSkipUnderPixels = 64 * 64;

// What of `outer` lies outside `hole`, as up to four boxes: above, below, left, right.
template <qsizetype N> void aroundHole(const QRect &outer, const QRect &hole, QVarLengthArray<QRect, N> &out)
{
    if (hole.isEmpty()) {
        out.append(outer);
        return;
    }
    // The hole must lie within the outer box; callers pass an intersection. Above and below take
    // the full width, left and right just the hole's height, so no parts overlap. From 100 by 40
    // with a hole of 30 by 20 at (20, 10) come 100x10, 100x10, 20x20 and 50x20. A side that the
    // hole touches gives an invalid part, which is dropped.
    const QRect parts[] = {
        QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), hole.top() - 1)),
        QRect(QPoint(outer.left(), hole.bottom() + 1), QPoint(outer.right(), outer.bottom())),
        QRect(QPoint(outer.left(), hole.top()), QPoint(hole.left() - 1, hole.bottom())),
        QRect(QPoint(hole.right() + 1, hole.top()), QPoint(outer.right(), hole.bottom())),
    };
    for (const QRect &part : parts)
        if (part.isValid())
            out.append(part);
}

// The largest box around the middle of `image` whose pixels are all opaque,
// found row by row, in whole steps of `step` device pixels (a logical pixel).
QRect opaqueMiddle(const QImage &image, int step)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0)
        return {};
    const int cx = w / 2, cy = h / 2;
    // The opaque run through the middle column of each row; left > right when none.
    std::vector<int> lefts(static_cast<size_t>(h)), rights(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // A row whose middle pixel is not opaque keeps this empty run, with left one more than
        // right. One such row in the middle half is enough to make the shared width empty and the
        // whole result with it.
        int l = cx, r = cx - 1;
        if (qAlpha(row[cx]) == 255) {
            while (l > 0 && qAlpha(row[l - 1]) == 255)
                --l;
            r = cx;
            while (r + 1 < w && qAlpha(row[r + 1]) == 255)
                ++r;
        }
        lefts[size_t(y)] = l;
        rights[size_t(y)] = r;
    }
    // The width the middle half of the rows shares, then as many rows as keep it.
    int left = 0, right = w - 1;
    // For a height of 40 these are rows 10 to 30. Rounded corners lie outside them as a rule, so
    // they cost rows at the top and bottom and not width along the whole panel.
    for (int y = h / 4; y <= (3 * h) / 4 && y < h; ++y) {
        left = std::max(left, lefts[size_t(y)]);
        right = std::min(right, rights[size_t(y)]);
    }
    if (left > right)
        return {};
    const auto spans = [&](int y) { return lefts[size_t(y)] <= left && rights[size_t(y)] >= right; };
    if (!spans(cy))
        return {};
    int top = cy, bottom = cy;
    while (top > 0 && spans(top - 1))
        --top;
    while (bottom + 1 < h && spans(bottom + 1))
        ++bottom;
    // The box is rounded inwards, because a logical pixel counts only if all its device pixels are
    // opaque. At a step of 2 a left edge of 3 becomes 4, and a right edge of 10 becomes 9, the end
    // of the last whole pair. If nothing is left the result is empty.
    const auto up = [step](int v) { return (v + step - 1) / step * step; };
    const auto down = [step](int v) { return v / step * step; };
    const QRect area(QPoint(up(left), up(top)), QPoint(down(right + 1) - 1, down(bottom + 1) - 1));
    return area.isValid() ? area : QRect();
}

} // namespace

// The cell count belongs here because more cells in the same box make each of them narrower. The
// box's position is left out: the kept offset is counted from the box's corner, so gauges in
// different places can share an image.
struct GaugeDigitalScale::SharedGlyphKey
{
    QSize box;
    QRgb on;
    int step;
    int mode;
    int cells;
    int index;
    quint32 glyph;
    bool operator==(const SharedGlyphKey &) const = default;
};

size_t qHash(const GaugeDigitalScale::SharedGlyphKey &k, size_t seed)
{
    return qHashMulti(seed, k.box.width(), k.box.height(), k.on, k.step, k.mode, k.cells, k.index, k.glyph);
}

struct GaugeDigitalScale::SharedGlyphs
{
    QHash<SharedGlyphKey, SharedGlyph> glyphs;
    qint64 bytes = 0;
};

GaugeDigitalScale::SharedGlyphs &GaugeDigitalScale::sharedGlyphs()
{
    // Painting happens on one thread; each thread that paints has its own.
    // Not thread_local: exit() destroys that first, and a program that leaves
    // from inside exit() (the display gone) still builds and paints gauges.
    static QThreadStorage<SharedGlyphs *> shared;
    if (!shared.hasLocalData())
        shared.setLocalData(new SharedGlyphs);
    return *shared.localData();
}

// One switch for the digital scales of all threads. It is read at the next paint and asks for none
// itself; without copies, paintScale() blends the whole panel and the glyph images.
void GaugeDigitalScale::setOpaqueCopies(bool enabled)
{
    s_opaqueCopies = enabled;
}

// Styles are told apart by their address, not their colours: equal styles at two addresses get a
// panel each. The lit colour is missing because a panel holds nothing lit.
struct GaugeDigitalScale::PanelKey
{
    QSize box;
    qreal dpr;
    int cells;
    int mode;
    const GaugeStyleColors *style;
    bool background;
    GaugeAlphaColor off;
    bool operator==(const PanelKey &) const = default;
};

size_t qHash(const GaugeDigitalScale::PanelKey &k, size_t seed)
{
    return qHashMulti(seed, k.box.width(), k.box.height(), k.dpr, k.cells, k.mode, quintptr(k.style),
                      k.background, k.off);
}

// Enough as a key only within one panel: size, ratio, mode and cell count are settled by the panel
// that owns the tiles.
struct GaugeDigitalScale::TileKey
{
    int index;
    quint32 glyph;
    QRgb on;
    bool operator==(const TileKey &) const = default;
};

size_t qHash(const GaugeDigitalScale::TileKey &k, size_t seed)
{
    return qHashMulti(seed, k.index, k.glyph, k.on);
}

struct GaugeDigitalScale::Panel
{
    int cells = 0;
    QImage cache;
    // Where the cache is opaque (device pixels from its top left, whole
    // logical pixels), and that part as an opaque image on the cache's
    // pixels: drawn, it is copied instead of blended.
    QRect opaqueArea;
    // This image owns no pixels but points into the cache, so the cache must not be replaced or
    // drawn on once this is set.
    QImage opaque;
    QHash<TileKey, QImage> tiles;
    qint64 tileBytes = 0;
};

// The table holds weak pointers, so a panel lives as long as some scale has it in m_panel. Entries
// left behind by dead panels are swept out when makeCache() next adds one.
QHash<GaugeDigitalScale::PanelKey, std::weak_ptr<GaugeDigitalScale::Panel>> &GaugeDigitalScale::sharedPanels()
{
    // Per thread, as the glyphs above.
    static QThreadStorage<QHash<PanelKey, std::weak_ptr<Panel>> *> panels;
    if (!panels.hasLocalData())
        panels.setLocalData(new QHash<PanelKey, std::weak_ptr<Panel>>);
    return *panels.localData();
}

void GaugeDigitalScale::makeCache(const QRectF &box, const QSize &pixels, qreal dpr, int cells,
                                  const GaugeStyleColors &s, const Metrics &m)
{
    // Scales of one size and look share their panel and the tiles made on it.
    const PanelKey key{box.size().toSize(), dpr, cells, int(m_mode), &s, showBackground(), m_colorOff};
    auto &panels = sharedPanels();
    std::shared_ptr<Panel> panel = panels.value(key).lock();
    if (!panel) {
        panel = std::make_shared<Panel>();
        drawPanelCache(*panel, box, pixels, dpr, cells, s, m);
        panels.removeIf([](const auto &it) { return it.value().expired(); });
        panels.insert(key, panel);
    }
    m_panel = panel;
    // Tiles hold the old panel.
    m_glyphs.clear();
    // With the lists empty, keepGlyphsFor() sizes them again. In a paint it therefore has to run
    // after this method.
    m_shown.clear();
    m_glyphBytes = 0;
}

void GaugeDigitalScale::drawPanelCache(Panel &panel, const QRectF &box, const QSize &pixels, qreal dpr,
                                       int cells, const GaugeStyleColors &s, const Metrics &m) const
{
    const QSizeF design = designSize();
    panel.cells = cells;
    QImage &cache = panel.cache;
    cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    cache.setDevicePixelRatio(dpr);
    cache.fill(Qt::transparent);
    {
        QPainter cp(&cache);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.scale(box.width() / design.width(), box.height() / design.height());
        if (showBackground()) {
            // The pen is 3 units wide and centred on the outline, so half of it, 1.5, has to fit
            // between outline and edge.
            const QRectF frameBox(1.5, 1.5, design.width() - 3, design.height() - 3);
            QLinearGradient frame(frameBox.topLeft(), frameBox.bottomLeft());
            frame.setColorAt(0, s.digitalFrame.lighter(140));
            frame.setColorAt(1, s.digitalFrame.darker(140));
            cp.setPen(QPen(QBrush(frame), 3));
            cp.setBrush(s.digitalBack);
            cp.drawRoundedRect(frameBox, 8, 8);
            cp.setPen(Qt::NoPen);
        }
        const QColor off = colorFromGaugeAlpha(m_colorOff, s.segmentOff);
        // Unlit segments become part of the panel here, with no lit colour given. A value change
        // then needs nothing but lit glyphs laid over it.
        if (off.alpha() > 0) {
            Glyphs blank;
            blank.resize(cells);
            std::fill(blank.begin(), blank.end(), quint32(' '));
            paintCells(cp, blank, QColor(), off, m);
        }
    }
    // Only an opaque panel at whole pixel ratios: elsewhere the blend stays.
    if (showBackground() && s.digitalBack.alpha() == 255 && dpr >= 1 && dpr == std::round(dpr))
        panel.opaqueArea = opaqueMiddle(cache, int(dpr));
    if (!panel.opaqueArea.isEmpty()) {
        // The same pixels read as opaque ones: their alpha is all 255.
        const QImage &pixelsOf = cache;
        const QRect &area = panel.opaqueArea;
        // Starts at the area's first pixel, 4 bytes for each pixel to the left of it, and keeps
        // the cache's bytes per line, so that every row steps over what lies beside the area.
        panel.opaque = QImage(pixelsOf.constScanLine(area.top()) + area.left() * 4, area.width(),
                              area.height(), pixelsOf.bytesPerLine(), QImage::Format_RGB32);
        panel.opaque.setDevicePixelRatio(dpr);
    }
}

// Empties and sizes both lists when something their images depend on differs. They get the same
// length, one entry per cell, which litGlyph() and glyphTile() index without a check. Only the
// box's size counts, so a gauge that merely moved keeps its glyphs.
void GaugeDigitalScale::keepGlyphsFor(const QRectF &box, const QColor &on, qreal dpr)
{
    if (m_glyphBox != box.size() || m_glyphColor != on.rgba() || m_glyphDpr != dpr ||
        m_glyphs.size() != size_t(cellCount())) {
        m_glyphs.assign(size_t(cellCount()), {});
        m_shown.assign(size_t(cellCount()), {});
        m_glyphBytes = 0;
        m_glyphBox = box.size();
        m_glyphColor = on.rgba();
        m_glyphDpr = dpr;
    }
}

GaugeDigitalScale::SharedGlyph GaugeDigitalScale::drawLitGlyph(int index, quint32 glyph, const QRectF &box,
                                                               const QColor &on, qreal dpr,
                                                               const Metrics &m) const
{
    const QRect area = cellArea(index, box, m);
    QImage image((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter gp(&image);
        gp.setRenderHint(QPainter::Antialiasing);
        // The same steps as drawing straight onto the control, shifted by whole pixels.
        toCell(gp, box.topLeft() - QPointF(area.topLeft()), box, index, m);
        paintCell(gp, glyph, on, QColor(), m);
    }
    // Keep only the rows and columns that something lit touches.
    const int width = image.width(), height = image.height();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (row[x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    SharedGlyph lit;
    if (right >= 0) {
        // Whole logical pixels, so the cut piece lands where the cell would have.
        const int step = int(dpr);
        // With a step of 2, a first lit column of 5 is cut from 4, which is logical pixel 2. An
        // offset of 2.5 could not be kept in whole logical pixels, and the glyph would land half a
        // pixel off. The right edge stays as found, so the width may be odd.
        left -= left % step;
        top -= top % step;
        lit.image = image.copy(left, top, right + 1 - left, bottom + 1 - top);
        lit.image.setDevicePixelRatio(dpr);
        lit.offset = area.topLeft() + QPoint(left / step, top / step) - box.topLeft().toPoint();
    }
    return lit;
}

// Looks in the cell's own list, then in the thread's shared one, and draws only if both lack the
// glyph. The reference points into the cell's hash and may not outlast the next insertion, so
// callers read or copy it at once.
const GaugeDigitalScale::LitGlyph &GaugeDigitalScale::litGlyph(int index, quint32 glyph, const QRectF &box,
                                                               const QColor &on, qreal dpr, const Metrics &m)
{
    auto &kept = m_glyphs[size_t(index)];
    if (auto it = kept.constFind(glyph); it != kept.constEnd())
        return *it;

    // Scales of one size and look share what they drew.
    const int step = int(dpr);
    const SharedGlyphKey key{box.size().toSize(), on.rgba(), step, int(m_mode), cellCount(), index, glyph};
    SharedGlyphs &shared = sharedGlyphs();
    SharedGlyph drawn;
    if (auto it = shared.glyphs.constFind(key); it != shared.glyphs.constEnd()) {
        drawn = *it;
    } else {
        drawn = drawLitGlyph(index, glyph, box, on, dpr, m);
        const qint64 bytes = drawn.image.sizeInBytes();
        // The whole table is dropped rather than its oldest entries. Images already handed out
        // stay valid, since a QImage shares its pixels by reference count.
        if (shared.bytes + bytes > kSharedBudgetBytes) {
            shared.glyphs.clear();
            shared.bytes = 0;
        }
        shared.bytes += bytes;
        shared.glyphs.insert(key, drawn);
    }
    LitGlyph lit;
    lit.image = drawn.image;
    lit.offset = drawn.offset;
    if (!lit.image.isNull())
        lit.pixels = QRect(lit.offset * step, lit.image.size());
    // Charged before the glyph goes in: this may empty the lists of all cells, and would throw out
    // the new glyph if it were there already. The reference to this cell's list stays good,
    // because the lists are emptied and not removed.
    chargeKept(lit.image.sizeInBytes());
    return *kept.insert(glyph, lit);
}

void GaugeDigitalScale::chargeKept(qint64 bytes)
{
    // A glyph costs up to a cell's pixels; a huge gauge keeps only so many.
    if (m_glyphBytes + bytes > kGlyphBudgetBytes) {
        // The budget is one for all cells together, 16 MiB: glyphs of 200 by 400 pixels take
        // 320,000 bytes each, so 52 fit. What the cells show now is held by m_shown as well and
        // survives this.
        for (auto &g : m_glyphs)
            g.clear();
        m_glyphBytes = 0;
    }
    m_glyphBytes += bytes;
}

// Gives the glyph already blended onto its piece of panel, to be copied instead of blended, or
// null when the glyph must be blended. The tile is made once, but the neighbours are checked at
// each call, since their glyphs change independently of this one. The pointer leads into m_shown
// and holds until that list is reset or the cell takes another glyph.
const QImage *GaugeDigitalScale::glyphTile(int index)
{
    ShownCell &cell = m_shown[size_t(index)];
    LitGlyph &lit = cell.lit;
    if (!lit.tileTried) {
        // Set before the test, so that a glyph reaching beyond the opaque area is not tried again
        // at every paint.
        lit.tileTried = true;
        if (m_panel->opaqueArea.contains(lit.pixels)) {
            const TileKey key{index, cell.glyph, m_glyphColor};
            auto &tiles = m_panel->tiles;
            if (auto it = tiles.constFind(key); it != tiles.constEnd()) {
                lit.tile = *it;
            } else {
                // The panel there, opaque, with the glyph blended on as onto the control.
                QImage tile = m_panel->cache.copy(lit.pixels);
                // At a ratio of 1 the painter counts in device pixels, so the glyph goes on one
                // pixel to one. The real ratio is put back once it is drawn.
                tile.setDevicePixelRatio(1);
                {
                    QPainter tp(&tile);
                    tp.drawImage(QRectF(tile.rect()), lit.image, QRectF(lit.image.rect()));
                }
                // The piece lies wholly in the opaque area, and blending onto opaque pixels leaves
                // them opaque, so the same bytes can be read as a format without alpha.
                tile.reinterpretAsFormat(QImage::Format_RGB32);
                tile.setDevicePixelRatio(m_panel->cache.devicePixelRatio());
                if (m_panel->tileBytes + tile.sizeInBytes() > kGlyphBudgetBytes) {
                    tiles.clear();
                    m_panel->tileBytes = 0;
                }
                m_panel->tileBytes += tile.sizeInBytes();
                tiles.insert(key, tile);
                lit.tile = tile;
            }
            chargeKept(lit.tile.sizeInBytes());
        }
        // Kept with the glyph for the next time the cell shows it.
        auto &kept = m_glyphs[size_t(index)];
        // The charge above may just have emptied this list, so the glyph need not be there any
        // more. The cell's own copy in m_shown has the tile either way.
        if (auto it = kept.find(cell.glyph); it != kept.end())
            *it = lit;
    }
    if (lit.tile.isNull())
        return nullptr;
    // A neighbour's lit glyph reaching in would be painted over.
    for (size_t j = 0; j < m_shown.size(); ++j)
        if (int(j) != index && m_shown[j].lit.pixels.intersects(lit.pixels))
            return nullptr;
    return &lit.tile;
}

// Positions on the control are in logical pixels and source rectangles in device pixels, hence the
// factor step. An empty exposed region stands for the whole panel. The covered boxes must be
// filled by opaque tiles afterwards, because the panel is left out there.
void GaugeDigitalScale::drawPanel(QPainter &p, const QRectF &box, const QRegion &exposed,
                                  const QVarLengthArray<QRect, 16> &covered, int step)
{
    const Panel &panel = *m_panel;
    const QPoint origin = box.topLeft().toPoint();
    const QRect whole(origin, panel.cache.size() / step);
    const QRect paint = exposed.isEmpty() ? whole : exposed.boundingRect() & whole;
    const QRect opaque(origin + panel.opaqueArea.topLeft() / step, panel.opaqueArea.size() / step);
    const QRect core = paint & opaque;
    if (core.isEmpty()) {
        p.drawImage(box.topLeft(), panel.cache);
        return;
    }
    // The opaque part is copied, but for where an opaque glyph will be copied
    // over it; what lies around it, the frame's edge and the corners, is blended.
    QVarLengthArray<QRect, 16> pieces{core};
    // Cuts the glyphs out one after another, each from all pieces the earlier ones left. A glyph
    // that misses a piece leaves it whole.
    for (const QRect &glyph : covered) {
        QVarLengthArray<QRect, 16> left;
        for (const QRect &piece : pieces)
            aroundHole(piece, piece & glyph, left);
        pieces = left;
    }
    for (const QRect &piece : pieces)
        p.drawImage(QPointF(piece.topLeft()), panel.opaque,
                    QRectF(QRect((piece.topLeft() - opaque.topLeft()) * step, piece.size() * step)));
    QVarLengthArray<QRect, 4> around;
    aroundHole(paint, core, around);
    for (const QRect &part : around)
        if (part.isValid())
            p.drawImage(QPointF(part.topLeft()), panel.cache,
                        QRectF(QRect((part.topLeft() - origin) * step, part.size() * step)));
}

// Brings the panel up to date, finds the glyph of each cell, then draws panel first and glyphs
// over it. When logical pixels do not fall on whole device pixels the glyph images are not used,
// and the lit cells are drawn as shapes.
void GaugeDigitalScale::paintScale(QPainter &p, const QRectF &box, const QRegion &exposed)
{
    const GaugeStyleColors &s = style();
    const Metrics m = metrics();
    const int n = cellCount();

    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (box.size() * dpr).toSize();
    // Only size, cell count and ratio are compared. Mode, style, background and unlit colour also
    // shape the panel, but a change of those shows up here only after invalidateCache() has
    // dropped it.
    if (!m_panel || m_panel->cache.size() != pixels || m_panel->cells != n ||
        !qFuzzyCompare(m_panel->cache.devicePixelRatio(), dpr))
        makeCache(box, pixels, dpr, n, s, m);
    const QImage &cache = m_panel->cache;

    // Kept glyphs land on the same pixels as drawing afresh, and kept pictures
    // are copied one to one, only when the painter maps a logical pixel onto
    // whole device pixels.
    const QTransform &device = p.deviceTransform();
    // The device transform includes the pixel ratio, so this is 2 on a plain control at a ratio of
    // 2. Rotation, slant, unequal scales, a scale of 1.5 or a shift by half a pixel all rule out
    // kept images.
    const qreal scale = device.m11();
    const bool wholePixels = device.type() <= QTransform::TxScale && device.m22() == scale && scale >= 1 &&
                             scale == std::round(scale) && device.dx() == std::round(device.dx()) &&
                             device.dy() == std::round(device.dy());
    // A painter that zooms twice on a device with a ratio of 1 has a whole scale of 2, but the
    // cache was made for 1. Its pixels would be stretched, so such a paint does not copy.
    const bool copies =
        s_opaqueCopies && wholePixels && scale == cache.devicePixelRatio() && !m_panel->opaque.isNull();

    const QColor on = colorFromGaugeAlpha(m_colorOn, s.segmentOn);
    const bool lit = on.isValid() && on.alpha() > 0;
    Glyphs shown;
    if (lit)
        shownGlyphs(shown);
    if (!wholePixels) {
        p.drawImage(box.topLeft(), cache);
        if (!lit)
            return;
        p.translate(box.topLeft());
        const QSizeF design = designSize();
        p.scale(box.width() / design.width(), box.height() / design.height());
        paintCells(p, shown, on, QColor(), m);
        return;
    }

    // The glyphs to draw, and where a copied one covers the panel whole.
    QVarLengthArray<std::pair<QPoint, const QImage *>, 16> glyphs;
    QVarLengthArray<QRect, 16> covered;
    if (lit) {
        keepGlyphsFor(box, on, scale);
        // Every cell's glyph first: a copy must know its neighbours'.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            ShownCell &cell = m_shown[size_t(i)];
            // A cell that still shows the same glyph keeps its entry, tile included. Entries
            // become invalid when keepGlyphsFor() resets the list.
            if (!cell.valid || cell.glyph != shown[i]) {
                cell.lit = litGlyph(int(i), shown[i], box, on, scale, m);
                cell.glyph = shown[i];
                cell.valid = true;
            }
        }
        const int step = int(scale);
        const QPoint origin = box.topLeft().toPoint();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const LitGlyph &glyph = m_shown[size_t(i)].lit;
            if (glyph.image.isNull() || (!exposed.isEmpty() && !exposed.intersects(cellArea(int(i), box, m))))
                continue;
            const QImage *tile = copies ? glyphTile(int(i)) : nullptr;
            const QPoint at = origin + glyph.offset;
            // These pointers lead into m_shown, so that list must not be resized or refilled
            // before the drawing at the end.
            glyphs.append({at, tile ? tile : &glyph.image});
            // Skipping the panel under a small glyph saves less than the extra draws cost.
            if (tile && qint64(tile->width()) * tile->height() >= kSkipUnderPixels)
                covered.append( // whole logical pixels: an odd width covers half of its last one
                    QRect(at.x(), at.y(), tile->width() / step, tile->height() / step));
        }
    }
    if (copies)
        drawPanel(p, box, exposed, covered, int(scale));
    else
        p.drawImage(box.topLeft(), cache);
    for (const auto &[at, image] : glyphs)
        p.drawImage(at, *image);
}

// Finds a box, in control coordinates, that is opaque whatever the value; the control lays its
// face there. It paints the row of cells once into an image and trims it until its edges are
// opaque. An empty result means no such box of at least 4 by 4 logical pixels was found.
QRect GaugeDigitalScale::opaqueArea(const QRectF &area, qreal dpr)
{
    const int n = cellCount();
    if (!isVisible() || !showBackground() || n <= 0)
        return {};
    const QRectF box = bounds(area);
    if (box.width() < 1 || box.height() < 1)
        return {};
    const Metrics m = metrics();
    const QRect row = (cellArea(0, box, m) | cellArea(n - 1, box, m)) & area.toRect();
    // Between device pixels, a pixel beyond must be opaque as well.
    const int edge = dpr == std::round(dpr) ? 0 : 1;
    if (row.width() < 4 + 2 * edge || row.height() < 4 + 2 * edge)
        return {};
    // The panel and unlit cells do not change with the value, and lit cells
    // only add to them: painted once, they show where the row is opaque.
    QImage image((QSizeF(row.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-row.topLeft());
        paint(p, area, QRegion(row));
    }
    // Whether every device pixel of a rectangle (logical, in the row) is opaque.
    const auto opaque = [&image, dpr](const QRect &r) {
        // Rounds outwards, so a device pixel touched only in part must be opaque too: at a ratio
        // of 1.5, logical column 3 spans 4.5 to 6 and tests pixels 4 and 5.
        const QRect pixels = QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect() &
                             image.rect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (qAlpha(line[x]) != 255)
                    return false;
        }
        return true;
    };
    // Sides are taken off while they touch what is not opaque (the panel's
    // frame and corners on a small gauge).
    QRect r(QPoint(0, 0), row.size());
    // Each round tests the four sides, one logical pixel thick, and takes off those that fail; r
    // shrinks at once, so the next side is taken from the smaller box. It ends when a round
    // removes nothing or the box gets too small.
    for (bool peeled = true; peeled && r.width() > 2 * edge && r.height() > 2 * edge;) {
        peeled = false;
        const auto peel = [&](const QRect &side, const QMargins &cut) {
            if (!opaque(side)) {
                r = r.marginsRemoved(cut);
                peeled = true;
            }
        };
        peel(QRect(r.left(), r.top(), r.width(), 1), QMargins(0, 1, 0, 0));
        peel(QRect(r.left(), r.bottom(), r.width(), 1), QMargins(0, 0, 0, 1));
        peel(QRect(r.left(), r.top(), 1, r.height()), QMargins(1, 0, 0, 0));
        peel(QRect(r.right(), r.top(), 1, r.height()), QMargins(0, 0, 1, 0));
    }
    r = r.marginsRemoved(QMargins(edge, edge, edge, edge));
    // The rounds above looked at the sides alone, so the inside is tested here, together with the
    // spare edge that a fractional ratio asks for.
    if (r.width() < 4 || r.height() < 4 || !opaque(r.marginsAdded(QMargins(edge, edge, edge, edge))))
        return {};
    return r.translated(row.topLeft());
}

} // namespace kv
