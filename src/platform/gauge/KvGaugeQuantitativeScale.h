#pragma once

#include "KvGaugeScale.h"

#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTransform>

#include <vector>

namespace kv {

// A scale that shows a number against a range: the dials and the linear
// scale. Values outside the range pin the needle or bar at the range's end.
// The face, marks and numbers are drawn once per size and look and cached;
// a new value repaints only the needle or bar over the cached layer.
class GaugeQuantitativeScale : public GaugeScale
{
public:
    explicit GaugeQuantitativeScale(GaugeControl *control);
    ~GaugeQuantitativeScale() override;

    float value() const { return m_value; }
    // Non-finite values are ignored.
    void setValue(float value);
    float minValue() const { return m_min; }
    void setMinValue(float value);
    float maxValue() const { return m_max; }
    void setMaxValue(float value);
    // Labelled marks across the range, including both ends (at least 2).
    int majorTickCount() const { return m_majorTicks; }
    void setMajorTickCount(int count);
    // Marks between two labelled marks.
    int minorTickCount() const { return m_minorTicks; }
    void setMinorTickCount(int count);

    // A caption keeps to the face, clear of the bezel and the numbers: where
    // it was placed when it fits there, else at the nearest place where it
    // fits, made smaller when it fits nowhere at its size.
    QRectF captionTextRect(const QRectF &box, const QRectF &text) const override;

protected:
    // Where the value sits in the range, 0 to 1.
    double fraction() const;
    double fractionOf(float value) const;
    QString labelText(int major) const;
    QSizeF designSize() const override = 0;
    // Both draw in design units (designSize()).
    virtual void paintStatic(QPainter &painter) = 0;
    virtual void paintDynamic(QPainter &painter) = 0;
    // Maps design units onto the box.
    void mapToBox(QPainter &painter, const QRectF &box) const;
    // That mapping as a transform, also for working out areas.
    virtual QTransform boxTransform(const QRectF &box) const;
    // What paintDynamic() covers at a fraction of the range, in design units.
    virtual QRectF dynamicBounds(double fraction) const = 0;
    void paintScale(QPainter &painter, const QRectF &box, const QRegion &exposed) override;
    void invalidateCache() override;
    // Where a caption may lie, in design units: the face inside the bezel.
    virtual QPainterPath captionRoom() const = 0;
    // What a caption keeps clear of there, in design units.
    virtual std::vector<QRectF> captionObstacles() const = 0;

private:
    // The room for captions in a box, kept until the box or the look changes.
    struct CaptionRoom
    {
        QRectF box;
        QPainterPath room;
        std::vector<QRectF> obstacles;
        // The box in square cells; a cell counts as free only when wholly in
        // the room and clear of every obstacle. `taken` sums the cells that
        // are not, over the cells above and left of each corner.
        double cell = 0;
        int cols = 0, rows = 0;
        std::vector<int> taken;
        QRectF lastText, lastFit;
    };
    CaptionRoom &captionRoomIn(const QRectF &box) const;
    void layCaptionCells(CaptionRoom &room) const;
    QRectF fitCaption(CaptionRoom &room, const QRectF &text) const;

    float m_value = 0.0f;
    float m_min = 0.0f;
    float m_max = 100.0f;
    int m_majorTicks;
    int m_minorTicks = 4;
    QPixmap m_cache;
    mutable CaptionRoom m_captionRoom;
};

// A dial: a needle turning about a pivot across an arc.
class GaugeDialScale : public GaugeQuantitativeScale
{
public:
    explicit GaugeDialScale(GaugeControl *control);
    ~GaugeDialScale() override;

    GaugeLayoutOptions &layout() override { return m_layout; }
    GaugeArcLayoutOptions &arcLayout() { return m_layout; }
    // The weight text sits on a plate of the face's colour, over the needle
    // and its hub wherever it is placed.
    CaptionGround captionGround() const override { return {style().face, QColor(), true}; }
    QRectF captionPlateRect(const QRectF &box, const QRectF &plate) const override;

protected:
    enum class FaceShape { Disc, Clipped, Band };
    struct Geometry
    {
        QSizeF design;
        QPointF pivot;
        double radius;     // outer end of the marks
        double startAngle; // degrees, counter-clockwise from 3 o'clock, at the minimum
        double sweep;      // degrees clockwise to the maximum
        FaceShape shape;
        double innerRadius; // inner edge of a band face
    };
    virtual Geometry geometry() const = 0;

    QSizeF designSize() const override { return geometry().design; }
    float sizeFactor() override { return m_layout.radiusFactor(); }
    void paintStatic(QPainter &painter) override;
    void paintDynamic(QPainter &painter) override;
    QRectF dynamicBounds(double fraction) const override;
    QPainterPath captionRoom() const override;
    std::vector<QRectF> captionObstacles() const override;

private:
    QPainterPath facePath(const Geometry &g, double grow) const;
    QPointF numberCentre(const Geometry &g, int major) const;
    QPolygonF needle(const Geometry &g) const;
    GaugeArcLayoutOptions m_layout;
};

class GaugeCircularScale : public GaugeDialScale
{
public:
    explicit GaugeCircularScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::Circular; }

protected:
    Geometry geometry() const override;
};

class GaugeCircularHalfScale : public GaugeDialScale
{
public:
    explicit GaugeCircularHalfScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::CircularHalf; }

protected:
    Geometry geometry() const override;
};

class GaugeCircularQuarterLeftScale : public GaugeDialScale
{
public:
    explicit GaugeCircularQuarterLeftScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::CircularQuarterLeft; }

protected:
    Geometry geometry() const override;
};

class GaugeCircularQuarterRightScale : public GaugeDialScale
{
public:
    explicit GaugeCircularQuarterRightScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::CircularQuarterRight; }

protected:
    Geometry geometry() const override;
};

class GaugeCircularThreeFourthScale : public GaugeDialScale
{
public:
    explicit GaugeCircularThreeFourthScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::CircularThreeFourth; }

protected:
    Geometry geometry() const override;
};

class GaugeCircularWideScale : public GaugeDialScale
{
public:
    explicit GaugeCircularWideScale(GaugeControl *control);
    GaugeScaleType scaleType() const override { return GaugeScaleType::CircularWide; }

protected:
    Geometry geometry() const override;
};

// Turn of a linear scale, as stored: none, plus 90 (counter-clockwise, the
// bar grows upwards), minus 90, 180.
enum class GaugeLinearRotation : int { None = 0, Plus90 = 1, Minus90 = 2, Rotate180 = 3 };

// A bar filling a track from the range's minimum to the value.
class GaugeLinearScale : public GaugeQuantitativeScale
{
public:
    explicit GaugeLinearScale(GaugeControl *control);
    ~GaugeLinearScale() override;

    GaugeScaleType scaleType() const override { return GaugeScaleType::Linear; }
    GaugeLayoutOptions &layout() override { return m_layout; }
    GaugeRectangularLayoutOptions *rectangularLayout() override { return &m_layout; }
    CaptionGround captionGround() const override;

    GaugeLinearRotation rotationAngle() const { return m_rotation; }
    void setRotationAngle(GaugeLinearRotation rotation);
    // Takes a stored ordinal; one outside 0-3 is refused (false).
    bool setRotationAngleOrdinal(int ordinal);

protected:
    QSizeF designSize() const override;
    bool stretched() override { return m_layout.stretch(); }
    QTransform boxTransform(const QRectF &box) const override;
    void paintStatic(QPainter &painter) override;
    void paintDynamic(QPainter &painter) override;
    QRectF dynamicBounds(double fraction) const override;
    QPainterPath captionRoom() const override;
    // The numbers, marks and bar as one band: a caption goes beside it.
    std::vector<QRectF> captionObstacles() const override;

private:
    bool upright() const;
    GaugeLinearRotation m_rotation = GaugeLinearRotation::None;
    GaugeRectangularLayoutOptions m_layout;
};

} // namespace kv
