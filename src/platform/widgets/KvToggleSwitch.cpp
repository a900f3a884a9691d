/*
 * A checkable button that paints itself as a rounded track, with the thumb at the right when
 * checked and at the left otherwise.
 */
#include "platform/widgets/KvToggleSwitch.h"

#include <QPainter>

namespace kv {

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 40 x 22 the track is 38 x 16 with radius 8; the thumb is 12 wide, at x 3 when off and 25
    // when on.
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const qreal radius = track.height() / 2;
    const QPalette &pal = palette();
    QColor trackColor = isChecked() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
    if (!isEnabled())
        trackColor = pal.color(QPalette::Disabled, QPalette::Mid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    const qreal thumb = track.height() - 4;
    const qreal x = isChecked() ? track.right() - thumb - 2 : track.left() + 2;
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawEllipse(QRectF(x, track.top() + 2, thumb, thumb));
}

} // namespace kv
