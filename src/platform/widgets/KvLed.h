#pragma once

#include <QColor>
#include <QWidget>

namespace kv {

// A round lamp: the "on" colour while active, the "off" colour otherwise.
class Led : public QWidget
{
    Q_OBJECT
public:
    explicit Led(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QColor colorOn() const { return m_colorOn; }
    void setColorOn(const QColor &color);
    QColor colorOff() const { return m_colorOff; }
    void setColorOff(const QColor &color);

    QSize sizeHint() const override { return {20, 20}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_active = false;
    QColor m_colorOn = QColor(0, 200, 0);
    QColor m_colorOff = QColor(171, 171, 171); // the classic application-workspace grey
};

} // namespace kv
