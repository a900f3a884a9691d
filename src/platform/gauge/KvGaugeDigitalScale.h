#pragma once

#include "KvGaugeColor.h"
#include "KvGaugeScale.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <vector>

namespace kv {

enum class GaugeDigitalDisplayMode : int {
    Segment14 = 0,
    Segment7 = 1,
    Matrix5x8Dots = 2,
    Matrix5x8Squares = 3,
    Matrix8x14Dots = 4,
    Matrix8x14Squares = 5,
};

// A text shown in segment or dot-matrix cells, right-aligned. A point or
// comma lights the point of the cell before it. A text that needs more cells
// than the digit count shows the overflow pattern in every cell instead of a
// cut-off value. A digit count of 0 gives as many cells as the text needs.
class GaugeDigitalScale : public GaugeScale
{
public:
    explicit GaugeDigitalScale(GaugeControl *control);
    ~GaugeDigitalScale() override;

    GaugeScaleType scaleType() const override { return GaugeScaleType::Digital; }

    QString value() const { return m_value; }
    void setValue(const QString &text);
    int digitCount() const { return m_digitCount; }
    void setDigitCount(int count);
    GaugeDigitalDisplayMode displayMode() const { return m_mode; }
    void setDisplayMode(GaugeDigitalDisplayMode mode);
    // Takes a stored ordinal; one outside the modes leaves the mode as it is
    // and gives false.
    bool setDisplayModeOrdinal(int ordinal);

    // kGaugeDefaultColor takes the style's colour; 0 draws nothing.
    GaugeAlphaColor segmentColorOn() const { return m_colorOn; }
    void setSegmentColorOn(GaugeAlphaColor color);
    GaugeAlphaColor segmentColorOff() const { return m_colorOff; }
    void setSegmentColorOff(GaugeAlphaColor color);

    // True when the current value does not fit the digit count.
    bool isOverflow() const;

    // Off: every paint blends the cached panel and glyphs, even where an opaque
    // copy would give the same pixels; for comparing the two ways.
    static void setOpaqueCopies(bool enabled);

    GaugeLayoutOptions &layout() override { return m_layout; }
    GaugeRectangularLayoutOptions *rectangularLayout() override { return &m_layout; }
    // The cells' row, where the panel lies opaque beneath it.
    QRect opaqueArea(const QRectF &area, qreal dpr) override;

protected:
    QSizeF designSize() const override;
    bool stretched() override { return m_layout.stretch(); }
    void paintScale(QPainter &painter, const QRectF &box, const QRegion &exposed) override;
    void invalidateCache() override;

private:
    struct Cell
    {
        QChar ch = QLatin1Char(' ');
        bool point = false;
    };
    struct Metrics
    {
        double cellW, cellH, gap, margin, skew;
    };
    // What a cell shows, as one number: the character in the low 16 bits and
    // the point in bit 16; kOverflowGlyph in every cell when the text does not fit.
    static constexpr quint32 kPointGlyph = 1u << 16;
    static constexpr quint32 kOverflowGlyph = 1u << 17;
    using Glyphs = QVarLengthArray<quint32, 16>;
    struct LitGlyph
    {
        QImage image;  // null when nothing is lit
        QPoint offset; // its top left, from the scale's top left
        QRect pixels;  // its device pixels, from the scale's top left
        // The opaque panel under it with the glyph blended on, to copy instead
        // of blending; made at the first paint that may copy it.
        QImage tile;
        bool tileTried = false;
    };
    // What a cell showed at the last paint.
    struct ShownCell
    {
        quint32 glyph = 0;
        bool valid = false;
        LitGlyph lit;
    };

    // The glyph of every cell, right-aligned.
    void shownGlyphs(Glyphs &out) const;
    // The cells the text takes, its points sharing the cell before them.
    int usedCells() const;
    int cellCount() const;
    Metrics metrics() const;
    bool segmented() const;
    // The pixels cell `index` may touch when the scale fills `box`, whole
    // pixels, rounded outward (a slanted cell reaches over its neighbour's).
    QRect cellArea(int index, const QRectF &box, const Metrics &m) const;
    QRect measureCellArea(int index, const QRectF &box, const Metrics &m) const;
    // Sets up `p`, mapped onto `box` at `origin`, to draw cell `index` in the cell's own units.
    void toCell(QPainter &p, const QPointF &origin, const QRectF &box, int index, const Metrics &m) const;
    // Lit parts in `on` when it is valid, unlit parts in `off` when it is valid.
    void paintSegments(QPainter &p, const Cell &cell, bool overflow, const QColor &on, const QColor &off,
                       const Metrics &m) const;
    void paintMatrix(QPainter &p, const Cell &cell, bool overflow, const QColor &on, const QColor &off,
                     const Metrics &m) const;
    void paintCell(QPainter &p, quint32 glyph, const QColor &on, const QColor &off, const Metrics &m) const;
    void paintCells(QPainter &p, const Glyphs &shown, const QColor &on, const QColor &off,
                    const Metrics &m) const;
    // The panel and the unlit segments, drawn once for all the scales of a
    // thread of one size and look.
    struct PanelKey;
    struct TileKey;
    struct Panel;
    friend size_t qHash(const PanelKey &key, size_t seed);
    friend size_t qHash(const TileKey &key, size_t seed);
    static QHash<PanelKey, std::weak_ptr<Panel>> &sharedPanels();
    void drawPanelCache(Panel &panel, const QRectF &box, const QSize &pixels, qreal dpr, int cells,
                        const GaugeStyleColors &s, const Metrics &m) const;
    // Takes the panel and the unlit segments for a box of `pixels` device pixels.
    void makeCache(const QRectF &box, const QSize &pixels, qreal dpr, int cells, const GaugeStyleColors &s,
                   const Metrics &m);
    // Draws the cache where `exposed` lies, copying its opaque part but for
    // what `covered` copies over, `step` device pixels a logical one.
    void drawPanel(QPainter &p, const QRectF &box, const QRegion &exposed,
                   const QVarLengthArray<QRect, 16> &covered, int step);
    // Drops the kept glyphs unless they are for this size, colour and pixel ratio.
    void keepGlyphsFor(const QRectF &box, const QColor &on, qreal dpr);
    // Counts kept pictures against the budget, dropping the kept glyphs when it is spent.
    void chargeKept(qint64 bytes);
    // Where a cell's glyph lights pixels (control coordinates); empty when nowhere.
    QRect litExtent(int index, quint32 glyph, const QRectF &box, const QColor &on, qreal dpr, const Metrics &m);
    // The lit parts of one cell drawn for a scale of this size and look, cut to what they cover.
    struct SharedGlyph
    {
        QImage image;
        QPoint offset;
    };
    struct SharedGlyphKey;
    struct SharedGlyphs;
    friend size_t qHash(const SharedGlyphKey &key, size_t seed);
    static SharedGlyphs &sharedGlyphs();
    SharedGlyph drawLitGlyph(int index, quint32 glyph, const QRectF &box, const QColor &on, qreal dpr,
                             const Metrics &m) const;
    // The lit parts of one cell, kept per glyph; valid until the next glyph is kept.
    const LitGlyph &litGlyph(int index, quint32 glyph, const QRectF &box, const QColor &on, qreal dpr,
                             const Metrics &m);
    // Cell `index`'s glyph with the panel under it, when it may be copied: it
    // lies where the panel is opaque and no other cell's lit glyph touches it.
    const QImage *glyphTile(int index);

    QString m_value;
    int m_digitCount = 5;
    GaugeDigitalDisplayMode m_mode = GaugeDigitalDisplayMode::Segment7;
    GaugeAlphaColor m_colorOn = kGaugeDefaultColor;
    GaugeAlphaColor m_colorOff = kGaugeDefaultColor;
    GaugeRectangularLayoutOptions m_layout;
    // The panel and every unlit segment, drawn once per size and look.
    std::shared_ptr<Panel> m_panel;
    // The lit parts of each glyph each cell showed, per cell (a cell's place
    // within a pixel differs from its neighbour's), for one size, colour and
    // pixel ratio.
    std::vector<QHash<quint32, LitGlyph>> m_glyphs;
    // The cells' areas for one box.
    mutable QRectF m_areaBox;
    mutable QVarLengthArray<QRect, 16> m_areas;
    QSizeF m_glyphBox;
    QRgb m_glyphColor = 0;
    qreal m_glyphDpr = 0;
    qint64 m_glyphBytes = 0;
    std::vector<ShownCell> m_shown;
};

} // namespace kv
