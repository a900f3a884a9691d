#include "KvGaugeControl.h"

#include "KvGaugeScale.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace kv {

// Paints the control's scales over its own rectangle, with nothing beneath:
// the scales cover all of it with opaque pixels.
class GaugeFace : public QWidget
{
public:
    explicit GaugeFace(GaugeControl *control) : QWidget(control), m_control(control)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // A face that may no longer be opaque is see-through and paints nothing,
    // so the control paints all of itself, until its next frame looks again.
    void setOpaque(bool opaque) { setAttribute(Qt::WA_OpaquePaintEvent, opaque); }
    bool isOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!isOpaque())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(-pos());
        m_control->paintScales(painter, event->region().translated(pos()));
    }

private:
    GaugeControl *m_control;
};

// The frame rhythm of all gauge controls of a thread. A control that changed
// waits in the queue; at a tick every waiting control whose frame has come
// hands its changes to Qt, so they all paint in the same pass. The clock
// runs only while something waits, and the first change after a quiet spell
// is handed on at once.
class GaugeFrameClock
{
public:
    static GaugeFrameClock *acquire()
    {
        if (!t_clock)
            t_clock = new GaugeFrameClock;
        ++t_clock->m_users;
        return t_clock;
    }
    void release(GaugeControl *control)
    {
        forget(control);
        if (--m_users == 0) {
            t_clock = nullptr;
            delete this;
        }
    }

    void request(GaugeControl *control)
    {
        // A waiting control's time was weighed when it joined.
        if (control->m_queued)
            return;
        control->m_queued = true;
        m_queue.push_back(control);
        const qint64 now = m_time.elapsed();
        const qint64 due = std::max(now, dueTime(control));
        if (!m_timer.isActive() || due < m_target)
            startTimer(now, due);
    }
    void forget(GaugeControl *control)
    {
        if (!control->m_queued)
            return;
        control->m_queued = false;
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), control), m_queue.end());
        if (m_queue.empty())
            m_timer.stop();
    }

private:
    static inline thread_local GaugeFrameClock *t_clock = nullptr;
    // A timer may wake a little before its time.
    static constexpr qint64 kSlackMs = 1;
    // Gauges handed to one paint pass at most.
    static constexpr std::size_t kMaxPerTick = 64;

    GaugeFrameClock()
    {
        m_time.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.callOnTimeout(&m_timer, [this] { tick(); });
    }

    // A control paints a frame after its last paint, and a control that was
    // quiet joins the clock's next tick, so changes of one frame paint together.
    qint64 dueTime(const GaugeControl *control) const
    {
        const qint64 frame = control->frameInterval();
        qint64 due = control->m_lastFlush < 0 ? 0 : control->m_lastFlush + frame;
        if (m_lastTick >= 0)
            due = std::max(due, m_lastTick + std::min<qint64>(frame, control->screenFrame()));
        return due;
    }

    void startTimer(qint64 now, qint64 target)
    {
        m_target = std::max(now, target);
        m_timer.start(int(m_target - now));
    }

    void tick()
    {
        const qint64 now = m_time.elapsed();
        std::vector<GaugeControl *> due;
        qint64 next = std::numeric_limits<qint64>::max();
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            GaugeControl *c = *it;
            const qint64 at = dueTime(c);
            if (c->isUpdateLocked() || !c->isDirty()) {
                // endUpdate() asks again.
                c->m_queued = false;
                it = m_queue.erase(it);
            } else if (at <= now + kSlackMs) {
                c->m_queued = false;
                due.push_back(c);
                it = m_queue.erase(it);
            } else {
                next = std::min(next, at);
                ++it;
            }
        }
        if (due.size() > kMaxPerTick) {
            // The longest waiting paint now, the rest at the next tick: a paint
            // pass of every gauge at once would hold up the packets behind it.
            for (auto it = due.begin() + std::ptrdiff_t(kMaxPerTick); it != due.end(); ++it)
                (*it)->m_queued = true;
            m_queue.insert(m_queue.begin(), due.begin() + std::ptrdiff_t(kMaxPerTick), due.end());
            due.resize(kMaxPerTick);
        }
        if (!due.empty())
            m_lastTick = now;
        // The last one paints now, and with it all the others of its window:
        // a lone update() would paint on a further turn of the event loop.
        for (std::size_t i = 0; i < due.size(); ++i)
            due[i]->flushFrame(now, i + 1 == due.size());
        if (!m_queue.empty()) {
            for (const GaugeControl *c : m_queue)
                next = std::min(next, dueTime(c));
            startTimer(now, next);
        }
    }

    QTimer m_timer;
    QElapsedTimer m_time;
    qint64 m_target = 0;
    qint64 m_lastTick = -1;
    std::vector<GaugeControl *> m_queue;
    int m_users = 0;
};

GaugeControl::GaugeControl(QWidget *parent) : QWidget(parent), m_clock(GaugeFrameClock::acquire())
{
    applyOpacity();
}

GaugeControl::~GaugeControl()
{
    m_clock->release(this);
}

void GaugeControl::beginUpdate()
{
    ++m_updateCount;
}

void GaugeControl::endUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && isDirty())
        requestFrame();
}

void GaugeControl::requestFrame()
{
    // A hidden control is painted whole when it shows: no frames until then.
    if (m_updateCount == 0 && isVisible())
        m_clock->request(this);
}

GaugeScale *GaugeControl::scale(int index) const
{
    if (index < 0 || index >= scaleCount())
        return nullptr;
    return m_scales[size_t(index)].get();
}

void GaugeControl::adoptScale(std::unique_ptr<GaugeScale> scale)
{
    m_scales.push_back(std::move(scale));
    scaleChanged();
}

void GaugeControl::clear()
{
    if (m_scales.empty())
        return;
    m_scales.clear();
    scaleChanged();
}

void GaugeControl::setTransparent(bool transparent)
{
    if (m_transparent == transparent)
        return;
    m_transparent = transparent;
    applyOpacity();
    scaleChanged();
}

void GaugeControl::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    applyOpacity();
    if (!m_transparent)
        scaleChanged();
}

void GaugeControl::applyOpacity()
{
    // An opaque control covers every pixel, so Qt need not paint what is beneath.
    const QColor bg = m_color.isValid() ? m_color : palette().color(QPalette::Window);
    setAttribute(Qt::WA_OpaquePaintEvent, !m_transparent && bg.alpha() == 255);
}

void GaugeControl::scaleChanged()
{
    m_faceStale = true;
    if (m_face)
        m_face->setOpaque(false);
    m_dirtyAll = true;
    m_dirty = QRect();
    requestFrame();
}

void GaugeControl::scaleAreaChanged(const QRect &area)
{
    if (area.isEmpty())
        return;
    // One box around all of it: what lies between is painted again for nothing,
    // but a box costs far less to gather and to paint than a region.
    if (!m_dirtyAll)
        m_dirty |= area;
    requestFrame();
}

int GaugeControl::screenFrame() const
{
    // Finding the screen walks up to the window: done once per screen.
    if (m_screenFrame < 0) {
        const QScreen *shown = screen();
        const qreal hz = shown ? shown->refreshRate() : 60.0;
        m_screenFrame = hz >= 1.0 ? qMax(1, int(1000.0 / hz)) : 16;
    }
    return m_screenFrame;
}

qreal GaugeControl::pixelRatio() const
{
    if (m_pixelRatio <= 0)
        m_pixelRatio = devicePixelRatioF();
    return m_pixelRatio;
}

int GaugeControl::frameInterval() const
{
    return m_frameMs >= 0 ? m_frameMs : screenFrame();
}

void GaugeControl::flushFrame(qint64 now, bool paintNow)
{
    m_lastFlush = now;
    if (m_faceStale)
        updateFace();
    const QRect area = m_dirtyAll ? rect() : m_dirty;
    m_dirtyAll = false;
    m_dirty = QRect();
    // Qt leaves a control's opaque children out of its own update, so what
    // changed on the face is the face's to paint, and only the rest the control's.
    QWidget *face = m_face && !m_face->isHidden() && m_face->isOpaque() ? m_face : nullptr;
    const QRect onFace = face ? (area & face->geometry()).translated(-face->pos()) : QRect();
    const bool beyondFace = !face || !face->geometry().contains(area);
    if (!onFace.isEmpty()) {
        if (paintNow && !beyondFace)
            face->repaint(onFace);
        else
            face->update(onFace);
    }
    if (beyondFace) {
        if (paintNow)
            repaint(area);
        else
            update(area);
    }
}

void GaugeControl::updateFace()
{
    m_faceStale = false;
    QRect opaque;
    const QRectF area = rect();
    const qreal dpr = pixelRatio();
    for (const auto &s : m_scales) {
        const QRect r = s->opaqueArea(area, dpr) & rect();
        if (qint64(r.width()) * r.height() > qint64(opaque.width()) * opaque.height())
            opaque = r;
    }
    if (opaque.isEmpty()) {
        if (m_face)
            m_face->hide();
        return;
    }
    if (!m_face)
        m_face = new GaugeFace(this);
    m_face->setGeometry(opaque);
    m_face->setOpaque(true);
    m_face->show();
}

void GaugeControl::paintScales(QPainter &painter, const QRegion &exposed)
{
    // Taken again at each paint: Qt paints whole after the ratio changes, and
    // not every such change comes with a screen change event.
    m_pixelRatio = painter.device()->devicePixelRatioF();
    const QRectF area = rect();
    for (const auto &s : m_scales)
        s->paint(painter, area, exposed);
}

void GaugeControl::resizeEvent(QResizeEvent *event)
{
    // The face must fit before Qt paints the new size.
    updateFace();
    QWidget::resizeEvent(event);
}

void GaugeControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyOpacity();
    QWidget::changeEvent(event);
}

bool GaugeControl::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
        // Another pixel ratio may leave other pixels opaque.
        forgetScreen();
        if (m_face)
            updateFace();
        break;
    case QEvent::Show:
        // Qt paints all of a control that shows, with what its scales hold now.
        m_dirtyAll = false;
        m_dirty = QRect();
        forgetScreen();
        if (m_faceStale)
            updateFace();
        break;
    case QEvent::ParentChange:
        forgetScreen();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void GaugeControl::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(event->rect(), m_color.isValid() ? m_color : palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintScales(painter, event->region());
}

} // namespace kv
