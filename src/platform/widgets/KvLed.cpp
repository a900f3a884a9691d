/*
 * A lamp widget that repaints in one of two colours when its state or a colour changes, and
 * reports a left click.
 */
#include "platform/widgets/KvLed.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

Led::Led(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Led::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void Led::setColorOn(const QColor &color)
{
    m_colorOn = color;
    update();
}

void Led::setColorOff(const QColor &color)
{
    m_colorOff = color;
    update();
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel stays free on each side for the antialiased rim: a 20 x 20 widget gives an
    // 18-pixel circle at (1, 1).
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor fill = m_active ? m_colorOn : m_colorOff;
    QRadialGradient gradient(r.center() - QPointF(side / 6.0, side / 6.0), side / 1.5);
    gradient.setColorAt(0, fill.lighter(160));
    gradient.setColorAt(1, fill);
    painter.setPen(QPen(fill.darker(160), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(r);
}

void Led::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the widget before release does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace kv
