/*
 * Exercises a layout control from building its tree to showing, saving, loading, undoing and
 * customising it. Tests that need real geometry put the control in a Window, fill it directly or
 * through design(), and call settle() before they read positions. Elements are found again by
 * their unique names, and saveToBytes() serves as a fingerprint of the whole layout: equal bytes
 * before and after a refused load, or after an undo, mean that nothing stored has changed. Tests
 * of faulty or extreme data build it from layout records and pass it through the normal load.
 */
#include "KvTestSupport.h"
#include "platform/base/KvException.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/layout/KvLayoutCustomizeDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSet>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kv;

namespace {

// A control in a visible window, so geometries are real.
struct Window
{
    // Owns the control through Qt's parent link, so destroying the window destroys the control
    // too. It must stay declared before the control, whose initialiser uses it.
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    LayoutControl *control = new LayoutControl(top.get());

    Window()
    {
        control->setGeometry(0, 0, 600, 400);
        top->resize(600, 400);
        top->show();
    }
    // Brings pending layout work to an end; call it after a change and before reading geometry.
    // The first event pass lets the control finish its own work, then the view is stretched to the
    // control by hand, and the second pass delivers the layout requests which that resize posts.
    void settle()
    {
        control->resize(600, 400);
        QApplication::processEvents();
        if (auto *view = control->findChild<QWidget *>(QStringLiteral("layoutView")))
            view->resize(control->size());
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
};

// The label has no parent yet; the item it is given to takes it over, and clearing the control
// deletes it. The minimum size keeps labels from collapsing to nothing, so that their positions
// can be compared.
QLabel *makeLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setMinimumSize(60, 30);
    return label;
}

// Only joins the names and creates no folder, which the test that saves to "no/such/folder"
// depends on.
QString path(const QString &name) { return QDir(kvtest::sandboxDir()).filePath(name); }

QByteArray readAll(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A designed layout: root > (Top: items A, B), (Side: item C), item D.
void design(LayoutControl *c)
{
    // A null parent puts an element directly under the root, so the root holds Top, Side and D at
    // indexes 0, 1 and 2. Just A and B get item captions, which the caption counts in the tests
    // rely on.
    c->beginUpdate();
    LayoutGroup *top = c->createGroup(nullptr, QStringLiteral("Top"));
    top->setCaption(QStringLiteral("Top"));
    top->setDirection(LayoutDirection::Horizontal);
    c->createItem(top, QStringLiteral("A"), makeLabel(QStringLiteral("a")))->setCaption(QStringLiteral("A:"));
    c->createItem(top, QStringLiteral("B"), makeLabel(QStringLiteral("b")))->setCaption(QStringLiteral("B:"));
    LayoutGroup *side = c->createGroup(nullptr, QStringLiteral("Side"));
    side->setCaption(QStringLiteral("New Group"));
    c->createItem(side, QStringLiteral("C"), makeLabel(QStringLiteral("c")));
    c->createItem(nullptr, QStringLiteral("D"), makeLabel(QStringLiteral("d")));
    c->endUpdate();
}

} // namespace

std::string directionCaseName(const ::testing::TestParamInfo<std::tuple<LayoutDirection, int>> &param)
{
    // Indexed by the enum's integer value, so the order must match LayoutDirection. Horizontal
    // with three items becomes "HorizontalWith3"; test names may hold only letters, digits and
    // underscores.
    static const char *const directions[] = {"Horizontal", "Vertical", "Tabbed"};
    return std::string(directions[int(std::get<0>(param.param))]) + "With"
           + std::to_string(std::get<1>(param.param));
}

class LayoutDirections : public ::testing::TestWithParam<std::tuple<LayoutDirection, int>>
{};

TEST_P(LayoutDirections, groupPlacesItsItemsInItsDirection)
{
    const auto [direction, count] = GetParam();
    Window w;
    LayoutControl *c = w.control;
    c->beginUpdate();
    LayoutGroup *group = c->createGroup(nullptr, QStringLiteral("Display"));
    group->setAlignHorz(LayoutAlignHorz::Client);
    group->setAlignVert(LayoutAlignVert::Client);
    group->setShowBorder(false);
    group->setDirection(direction);
    // Guarded pointers turn null if a label is deleted, so the check further down proves that each
    // widget outlived the building of the views.
    QList<QPointer<QLabel>> labels;
    for (int i = 0; i < count; ++i) {
        QLabel *label = makeLabel(QStringLiteral("gauge %1").arg(i));
        labels.append(label);
        LayoutItem *item = c->createItem(group, QString(), label);
        item->setCaption(QStringLiteral("Scale %1").arg(i));
        // The caption text is still set, since a tabbed group takes its tab titles from it even
        // when captions are hidden.
        item->setCaptionVisible(false);
        item->setAlignHorz(LayoutAlignHorz::Client);
        item->setAlignVert(LayoutAlignVert::Client);
    }
    c->endUpdate();
    w.settle();

    ASSERT_EQ(group->count(), count);
    for (const auto &label : labels) {
        ASSERT_TRUE(label);
        // Labels on tabs that are not current are hidden, so visibility is demanded only of the
        // other directions.
        EXPECT_TRUE(label->isVisibleTo(w.top.get()) || direction == LayoutDirection::Tabbed);
        EXPECT_TRUE(c->isAncestorOf(label));
    }
    // Hidden captions: no caption label anywhere.
    EXPECT_EQ(c->findChildren<QLabel *>(QStringLiteral("caption")).size(), 0);

    // Tab pages lie on top of each other, so the side-by-side checks below do not apply. With a
    // count of 0 the tab widget must still exist, with no tabs.
    if (direction == LayoutDirection::Tabbed) {
        auto *tabs = c->viewOf(group)->findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(tabs->tabText(i), QStringLiteral("Scale %1").arg(i));
        return;
    }
    for (int i = 1; i < count; ++i) {
        // geometry() is relative to the label's parent, so each rectangle is moved into the
        // control's coordinates before two are compared. QRect::right() is left + width - 1: a
        // label at 0 that is 100 wide ends at 99, and a neighbour starting at 100 passes.
        const QRect prev = labels[i - 1]->geometry().translated(labels[i - 1]->parentWidget()->mapTo(c, QPoint()));
        const QRect cur = labels[i]->geometry().translated(labels[i]->parentWidget()->mapTo(c, QPoint()));
        if (direction == LayoutDirection::Horizontal) {
            EXPECT_GT(cur.left(), prev.right());
            EXPECT_EQ(cur.top(), prev.top());
        } else {
            EXPECT_GT(cur.top(), prev.bottom());
            EXPECT_EQ(cur.left(), prev.left());
        }
    }
    // The control is 600 by 400, which leaves up to about 100 pixels each way for margins.
    if (count == 1) {
        // A client-aligned single item fills the control.
        EXPECT_GT(labels[0]->width(), 500);
        EXPECT_GT(labels[0]->height(), 300);
    }
}

// Three directions by three counts give nine cases; 0 covers the empty group and 1 the group
// without neighbours.
INSTANTIATE_TEST_SUITE_P(
    DirectionByCount, LayoutDirections,
    ::testing::Combine(::testing::Values(LayoutDirection::Horizontal, LayoutDirection::Vertical,
                                         LayoutDirection::Tabbed),
                       ::testing::Values(0, 1, 3)),
    directionCaseName);

TEST(LayoutControl, horizontalGroupWrapsItemsOnlyWhenAllowed)
{
    Window w;
    LayoutControl *c = w.control;
    c->beginUpdate();
    LayoutGroup *group = c->createGroup();
    group->setDirection(LayoutDirection::Horizontal);
    group->setAlignHorz(LayoutAlignHorz::Client);
    QList<QLabel *> labels;
    for (int i = 0; i < 4; ++i) {
        labels.append(makeLabel(QString()));
        // Four labels of 250 need 1000 pixels where 600 are available. Two fit in 500 and a third
        // would need 750, so with wrapping the third starts a new row and the first two share what
        // is left over.
        labels.last()->setMinimumWidth(250);
        c->createItem(group, QString(), labels.last())->setAlignHorz(LayoutAlignHorz::Client);
    }
    c->endUpdate();
    w.settle();
    // Reads the position at the time of the call, so the same lambda serves both before and after
    // wrapping is allowed.
    const auto top = [&](int i) { return labels[i]->mapTo(c, QPoint()).y(); };
    EXPECT_EQ(top(0), top(3)); // no wrap: one row, squeezed

    group->setAllowWrapItems(true);
    w.settle();
    EXPECT_EQ(top(0), top(1));
    EXPECT_GT(top(2), top(1));
    // Spare width goes to the client-aligned items of a row.
    EXPECT_GT(labels[0]->width(), 250);
}

TEST(LayoutControl, bordersAndCaptionsFollowTheirSwitches)
{
    Window w;
    design(w.control);
    auto *top = static_cast<LayoutGroup *>(w.control->findElement(QStringLiteral("Top")));
    // A group with a border is shown as a QGroupBox. qobject_cast gives null for another class,
    // which is how the check after the border is switched off tells that the view's kind has
    // changed.
    auto *box = qobject_cast<QGroupBox *>(w.control->viewOf(top));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Top"));
    EXPECT_EQ(w.control->findChildren<QLabel *>(QStringLiteral("caption")).size(), 2); // A: and B:

    // A group's caption goes with its border.
    top->setShowBorder(false);
    // The view is asked for again because the switch replaces it; the earlier box pointer must not
    // be used from here on.
    EXPECT_EQ(qobject_cast<QGroupBox *>(w.control->viewOf(top)), nullptr);
    w.control->findElement(QStringLiteral("A"))->setCaptionVisible(false);
    const auto captions = w.control->findChildren<QLabel *>(QStringLiteral("caption"));
    QStringList texts;
    for (const QLabel *l : captions)
        texts << l->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("B:")}));
    EXPECT_FALSE(w.control->findChildren<QLabel *>().contains(nullptr));
}

TEST(LayoutControl, anItemDisabledWhenBuiltIsEnabledAgainWithItsWidget)
{
    Window w;
    design(w.control);
    auto *item = static_cast<LayoutItem *>(w.control->findElement(QStringLiteral("A")));
    ASSERT_NE(item->widget(), nullptr);
    // The rebuild that follows meets a widget which the item itself has disabled. It must not take
    // that for the widget's own state, or enabling the item would leave the widget disabled.
    item->setEnabled(false);
    w.control->findElement(QStringLiteral("A"))->setCaption(QStringLiteral("A again:")); // rebuilds the views
    w.settle();
    EXPECT_FALSE(item->widget()->isEnabled());
    item->setEnabled(true);
    EXPECT_TRUE(item->widget()->isEnabled());
}

TEST(LayoutControl, aWidgetDisabledForItsOwnReasonStaysDisabledInAnEnabledItem)
{
    Window w;
    design(w.control);
    auto *item = static_cast<LayoutItem *>(w.control->findElement(QStringLiteral("A")));
    ASSERT_NE(item->widget(), nullptr);
    // The counterpart of the test above: here the widget was disabled before its item was.
    // Switching the item off and on has to bring back the widget's own state, not simply enable
    // it, and the rebuild must keep that state too.
    item->widget()->setEnabled(false); // as a button whose action is disabled
    item->setEnabled(false);
    item->setEnabled(true);
    item->setCaption(QStringLiteral("A again:")); // rebuilds the views
    w.settle();
    EXPECT_FALSE(item->widget()->isEnabled());
    item->widget()->setEnabled(true);
    EXPECT_TRUE(item->widget()->isEnabled());
}

TEST(LayoutControl, updateShowsChangesOnceAtTheOutermostEnd)
{
    Window w;
    QSignalSpy spy(w.control, &LayoutControl::layoutChanged);
    w.control->beginUpdate();
    // The update lock nests: beginUpdate() above makes the depth 1, design() raises it to 2 and
    // returns it to 1, so its own endUpdate() signals nothing. Only the last endUpdate() reaches 0
    // and emits the single signal.
    design(w.control); // nested update inside
    w.control->findElement(QStringLiteral("D"))->setCaption(QStringLiteral("D:"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(w.control->isUpdateLocked());
    w.control->endUpdate();
    EXPECT_EQ(spy.count(), 1);
}

TEST(LayoutControl, captionsAndWidgetsInheritTheFontOfTheFrame)
{
    Window w;
    design(w.control);
    QFont font = w.top->font();
    font.setPointSize(31);
    // Qt passes a font on to child widgets at once, so no settle() is needed before the sizes are
    // read.
    w.top->setFont(font);
    for (const QLabel *l : w.control->findChildren<QLabel *>())
        EXPECT_EQ(l->font().pointSize(), 31) << l->text().toStdString();
    // Still so after the views were rebuilt.
    w.control->findElement(QStringLiteral("Top"))->setCaption(QStringLiteral("Changed"));
    // The labels are collected anew, since the rebuild may have replaced the caption labels found
    // before.
    for (const QLabel *l : w.control->findChildren<QLabel *>())
        EXPECT_EQ(l->font().pointSize(), 31) << l->text().toStdString();
}

TEST(LayoutControl, absoluteItemsListsEveryElementInTreeOrder)
{
    Window w;
    design(w.control);
    QStringList names;
    // The list is depth-first with the root first: each group comes directly before its own
    // contents, and siblings follow their index.
    for (const LayoutElement *e : w.control->absoluteItems())
        names << e->objectName();
    EXPECT_EQ(names, QStringList({"Root", "Top", "A", "B", "Side", "C", "D"}));
    // Names stay unique.
    EXPECT_EQ(w.control->createItem(nullptr, QStringLiteral("A"))->objectName(), QStringLiteral("A1"));
}

TEST(LayoutControl, generatedNamesTakeTheLowestFreeNumberAlsoAfterDeletesAndRenames)
{
    // No window is needed, because naming does not depend on views. The loop makes Item1 to Item4,
    // so items[i] starts out as Item(i + 1).
    LayoutControl c;
    QList<LayoutItem *> items;
    for (int i = 0; i < 4; ++i)
        items << c.createItem();
    EXPECT_EQ(items[3]->objectName(), QStringLiteral("Item4"));

    c.deleteElement(items[1]); // Item2 is free again
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item2"));
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item5"));

    items[0]->setObjectName(QStringLiteral("Scale")); // a rename frees Item1 ...
    EXPECT_EQ(c.findElement(QStringLiteral("Item1")), nullptr);
    EXPECT_EQ(c.findElement(QStringLiteral("Scale")), items[0]);
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item1"));
    // This was Item3, so 3 becomes free and 6 is taken. With 1, 2, 4 and 5 in use, the next two
    // names are Item3 and then Item7.
    items[2]->setObjectName(QStringLiteral("Item6")); // ... and takes another name
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item3"));
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item7"));

    // A wanted name that is taken is numbered; its numbers are its own.
    EXPECT_EQ(c.createItem(nullptr, QStringLiteral("Item1"))->objectName(), QStringLiteral("Item11"));
    // The wanted name is a stem with the number put after it, so a second "Item1" became Item11
    // and this one becomes Item12. Groups and items share one set of names, while unnamed groups
    // count on the stem "Group".
    EXPECT_EQ(c.createGroup(nullptr, QStringLiteral("Item1"))->objectName(), QStringLiteral("Item12"));
    EXPECT_EQ(c.createGroup()->objectName(), QStringLiteral("Group1"));

    // Clearing must also release the names, both for the plain numbers and for those counted on
    // the stem "Item1"; otherwise the next two results would carry on from the old numbers.
    c.clear();
    EXPECT_EQ(c.createItem()->objectName(), QStringLiteral("Item1"));
    EXPECT_EQ(c.createItem(nullptr, QStringLiteral("Item1"))->objectName(), QStringLiteral("Item11"));
}

TEST(LayoutControl, clearDestroysItemsWithTheirWidgets)
{
    Window w;
    design(w.control);
    QPointer<QWidget> widget = static_cast<LayoutItem *>(w.control->findElement(QStringLiteral("C")))->widget();
    ASSERT_TRUE(widget);
    w.control->clear();
    // No events are processed in between, so the widget has to be deleted within clear() itself,
    // not by a deferred delete.
    EXPECT_FALSE(widget);
    // The root survives clear() and is counted, hence 1.
    EXPECT_EQ(w.control->absoluteItemCount(), 1);
    EXPECT_EQ(w.control->root()->count(), 0);
}

TEST(LayoutControl, movingKeepsWidgetsAliveAndRefusesCycles)
{
    Window w;
    design(w.control);
    LayoutControl *c = w.control;
    auto *top = static_cast<LayoutGroup *>(c->findElement(QStringLiteral("Top")));
    auto *side = static_cast<LayoutGroup *>(c->findElement(QStringLiteral("Side")));
    LayoutElement *a = c->findElement(QStringLiteral("A"));
    QPointer<QWidget> widget = static_cast<LayoutItem *>(a)->widget();
    EXPECT_TRUE(a->moveTo(side, 0));
    EXPECT_EQ(a->parentGroup(), side);
    EXPECT_EQ(a->index(), 0);
    // The views must follow the move: the same widget now lives inside the view of Side.
    EXPECT_TRUE(widget && c->viewOf(side)->isAncestorOf(widget));
    EXPECT_FALSE(top->moveTo(top));
    // The order matters. Once Side is inside Top, moving Top into Side would make a group its own
    // ancestor, so that move is refused; the root cannot be moved at all.
    EXPECT_TRUE(side->moveTo(top));
    EXPECT_FALSE(top->moveTo(side));
    EXPECT_FALSE(c->root()->moveTo(top));
}

TEST(LayoutControl, saveLoadSaveGivesIdenticalBytes)
{
    const QString file = path(QStringLiteral("roundtrip_layout.ini"));
    QByteArray saved;
    {
        // The inner scope destroys the first window, so the second control can learn of the
        // changes only from the file.
        Window w;
        design(w.control);
        LayoutControl *c = w.control;
        // A person's changes: a new group, moves, a tabbed direction, hidden caption.
        LayoutGroup *added = c->customAddGroup(nullptr);
        c->customMove(c->findElement(QStringLiteral("D")), added, 0);
        c->customMove(c->findElement(QStringLiteral("A")), added, -1);
        c->customSetDirection(added, LayoutDirection::Tabbed);
        // The group holds D and A by now, so index 1 is a valid tab.
        added->setItemIndex(1);
        c->customSetCaptionVisible(c->findElement(QStringLiteral("Top")), false);
        c->saveToFile(file);
        saved = readAll(file);
    }
    Window w;
    design(w.control); // the design again, as a new frame would build it
    // A file cannot hold widgets, so the load places the items that design() made, matched by
    // name, and makes the missing Group1 itself.
    w.control->loadFromFile(file);
    EXPECT_EQ(w.control->saveToBytes(), saved);
    auto *added = static_cast<LayoutGroup *>(w.control->findElement(QStringLiteral("Group1")));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->direction(), LayoutDirection::Tabbed);
    EXPECT_EQ(added->itemIndex(), 1);
    auto *tabs = w.control->viewOf(added)->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 1);
    w.control->saveToFile(file);
    EXPECT_EQ(readAll(file), saved);
}

TEST(LayoutControl, loadingTheDesignRemovesGroupsMadeSinceAndKeepsUnknownItems)
{
    Window w;
    design(w.control);
    LayoutControl *c = w.control;
    const QByteArray designed = c->saveToBytes();
    LayoutGroup *added = c->customAddGroup(nullptr);
    c->customMove(c->findElement(QStringLiteral("C")), added, 0);
    LayoutItem *late = c->createItem(nullptr, QStringLiteral("Late"), makeLabel(QStringLiteral("late")));
    // Group1 is not in the data and goes, but C, which sits in it, has to be taken back to Side
    // and survive. Late is not in the data either, yet an item carries a widget that no data could
    // restore, so it stays, as the same object.
    c->loadFromBytes(designed);
    EXPECT_EQ(c->findElement(QStringLiteral("Group1")), nullptr);
    EXPECT_EQ(c->findElement(QStringLiteral("C"))->parentGroup()->objectName(), QStringLiteral("Side"));
    EXPECT_EQ(c->findElement(QStringLiteral("Late")), late);
    EXPECT_EQ(late->parentGroup(), c->root());
}

TEST(LayoutControl, damagedFileIsReportedAndChangesNothing)
{
    Window w;
    design(w.control);
    const QByteArray before = w.control->saveToBytes();
    const QString file = path(QStringLiteral("damaged_layout.ini"));
    QByteArray damaged = before;
    damaged.replace("Type=Group", "Type=Grou");
    // Three kinds of damage: an unknown element type, a file cut short by 7 bytes, and binary
    // junk. The junk needs its explicit length of 7, because its zero byte would otherwise end the
    // string after two bytes.
    for (const QByteArray &content : {damaged, before.left(before.size() - 7), QByteArray("\xff\xfe\x00junk", 7)}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        EXPECT_THROW(w.control->loadFromFile(file), Exception);
        // Checked in each round, so the load has to judge the whole file before it touches the
        // layout; a half-applied one would show here.
        EXPECT_EQ(w.control->saveToBytes(), before);
    }
    EXPECT_THROW(w.control->loadFromFile(path(QStringLiteral("missing.ini"))), Exception);
    EXPECT_THROW(w.control->saveToFile(path(QStringLiteral("no/such/folder/x.ini"))), Exception);
}

namespace {

// Sets only the name, the kind and the parent. The record given a null parent is the root of the
// stored tree.
LayoutRecord groupRecord(const QString &name, const QString &parent)
{
    LayoutRecord r;
    r.name = name;
    r.isGroup = true;
    r.parent = parent;
    return r;
}

} // namespace

// Data that would make one element stand for two (a group named like the
// control's root below a root of another name) is refused before anything
// changes; it once made the control its own child and recursed without end.
TEST(LayoutControl, storedDataWhoseGroupAliasesTheRootIsRefused)
{
    Window w;
    design(w.control);
    const QByteArray before = w.control->saveToBytes();
    // In the first case the data's root "Top" stands for the control's root, and so does the group
    // "Root" by its name, one level down. The second hides the same clash two levels down, behind
    // the existing group Side.
    const QList<LayoutRecords> cases = {
        {groupRecord(QStringLiteral("Top"), QString()), groupRecord(QStringLiteral("Root"), QStringLiteral("Top"))},
        {groupRecord(QStringLiteral("Other"), QString()), groupRecord(QStringLiteral("Side"), QStringLiteral("Other")),
         groupRecord(QStringLiteral("Root"), QStringLiteral("Side"))},
    };
    for (const LayoutRecords &records : cases) {
        EXPECT_THROW(w.control->loadFromBytes(writeLayoutRecords(records)), Exception);
        EXPECT_EQ(w.control->saveToBytes(), before);
    }
}

// A stored group named like one of the control's items is made under a name
// of its own: the control's names stay unique, so its next save reads back.
TEST(LayoutControl, aStoredGroupNamedLikeAnItemGetsANameOfItsOwn)
{
    Window w;
    design(w.control);
    LayoutRecords records = readLayoutRecords(w.control->saveToBytes());
    LayoutRecord group = groupRecord(QStringLiteral("A"), QStringLiteral("Root"));
    group.caption = QStringLiteral("Named like item A");
    // The parent "A" means the stored group, not the control's item A. The group cannot keep "A",
    // and the first numbered choice, "A1", belongs to this record, so the new name has to avoid
    // both.
    LayoutRecord inside = groupRecord(QStringLiteral("A1"), QStringLiteral("A"));
    // Item A itself is not in the data; a group of the data already holds "A1".
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const LayoutRecord &r) { return r.name == QLatin1String("A"); }),
                  records.end());
    records.push_back(group);
    records.push_back(inside);
    w.control->loadFromBytes(writeLayoutRecords(records));

    LayoutElement *item = w.control->findElement(QStringLiteral("A"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isGroup());
    QStringList names;
    for (const LayoutElement *e : w.control->absoluteItems())
        names.append(e->objectName());
    // A set drops duplicates, so it is smaller than the list as soon as two elements share a name.
    EXPECT_EQ(names.size(), QSet<QString>(names.cbegin(), names.cend()).size()) << qPrintable(names.join(u' '));
    const QByteArray saved = w.control->saveToBytes();
    EXPECT_NO_THROW(readLayoutRecords(saved));
    Window again;
    design(again.control);
    again.control->loadFromBytes(saved);
    EXPECT_EQ(again.control->saveToBytes(), saved);
}

// Far beyond any real screen: refused by its size, its element count or its
// depth, before any element is made.
TEST(LayoutControl, layoutsBeyondTheLimitsAreRefusedAsDamaged)
{
    Window w;
    design(w.control);
    const QByteArray before = w.control->saveToBytes();
    // The root counts as an element too: flat(n) holds n + 1 of them, so flat(kLayoutMaxElements)
    // is exactly one over the limit.
    const auto flat = [](int groups) {
        LayoutRecords r{groupRecord(QStringLiteral("Root"), QString())};
        for (int i = 0; i < groups; ++i)
            r.push_back(groupRecord(QStringLiteral("G%1").arg(i), QStringLiteral("Root")));
        return writeLayoutRecords(r);
    };
    LayoutRecords deep{groupRecord(QStringLiteral("Root"), QString())};
    // Each group's parent is the record added just before it, which makes a single chain. The loop
    // includes kLayoutMaxDepth and so nests one group too many; removing the last record later
    // leaves exactly the allowed depth.
    for (int i = 0; i <= kLayoutMaxDepth; ++i)
        deep.push_back(groupRecord(QStringLiteral("G%1").arg(i), deep.back().name));
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"60000 groups", flat(60000)},
        {"one element too many", flat(kLayoutMaxElements)},
        {"one group too deep", writeLayoutRecords(deep)},
    };
    const QString file = path(QStringLiteral("huge_layout.ini"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Caught by hand instead of with EXPECT_THROW because the message matters: the user must
        // be told that the file is damaged.
        try {
            w.control->loadFromFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("damaged"))) << qPrintable(e.message());
        }
        EXPECT_EQ(w.control->saveToBytes(), before);
    }
    // At the limits a layout still loads.
    deep.pop_back();
    EXPECT_NO_THROW(w.control->loadFromBytes(writeLayoutRecords(deep)));
    // The root and kLayoutMaxElements - 1 groups make exactly the limit. The control still holds
    // items A to D, which are not in this data, so the limit applies to the stored elements.
    EXPECT_NO_THROW(w.control->loadFromBytes(flat(kLayoutMaxElements - 1)));
}

TEST(LayoutControl, undoStepsBackThroughTheCustomisationEdits)
{
    Window w;
    design(w.control);
    LayoutControl *c = w.control;
    const QByteArray s0 = c->saveToBytes();
    EXPECT_FALSE(c->canUndo());
    LayoutGroup *added = c->customAddGroup(c->root());
    const QByteArray s1 = c->saveToBytes();
    c->customMove(c->findElement(QStringLiteral("B")), added, 0);
    const QByteArray s2 = c->saveToBytes();
    c->customSetDirection(added, LayoutDirection::Horizontal);
    EXPECT_TRUE(c->customSetVisible(added, false));
    EXPECT_EQ(c->undoCount(), 4);

    // Four edits were made: add, move, direction, visibility. Two undos take back the last two and
    // reach s2, the third reaches s1 and the fourth s0. A fifth finds nothing and returns false.
    ASSERT_TRUE(c->undo());
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->saveToBytes(), s2);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->saveToBytes(), s1);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->saveToBytes(), s0);
    EXPECT_EQ(c->findElement(QStringLiteral("Group1")), nullptr);
    EXPECT_FALSE(c->undo());

    // Plain program changes are not in the history; clearing forgets it.
    c->findElement(QStringLiteral("D"))->setCaption(QStringLiteral("x"));
    EXPECT_FALSE(c->canUndo());
    // Puts one edit into the history for clearUndo() to drop.
    c->customSetCaptionVisible(c->findElement(QStringLiteral("D")), false);
    c->clearUndo();
    EXPECT_FALSE(c->canUndo());
}

TEST(LayoutControl, itemsThatMayNotBeRemovedStayVisible)
{
    Window w;
    design(w.control);
    LayoutElement *d = w.control->findElement(QStringLiteral("D"));
    d->setAllowRemove(false);
    // Hiding an element counts as removing it here. The refusal returns false and must not leave
    // an undo step that would do nothing.
    EXPECT_FALSE(w.control->customSetVisible(d, false));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(w.control->canUndo());
}

TEST(LayoutControl, customisationOpensTheDialogAndReportsStartAndEnd)
{
    Window w;
    design(w.control);
    QSignalSpy spy(w.control, &LayoutControl::customizationChanged);
    w.control->setCustomization(true);
    ASSERT_NE(w.control->customizeDialog(), nullptr);
    LayoutCustomizeDialog *dialog = w.control->customizeDialog();
    EXPECT_TRUE(dialog->isVisible());

    // The dialog's own buttons go through the undoable edits.
    dialog->selectElement(w.control->findElement(QStringLiteral("D")));
    auto *up = dialog->findChild<QPushButton *>(QStringLiteral("moveUp"));
    ASSERT_NE(up, nullptr);
    // The button acts on the selected element: D stands third under the root, after Top and Side,
    // so one step up takes it from index 2 to 1.
    up->click();
    EXPECT_EQ(w.control->findElement(QStringLiteral("D"))->index(), 1);
    EXPECT_TRUE(w.control->canUndo());

    // Closing the dialog ends customisation as setCustomization(false) would, which gives the
    // second signal. The dialog pointer is not used after this.
    dialog->close();
    EXPECT_FALSE(w.control->isCustomization());
    // Stops the test if the count is wrong, as at(0) and at(1) would then be out of range. Each
    // entry is one emission, and its first argument tells start from end.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST(LayoutControl, controlsBesideCaptionsOfAVerticalGroupStartAtOneEdge)
{
    Window w;
    LayoutControl *c = w.control;
    QList<QLabel *> fields;
    // Captions of different widths: the longest decides where the fields of all three rows begin.
    for (const char *caption : {"Host:", "Port:", "A much longer caption:"}) {
        fields.append(makeLabel(QStringLiteral("field")));
        c->createItem(nullptr, QString(), fields.last())->setCaption(QLatin1String(caption));
    }
    w.settle();
    const auto left = [&](int i) { return fields[i]->mapTo(c, QPoint()).x(); };
    EXPECT_EQ(left(0), left(2));
    EXPECT_EQ(left(1), left(2));
    // Still after a zoom of the frame.
    QFont big = w.top->font();
    // Larger captions need a wider column, so the shared edge has to be worked out again; a width
    // kept from the first layout would no longer fit.
    big.setPointSize(big.pointSize() * 3);
    w.top->setFont(big);
    w.settle();
    EXPECT_EQ(left(0), left(2));
}
