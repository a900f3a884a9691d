/*
 * Builds a nested layout of groups and checks that HidePlaceholderGroupBorders() switches off the
 * border of groups with a placeholder caption and leaves other groups and items alone.
 */
#include "core/LayoutControlHelpers.h"
#include "platform/layout/KvLayoutControl.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(LayoutControlHelpers, hidesBordersOfPlaceholderGroupsOnly)
{
    kv::LayoutControl control;
    // Nested, so the whole depth is searched.
    kv::LayoutGroup *outer = control.createGroup();
    outer->setCaption(QStringLiteral("Settings"));
    const QStringList captions = {QStringLiteral("New Group"), QStringLiteral("new group"),
                                  QStringLiteral("Remove me"), QStringLiteral("Group to Remove"),
                                  QStringLiteral("Settings")};
    QList<kv::LayoutGroup *> groups;
    for (const QString &caption : captions) {
        groups.append(control.createGroup(outer));
        groups.last()->setCaption(caption);
    }
    // An item with a placeholder caption sits inside a matching group, so a search that took items
    // for groups would be noticed.
    kv::LayoutItem *item = control.createItem(groups[0], QString(), new QLabel);
    item->setCaption(QStringLiteral("New Group"));
    kv::LayoutGroup *alreadyHidden = control.createGroup(outer);
    alreadyHidden->setCaption(QStringLiteral("Plain"));
    alreadyHidden->setShowBorder(false);

    HidePlaceholderGroupBorders(&control);

    // In the order of captions: the match is case-sensitive, so "New Group" loses its border while
    // "new group" keeps it.
    const bool expected[] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(groups[i]->showBorder(), expected[i]) << captions[i].toStdString();
    EXPECT_TRUE(outer->showBorder());
    EXPECT_FALSE(alreadyHidden->showBorder());
    // Items keep everything; their caption is no group caption.
    EXPECT_EQ(item->caption(), QStringLiteral("New Group"));
    EXPECT_TRUE(item->isVisible());
    // A null control must be accepted; returning without a crash is the whole check.
    HidePlaceholderGroupBorders(nullptr);
}
