/*
 * Packs the items in insertion order into rows that break where the width runs out, then places
 * them. heightForWidth() and setGeometry() both go through arrange(), so the height asked for and
 * the final placement rest on the same row breaks. The first only measures and gets the rows'
 * least height; the second moves the items, shrinking or stretching rows to the height given.
 * Adding or taking an entry invalidates the layout, so the sizes are worked out anew.
 */
#include "KvWrapLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace kv {

WrapLayout::WrapLayout(QWidget *parent) : QLayout(parent) {}

WrapLayout::~WrapLayout()
{
    // Deletes the layout items only; a QWidgetItem does not own its widget, which stays with its
    // parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addWrapWidget(QWidget *widget, bool fillWidth, Qt::Alignment vertical)
{
    // Takes the widget out of any layout it was in and gives it this layout's parent widget, if
    // there is one.
    addChildWidget(widget);
    m_entries.append({new QWidgetItem(widget), fillWidth, vertical});
    invalidate();
}

// Items added this way never fill: they keep their hinted width and sit at the top of their row.
void WrapLayout::addItem(QLayoutItem *item)
{
    m_entries.append({item, false, Qt::AlignTop});
    invalidate();
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

// Ownership passes to the caller; an index out of range gives null, which is what ends the
// destructor's loop.
QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    QLayoutItem *item = m_entries.takeAt(index).item;
    invalidate();
    return item;
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    Qt::Orientations result;
    for (const Entry &e : m_entries) {
        if (e.fillWidth)
            result |= Qt::Horizontal;
        if (!e.vertical)
            result |= Qt::Vertical;
    }
    return result;
}

int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::sizeHint() const
{
    // One row of everything.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const Entry &e : m_entries) {
        if (e.item->isEmpty())
            continue;
        const QSize hint = e.item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    width += std::max(0, shown - 1) * spacing();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

// The widest and the tallest single minimum, since at worst each item has a row to itself; the
// height that several rows need comes from heightForWidth().
QSize WrapLayout::minimumSize() const
{
    QSize size;
    for (const Entry &e : m_entries)
        if (!e.item->isEmpty())
            size = size.expandedTo(e.item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());

    struct Row
    {
        QList<const Entry *> entries;
        int width = 0;
        int height = 0;    // the tallest hint
        int minHeight = 0; // the tallest minimum
        bool grows = false;
    };
    QList<Row> rows;
    for (const Entry &e : m_entries) {
        // Hidden widgets count as empty, so they take neither room nor a gap.
        if (e.item->isEmpty())
            continue;
        const QSize hint = e.item->sizeHint().expandedTo(e.item->minimumSize());
        // The gap counts only between neighbours: with width 100 and gap 10, hints of 40 and 50
        // share a row (exactly 100) and a following 30 wraps. An item wider than the area gets a
        // row of its own, so no row is ever empty.
        if (rows.isEmpty()
            || (!rows.last().entries.isEmpty() && rows.last().width + gap + hint.width() > area.width()))
            rows.append(Row());
        Row &row = rows.last();
        row.width += (row.entries.isEmpty() ? 0 : gap) + hint.width();
        row.height = std::max(row.height, hint.height());
        row.minHeight = std::max(row.minHeight, e.item->minimumSize().height());
        row.grows = row.grows || !e.vertical;
        row.entries.append(&e);
    }
    if (rows.isEmpty())
        return 0;

    int used = 0;
    int usedMin = 0;
    int growing = 0;
    for (const Row &row : rows) {
        used += row.height;
        usedMin += row.minHeight;
        growing += row.grows ? 1 : 0;
    }
    // Gaps are in both sums, so they never shrink; only the rows give way.
    const int gaps = gap * int(rows.size() - 1);
    used += gaps;
    usedMin += gaps;
    const QMargins m = contentsMargins();
    // What the rows need at the least: below it a scroll area around the
    // layout scrolls; above it the rows shrink towards it instead of being cut.
    if (!apply)
        return usedMin + m.top() + m.bottom();

    // Rows taller than the room shrink in proportion, down to their minimum.
    const int shrinkable = used - usedMin;
    // Capped at what the rows can give: in a still lower area they keep their minimum and run past
    // its bottom.
    const int shortBy = std::clamp(used - area.height(), 0, shrinkable);
    int shrunk = 0;
    int shrinkLeft = shortBy;
    QList<int> heights;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        int cut = 0;
        // Rows of 30 and 50 with minimums of 20 and a gap of 10 use 90. In a height of 70, shortBy
        // is 20 of 40 shrinkable: the first row is cut by 5, the second by 20 - 5 = 15, leaving 25
        // + 10 + 35 = 70.
        if (shrinkable > 0 && shortBy > 0) {
            shrunk += row.height - row.minHeight;
            // Cumulative rounding, so the cuts add up to exactly shortBy.
            const int upTo = int(qint64(shortBy) * shrunk / shrinkable);
            cut = std::min(upTo - (shortBy - shrinkLeft), shrinkLeft);
            shrinkLeft -= cut;
        }
        heights.append(row.height - cut);
    }

    // Measured against the uncut rows, so there is spare height only when nothing was shrunk.
    const int spareHeight = std::max(0, area.height() - used);
    int y = area.top();
    int grownRows = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        int rowHeight = heights.at(r);
        if (row.grows && growing > 0) {
            // The last growing row takes the rounding rest.
            ++grownRows;
            // A spare of 10 over three growing rows gives 3, 3 and 4.
            rowHeight += grownRows == growing ? spareHeight - (spareHeight / growing) * (growing - 1)
                                              : spareHeight / growing;
        }
        int fillers = 0;
        for (const Entry *e : row.entries)
            fillers += e->fillWidth ? 1 : 0;
        const int spareWidth = std::max(0, area.width() - row.width);
        int x = area.left();
        int filled = 0;
        for (const Entry *e : row.entries) {
            const QSize hint = e->item->sizeHint().expandedTo(e->item->minimumSize());
            int w = hint.width();
            if (e->fillWidth && fillers > 0) {
                ++filled;
                w += filled == fillers ? spareWidth - (spareWidth / fillers) * (fillers - 1)
                                       : spareWidth / fillers;
            }
            // Keeps an item that is wider than the whole area from sticking out of it.
            w = std::min(w, area.width());
            int h = rowHeight;
            int top = y;
            if (e->vertical) {
                // A shrunk row can be lower than the hint, so the item is cut down to the row
                // before it is aligned.
                h = std::min(hint.height(), rowHeight);
                if (e->vertical & Qt::AlignVCenter)
                    top = y + (rowHeight - h) / 2;
                else if (e->vertical & Qt::AlignBottom)
                    top = y + rowHeight - h;
            }
            e->item->setGeometry(QRect(x, top, w, h));
            x += w + gap;
        }
        y += rowHeight + gap;
    }
    return used + m.top() + m.bottom();
}

} // namespace kv
