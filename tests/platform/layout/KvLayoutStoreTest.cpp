/*
 * Round-trips a small three-level layout through writeLayoutRecords and readLayoutRecords, then
 * feeds the reader damaged variants of the same bytes. Both tests start from sample(), whose root,
 * group and item are listed parent first, an order the reader insists on. Every damaged variant
 * has to end in an Exception whose message contains "damaged".
 */
#include "platform/base/KvException.h"
#include "platform/layout/KvLayoutStore.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

LayoutRecords sample()
{
    LayoutRecord root;
    root.name = QStringLiteral("Root");
    root.isGroup = true;
    root.captionVisible = false;
    root.showBorder = false;
    LayoutRecord group;
    group.name = QStringLiteral("Tabs");
    group.isGroup = true;
    group.parent = root.name;
    // The line break, backslash, equals sign and brackets would clash with the INI-like syntax if
    // written raw, so this caption exercises the escaping.
    group.caption = QStringLiteral("Line one\nback\\slash = [x]");
    group.direction = LayoutDirection::Tabbed;
    group.itemIndex = 2;
    group.alignHorz = LayoutAlignHorz::Parent;
    LayoutRecord item;
    item.name = QStringLiteral("ItemPort");
    item.parent = group.name;
    item.caption = QStringLiteral("Port:");
    item.captionLayout = LayoutCaptionLayout::Top;
    item.alignVert = LayoutAlignVert::Client;
    item.visible = false;
    return {root, group, item};
}

} // namespace

TEST(LayoutStore, writtenRecordsReadBackEqualAndRewriteToTheSameBytes)
{
    const QByteArray bytes = writeLayoutRecords(sample());
    const LayoutRecords back = readLayoutRecords(bytes);
    EXPECT_EQ(back, sample());
    EXPECT_EQ(writeLayoutRecords(back), bytes);
}

TEST(LayoutStore, damagedDataIsRejectedWithAMessage)
{
    const QByteArray good = writeLayoutRecords(sample());
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    // Each variant depends on the exact text the writer produces. A replace that matches nothing
    // leaves the good bytes, and the case then fails as "accepted".
    QByteArray swappedParent = good;
    swappedParent.replace("Parent=Tabs", "Parent=Nowhere");
    QByteArray badEnum = good;
    badEnum.replace("Direction=Tabbed", "Direction=Diagonal");
    QByteArray badFlag = good;
    badFlag.replace("Visible=0", "Visible=maybe");
    QByteArray badCount = good;
    badCount.replace("Count=3", "Count=4");
    QByteArray badEscape = good;
    badEscape.replace("Caption=Port:", "Caption=Port\\q");
    QByteArray childFirst = good;
    // Swaps two section names through a temporary third one. Replacing directly would leave two
    // sections called Element1.
    childFirst.replace("[Element1]", "[ElementX]").replace("[Element3]", "[Element1]").replace("[ElementX]", "[Element3]");
    // The first byte is NUL, so the length has to be passed explicitly; otherwise the array would
    // be taken as empty.
    static const char garbage[] = "\x00\x01\xff\xfe garbage";
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated", good.left(good.size() / 2)},
        {"cut inside the last element", good.left(good.size() - 20)},
        {"binary garbage", QByteArray(garbage, sizeof garbage - 1)},
        {"an INI of something else", QByteArray("[General]\nFoo=1\n")},
        {"unknown parent", swappedParent},
        {"unknown direction", badEnum},
        {"flag that is no flag", badFlag},
        {"count that does not match", badCount},
        {"bad escape", badEscape},
        {"child before its parent", childFirst},
        {"duplicate key", good + "Name=Again\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readLayoutRecords(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("damaged"))) << e.what();
        }
    }
}
