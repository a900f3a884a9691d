#include "KvGaugeControl.h"

#include "KvGaugeScale.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kv {

GaugeControl::GaugeControl(QWidget *parent) : QWidget(parent)
{
    applyOpacity();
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
        update();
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
    update();
}

void GaugeControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyOpacity();
    QWidget::changeEvent(event);
}

void GaugeControl::paintEvent(QPaintEvent *event)
{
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
