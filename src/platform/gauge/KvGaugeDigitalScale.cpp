#include "KvGaugeDigitalScale.h"

#include "KvGaugeGlyphs.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kv {

GaugeDigitalScale::GaugeDigitalScale(GaugeControl *control) : GaugeScale(control), m_layout(this)
{
    setStyleName(gaugeDefaultStyleName(GaugeScaleType::Digital));
}

GaugeDigitalScale::~GaugeDigitalScale() = default;

void GaugeDigitalScale::setValue(const QString &text)
{
    if (m_value == text)
        return;
    Glyphs before;
    shownGlyphs(before);
    m_value = text;
    Glyphs after;
    shownGlyphs(after);
    if (before.size() != after.size()) {
        changed();
        return;
    }
    // Only the cells whose glyph changed need paint.
    QRectF box;
    Metrics m{};
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (before[i] == after[i])
            continue;
        if (box.isNull()) {
            box = boxInControl();
            if (box.isEmpty())
                return;
            m = metrics();
        }
        areaChanged(cellArea(int(i), box, m));
    }
}

void GaugeDigitalScale::invalidateCache()
{
    m_areas.clear();
    m_cache = QPixmap();
    m_glyphs.clear();
    m_glyphBytes = 0;
}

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

void GaugeDigitalScale::shownGlyphs(Glyphs &out) const
{
    const int used = usedCells();
    const int n = m_digitCount > 0 ? m_digitCount : std::max(1, used);
    out.clear();
    if (m_digitCount > 0 && used > n) {
        out.resize(n);
        std::fill(out.begin(), out.end(), kOverflowGlyph);
        return;
    }
    out.reserve(n);
    for (int i = used; i < n; ++i)
        out.append(quint32(' '));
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
    const double l = t / 2 + 1, r = m.cellW - t / 2 - 1, top = t / 2 + 1, bottom = m.cellH - t / 2 - 1;
    const double mid = m.cellH / 2, cx = m.cellW / 2;
    const double inset = 1.2;
    quint16 mask;
    if (overflow)
        mask = fourteen ? glyphs::kOverflowFourteenSegment : glyphs::kOverflowSevenSegment;
    else
        mask = fourteen ? glyphs::fourteenSegment(cell.ch) : glyphs::sevenSegment(cell.ch);

    QPainterPath onPath, offPath;
    onPath.setFillRule(Qt::WindingFill);
    offPath.setFillRule(Qt::WindingFill);
    auto add = [&](int bit, QPointF a, QPointF b, double ins) {
        (mask & (1u << bit) ? onPath : offPath).addPolygon(segment(a, b, t, ins));
    };
    add(0, {l, top}, {r, top}, inset);
    add(1, {r, top}, {r, mid}, inset);
    add(2, {r, mid}, {r, bottom}, inset);
    add(3, {l, bottom}, {r, bottom}, inset);
    add(4, {l, mid}, {l, bottom}, inset);
    add(5, {l, top}, {l, mid}, inset);
    if (fourteen) {
        add(6, {l, mid}, {cx, mid}, inset);
        add(7, {cx, mid}, {r, mid}, inset);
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
            const bool lit = bits[size_t(y)] & (1u << (cols - 1 - x));
            addDot(lit ? onPath : offPath, QPointF((x + 0.5) * pitch, (y + 0.5) * pitch));
        }
    addDot((cell.point && !overflow) ? onPath : offPath, QPointF(m.cellW + m.gap / 2, (rows - 0.5) * pitch));
    if (off.isValid() && off.alpha() > 0)
        p.fillPath(offPath, off);
    if (on.isValid())
        p.fillPath(onPath, on);
}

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
            p.translate(m.skew * m.cellH, 0);
            p.shear(-m.skew, 0);
        }
        paintCell(p, shown[i], on, off, m);
        p.restore();
    }
}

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
    return t.mapRect(QRectF(0, 0, m.cellW + m.gap, m.cellH)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

const GaugeDigitalScale::LitGlyph &GaugeDigitalScale::litGlyph(int index, quint32 glyph, const QRectF &box,
                                                               const QColor &on, qreal dpr, const Metrics &m)
{
    // A glyph costs up to a cell's pixels; a huge gauge keeps only so many.
    constexpr qint64 kBudgetBytes = 16 << 20;
    if (m_glyphBox != box.size() || m_glyphColor != on.rgba() || m_glyphDpr != dpr ||
        m_glyphs.size() != size_t(cellCount())) {
        m_glyphs.assign(size_t(cellCount()), {});
        m_glyphBytes = 0;
        m_glyphBox = box.size();
        m_glyphColor = on.rgba();
        m_glyphDpr = dpr;
    }
    auto &kept = m_glyphs[size_t(index)];
    if (auto it = kept.constFind(glyph); it != kept.constEnd())
        return *it;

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
    LitGlyph lit;
    if (right >= 0) {
        // Whole logical pixels, so the cut piece lands where the cell would have.
        const int step = int(dpr);
        left -= left % step;
        top -= top % step;
        lit.image = image.copy(left, top, right + 1 - left, bottom + 1 - top);
        lit.image.setDevicePixelRatio(dpr);
        lit.at = area.topLeft() + QPoint(left / step, top / step);
    }
    const qint64 bytes = lit.image.sizeInBytes();
    if (m_glyphBytes + bytes > kBudgetBytes) {
        for (auto &g : m_glyphs)
            g.clear();
        m_glyphBytes = 0;
    }
    m_glyphBytes += bytes;
    return *kept.insert(glyph, lit);
}

void GaugeDigitalScale::paintScale(QPainter &p, const QRectF &box, const QRegion &exposed)
{
    const GaugeStyleColors &s = style();
    const Metrics m = metrics();
    const QSizeF design = designSize();
    const int n = cellCount();
    const auto toDesign = [&box, &design](QPainter &painter, QPointF origin) {
        painter.translate(origin);
        painter.scale(box.width() / design.width(), box.height() / design.height());
    };

    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (box.size() * dpr).toSize();
    if (m_cache.isNull() || m_cache.size() != pixels || m_cacheCells != n ||
        !qFuzzyCompare(m_cache.devicePixelRatioF(), dpr)) {
        m_cache = QPixmap(pixels);
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::transparent);
        m_cacheCells = n;
        QPainter cp(&m_cache);
        cp.setRenderHint(QPainter::Antialiasing);
        toDesign(cp, QPointF(0, 0));
        if (showBackground()) {
            const QRectF panel(1.5, 1.5, design.width() - 3, design.height() - 3);
            QLinearGradient frame(panel.topLeft(), panel.bottomLeft());
            frame.setColorAt(0, s.digitalFrame.lighter(140));
            frame.setColorAt(1, s.digitalFrame.darker(140));
            cp.setPen(QPen(QBrush(frame), 3));
            cp.setBrush(s.digitalBack);
            cp.drawRoundedRect(panel, 8, 8);
            cp.setPen(Qt::NoPen);
        }
        const QColor off = colorFromGaugeAlpha(m_colorOff, s.segmentOff);
        if (off.alpha() > 0) {
            Glyphs blank;
            blank.resize(n);
            std::fill(blank.begin(), blank.end(), quint32(' '));
            paintCells(cp, blank, QColor(), off, m);
        }
    }
    p.drawPixmap(box.topLeft(), m_cache);

    const QColor on = colorFromGaugeAlpha(m_colorOn, s.segmentOn);
    if (!on.isValid() || on.alpha() == 0)
        return;
    Glyphs shown;
    shownGlyphs(shown);
    // Kept glyphs land on the same pixels as drawing afresh only when the
    // painter maps a logical pixel onto whole device pixels.
    const QTransform &device = p.deviceTransform();
    const qreal scale = device.m11();
    const bool wholePixels = device.type() <= QTransform::TxScale && device.m22() == scale && scale >= 1 &&
                             scale == std::round(scale) && device.dx() == std::round(device.dx()) &&
                             device.dy() == std::round(device.dy());
    if (!wholePixels) {
        toDesign(p, box.topLeft());
        paintCells(p, shown, on, QColor(), m);
        return;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!exposed.isEmpty() && !exposed.intersects(cellArea(int(i), box, m)))
            continue;
        const LitGlyph &lit = litGlyph(int(i), shown[i], box, on, scale, m);
        if (!lit.image.isNull())
            p.drawImage(lit.at, lit.image);
    }
}

} // namespace kv
