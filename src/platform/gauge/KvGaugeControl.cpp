#include "KvGaugeControl.h"

#include "KvGaugeScale.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace kv {

GaugeControl::GaugeControl(QWidget *parent) : QWidget(parent)
{
    applyOpacity();
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

GaugeControl::~GaugeControl() = default;

void GaugeControl::beginUpdate()
{
    ++m_updateCount;
}

void GaugeControl::endUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_pending) {
        m_pending = false;
        scheduleRepaint();
    }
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
    if (m_updateCount > 0) {
        m_pending = true;
        return;
    }
    scheduleRepaint();
}

int GaugeControl::frameInterval() const
{
    if (m_frameMs >= 0)
        return m_frameMs;
    const QScreen *shown = screen();
    const qreal hz = shown ? shown->refreshRate() : 60.0;
    return hz >= 1.0 ? qMax(1, int(1000.0 / hz)) : 16;
}

void GaugeControl::scheduleRepaint()
{
    // A scale fed faster than the screen shows paints once a frame, with its latest look.
    if (m_frameTimer.isActive())
        return;
    const int frame = frameInterval();
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : frame;
    if (since >= frame)
        update();
    else
        m_frameTimer.start(int(frame - since));
}

void GaugeControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyOpacity();
    QWidget::changeEvent(event);
}

void GaugeControl::paintEvent(QPaintEvent *event)
{
    m_sincePaint.start();
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(event->rect(), m_color.isValid() ? m_color : palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = rect();
    for (const auto &s : m_scales)
        s->paint(painter, area);
}

} // namespace kv
