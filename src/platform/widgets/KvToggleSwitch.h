#pragma once

#include <QAbstractButton>

namespace kv {

// An on/off switch: a checkable button drawn as a track with a thumb.
// `tag` is a free number for the owner, as forms give their controls.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag = 0;
};

} // namespace kv
