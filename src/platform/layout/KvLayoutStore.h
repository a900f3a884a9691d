#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kv {

enum class LayoutDirection { Horizontal, Vertical, Tabbed };
// Parent: the element follows the alignment of the group that holds it.
enum class LayoutAlignHorz { Left, Center, Right, Client, Parent };
enum class LayoutAlignVert { Top, Center, Bottom, Client, Parent };
enum class LayoutCaptionLayout { Left, Top };

// One element of a stored layout: the persistent properties of a group or an
// item, in tree order (a parent always comes before its children, siblings in
// their order).
struct LayoutRecord
{
    QString name;
    bool isGroup = false;
    QString parent; // empty for the root group only
    QString caption;
    bool captionVisible = true;
    bool visible = true;
    LayoutAlignHorz alignHorz = LayoutAlignHorz::Left;
    LayoutAlignVert alignVert = LayoutAlignVert::Top;
    // items
    LayoutCaptionLayout captionLayout = LayoutCaptionLayout::Left;
    // groups
    LayoutDirection direction = LayoutDirection::Vertical;
    bool showBorder = true;
    bool allowWrap = false;
    int itemIndex = 0;

    bool operator==(const LayoutRecord &) const = default;
};

using LayoutRecords = std::vector<LayoutRecord>;

// The layout file: a small INI text, UTF-8, written the same way every time
// so that equal layouts give equal bytes.
QByteArray writeLayoutRecords(const LayoutRecords &records);

// Reads what writeLayoutRecords wrote. Anything else (truncated, edited into
// nonsense, another file) throws kv::Exception naming what is wrong; nothing
// is half-read.
LayoutRecords readLayoutRecords(const QByteArray &bytes);

} // namespace kv
