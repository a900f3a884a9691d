#pragma once

#include <QLayout>
#include <QList>

namespace kv {

// Lays widgets out in rows that wrap when the width runs out. Widgets that
// fill (client) share a row's spare width and, when their rows may grow, the
// spare height; the others keep their size hint. Rows that do not fit the
// height shrink towards their widgets' minimum; heightForWidth() gives that
// least height, so a scroll area around the layout scrolls below it.
class WrapLayout : public QLayout
{
public:
    explicit WrapLayout(QWidget *parent = nullptr);
    ~WrapLayout() override;

    void addWrapWidget(QWidget *widget, bool fillWidth, Qt::Alignment vertical);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_entries.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry
    {
        QLayoutItem *item;
        bool fillWidth;
        Qt::Alignment vertical; // 0: fill the row's height
    };
    int arrange(const QRect &rect, bool apply) const;

    QList<Entry> m_entries;
};

} // namespace kv
