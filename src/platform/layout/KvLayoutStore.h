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

// What a layout may hold: far more than any screen of the program lays out,
// far less than could make loading it slow or deep.
inline constexpr qsizetype kLayoutMaxBytes = 1024 * 1024;
inline constexpr int kLayoutMaxElements = 2000;
inline constexpr int kLayoutMaxDepth = 32; // groups above the deepest element

// Reads what writeLayoutRecords wrote: one tree of uniquely named elements,
// the root first, every parent a group before its children, within the limits
// above. Anything else (truncated, edited into nonsense, another file) throws
// kv::Exception naming what is wrong; nothing is half-read. Time and memory
// grow with the size of the data, never faster.
LayoutRecords readLayoutRecords(const QByteArray &bytes);

} // namespace kv
