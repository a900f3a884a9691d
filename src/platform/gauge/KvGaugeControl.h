#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

namespace kv {

class GaugeFace;
class GaugeFrameClock;
class GaugeScale;

// A control that paints one or more gauge scales on top of each other.
// Changes between beginUpdate() and endUpdate() paint once at the end; any
// other change schedules one coalesced repaint of what it touched, and a
// setter that does not change anything schedules none. Repaints come at most
// once a frame of the screen, with whatever the scales hold by then; all the
// controls of a thread share one frame clock, so the controls that changed
// during a frame paint together in one pass.
class GaugeControl : public QWidget
{
    Q_OBJECT
public:
    explicit GaugeControl(QWidget *parent = nullptr);
    ~GaugeControl() override;

    void beginUpdate();
    void endUpdate();
    bool isUpdateLocked() const { return m_updateCount > 0; }

    // Adds a scale of class T (owned by the control) and returns it.
    template <class T> T *addScale()
    {
        auto scale = std::make_unique<T>(this);
        T *raw = scale.get();
        adoptScale(std::move(scale));
        return raw;
    }
    int scaleCount() const { return int(m_scales.size()); }
    GaugeScale *scale(int index) const;
    // Removes and deletes every scale.
    void clear();

    // A transparent control paints no background of its own.
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    // The background of an opaque control; invalid means the palette's window colour.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Called by the scales when something they show changed: anything, or
    // only what lies in `area` (control coordinates).
    void scaleChanged();
    void scaleAreaChanged(const QRect &area);
    // Whether scaleAreaChanged() is worth its measuring: not while the
    // control is hidden or paints whole at its next frame anyway.
    bool wantsChangedAreas() const { return !m_dirtyAll && isVisible(); }
    // devicePixelRatioF(), kept: finding the screen costs a walk up to the window.
    qreal pixelRatio() const;

    // The shortest time between two paints; the screen's frame unless set.
    int frameInterval() const;
    void setFrameInterval(int ms) { m_frameMs = qMax(0, ms); }

    QSize sizeHint() const override { return QSize(300, 200); }
    QSize minimumSizeHint() const override { return QSize(16, 16); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class GaugeFace;
    friend class GaugeFrameClock;

    void adoptScale(std::unique_ptr<GaugeScale> scale);
    void applyOpacity();
    bool isDirty() const { return m_dirtyAll || !m_dirty.isEmpty(); }
    // The screen's frame, whatever setFrameInterval() says.
    int screenFrame() const;
    // Drops what was kept of the screen: the control may be on another now.
    void forgetScreen()
    {
        m_screenFrame = -1;
        m_pixelRatio = 0;
    }
    // Asks the frame clock for a frame, unless updates are held or the control is hidden.
    void requestFrame();
    // Draws the scales over `exposed` (control coordinates).
    void paintScales(QPainter &painter, const QRegion &exposed);
    // Puts the opaque face where a scale covers the control with opaque
    // pixels whatever it shows, or takes it away.
    void updateFace();
    // Hands what changed since the last frame to Qt's repaint: at once, with
    // whatever else of its window waits, or on the event loop's next turn.
    void flushFrame(qint64 now, bool paintNow);

    std::vector<std::unique_ptr<GaugeScale>> m_scales;
    int m_updateCount = 0;
    bool m_transparent = false;
    QColor m_color;
    int m_frameMs = -1; // -1: the screen's frame
    // What changed since the last frame: everything, or what lies in the box.
    bool m_dirtyAll = false;
    QRect m_dirty;
    mutable int m_screenFrame = -1; // -1: not known yet
    mutable qreal m_pixelRatio = 0; // 0: not known yet
    GaugeFrameClock *m_clock;
    // A child over the part of the control that a scale covers with opaque
    // pixels: Qt paints a change there on the face alone, without what lies
    // beneath the control or the rest of it.
    GaugeFace *m_face = nullptr;
    bool m_faceStale = true;
    bool m_queued = false;      // waits in the clock's queue
    qint64 m_lastFlush = -1;    // on the clock's time, -1: never
};

} // namespace kv
