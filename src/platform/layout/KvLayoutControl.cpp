/*
 * Keeps a tree of layout groups and items and turns it into nested Qt widgets. Code edits the tree
 * through setters, createGroup, createItem, moveTo and deleteElement; these end in changed(),
 * which rebuilds the whole view tree, or only marks it dirty while beginUpdate is in force. The
 * build functions then walk the tree from the root and put the items' widgets into fresh views.
 * The same tree can be written out as records and merged back by element name, which also serves
 * the undo stack of the customisation calls.
 */
#include "KvLayoutControl.h"

#include "KvLayoutCustomizeDialog.h"
#include "KvWrapLayout.h"
#include "platform/base/KvException.h"
#include "platform/base/KvSettingsFile.h"

#include <QBoxLayout>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace kv {

// ---------------------------------------------------------------- elements

LayoutElement::LayoutElement(LayoutControl *control) : QObject(control), m_control(control) {}

LayoutElement::~LayoutElement() = default;

// The root, or an element that is detached at the moment, has no parent and gives -1.
int LayoutElement::index() const { return m_parent ? int(m_parent->m_children.indexOf(this)) : -1; }

// Outside a beginUpdate/endUpdate pair this rebuilds every view at once. That cost is why the
// setters return early when the value stays the same.
void LayoutElement::changed()
{
    if (m_control)
        m_control->changed();
}

void LayoutElement::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    changed();
}

void LayoutElement::setCaptionVisible(bool visible)
{
    if (m_captionVisible == visible)
        return;
    m_captionVisible = visible;
    changed();
}

void LayoutElement::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    changed();
}

void LayoutElement::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // No rebuild needed: the view follows at once, and an item's widget with
    // it. The widget keeps its own state (a button follows its action), so an
    // enabled item never enables a widget that is disabled for its own reason.
    if (QWidget *view = m_control->viewOf(this))
        view->setEnabled(enabled);
}

void LayoutElement::setAlignHorz(LayoutAlignHorz align)
{
    if (m_alignHorz == align)
        return;
    m_alignHorz = align;
    changed();
}

void LayoutElement::setAlignVert(LayoutAlignVert align)
{
    if (m_alignVert == align)
        return;
    m_alignVert = align;
    changed();
}

// Moves this element, with its subtree, under another group of the same control. The index counts
// positions after the element has been taken out of its old place; a negative or too large one
// means the end.
bool LayoutElement::moveTo(LayoutGroup *group, int index)
{
    if (!group || !m_parent || group->m_control != m_control)
        return false;
    // Walking up from the target finds this element if the target lies inside it or is it. Such a
    // move would cut the subtree off from the root and close it into a ring.
    for (const LayoutElement *g = group; g; g = g->m_parent)
        if (g == this)
            return false;
    // Within the same group the element itself does not count. In A, B, C, moving A to index 2
    // gives a count of 2; after detaching, B, C remain and A goes in at 2, giving B, C, A.
    const int count = int(group->m_children.size()) - (m_parent == group ? 1 : 0);
    if (index < 0 || index > count)
        index = count;
    // The element already stands there, so the request counts as done without a rebuild.
    if (m_parent == group && this->index() == index)
        return true;
    m_control->detach(this);
    m_control->attach(this, group, index);
    changed();
    return true;
}

// The nearest element upwards, starting with this one, whose own setting is not Parent decides. If
// even the root says Parent, the result is Client.
LayoutAlignHorz LayoutElement::effectiveAlignHorz() const
{
    for (const LayoutElement *e = this; e; e = e->m_parent)
        if (e->m_alignHorz != LayoutAlignHorz::Parent)
            return e->m_alignHorz;
    return LayoutAlignHorz::Client;
}

LayoutAlignVert LayoutElement::effectiveAlignVert() const
{
    for (const LayoutElement *e = this; e; e = e->m_parent)
        if (e->m_alignVert != LayoutAlignVert::Parent)
            return e->m_alignVert;
    return LayoutAlignVert::Client;
}

LayoutItem::LayoutItem(LayoutControl *control) : LayoutElement(control) {}

// The item owns its widget, wherever in the view tree that widget hangs at the moment.
LayoutItem::~LayoutItem() { delete m_widget.data(); }

// Takes ownership of the widget and deletes the one held before; null just empties the item.
// Passing the widget already held does nothing, so it is not deleted by mistake.
void LayoutItem::setWidget(QWidget *widget)
{
    if (m_widget == widget)
        return;
    delete m_widget.data();
    m_widget = widget;
    if (widget) {
        // The widget waits hidden on the control until buildItem moves it into the item's new
        // view.
        widget->hide();
        widget->setParent(control());
    }
    changed();
}

void LayoutItem::setCaptionLayout(LayoutCaptionLayout layout)
{
    if (m_captionLayout == layout)
        return;
    m_captionLayout = layout;
    changed();
}

LayoutGroup::LayoutGroup(LayoutControl *control) : LayoutElement(control) {}

LayoutGroup::~LayoutGroup() = default;

void LayoutGroup::setDirection(LayoutDirection direction)
{
    if (m_direction == direction)
        return;
    m_direction = direction;
    changed();
}

void LayoutGroup::setShowBorder(bool show)
{
    if (m_showBorder == show)
        return;
    m_showBorder = show;
    changed();
}

void LayoutGroup::setAllowWrapItems(bool allow)
{
    if (m_allowWrap == allow)
        return;
    m_allowWrap = allow;
    changed();
}

// The range is not checked here, as the number of visible tabs is known only when fillTabs builds
// them; an index that does not fit is left unused there.
void LayoutGroup::setItemIndex(int index)
{
    if (m_itemIndex == index)
        return;
    m_itemIndex = index;
    changed();
}

// ------------------------------------------------------------------ control

LayoutControl::LayoutControl(QWidget *parent) : QWidget(parent)
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_root = new LayoutGroup(this);
    m_root->setObjectName(QStringLiteral("Root"));
    // The fields are written directly, because the setters would call changed() and rebuild before
    // the root is registered. The root's Client alignments are where the search of elements set to
    // Parent normally ends.
    m_root->m_captionVisible = false;
    m_root->m_showBorder = false;
    m_root->m_alignHorz = LayoutAlignHorz::Client;
    m_root->m_alignVert = LayoutAlignVert::Client;
    m_all.append(m_root);
    indexName(m_root);
    rebuild();
}

LayoutControl::~LayoutControl()
{
    // From here on changed() does nothing, so an element that reports a change while it is torn
    // down cannot start a rebuild.
    m_destroying = true;
    if (m_dialog)
        delete m_dialog.data();
    // Items delete their widgets; the views go with the QWidget base.
    const QList<LayoutElement *> all = m_all;
    // The list is emptied before the elements go, so m_all never holds pointers to deleted
    // elements.
    m_all.clear();
    qDeleteAll(all);
}

// Returns the wanted name if it is free, otherwise the name with a number added; an empty name
// uses the stem. With Item1 and Item2 in use, an unnamed item becomes Item3, and a second
// "Address" becomes Address1. The name is not reserved here: the caller must set it and call
// indexName.
QString LayoutControl::uniqueName(const QString &wanted, const char *stem)
{
    const QString base = wanted.isEmpty() ? QString::fromLatin1(stem) : wanted;
    if (!wanted.isEmpty() && !m_nameCount.contains(wanted))
        return wanted;
    // The lowest free number, found from where the last search stopped.
    int &next = m_nextNumber[base];
    // No number below the stored start is free for this base, so the search need not begin at 1
    // again. A new entry holds 0, hence the max. countName keeps this true by lowering the start
    // when a name is freed.
    for (int n = std::max(next, 1);; ++n) {
        const QString name = base + QString::number(n);
        if (!m_nameCount.contains(name)) {
            next = n + 1;
            return name;
        }
    }
}

// Counts the element's name and follows later renames. The signal carries only the new name, so
// the old one is kept in m_indexedName to be counted down.
void LayoutControl::indexName(LayoutElement *element)
{
    m_indexedName.insert(element, element->objectName());
    countName(element->objectName(), +1);
    connect(element, &QObject::objectNameChanged, this, [this, element](const QString &name) {
        const auto it = m_indexedName.find(element);
        if (it == m_indexedName.end())
            return;
        countName(*it, -1);
        *it = name;
        countName(name, +1);
    });
}

// Must run before the element is deleted, since the index holds its pointer as a key. Calling it
// for an element that is not indexed does nothing.
void LayoutControl::unindexName(LayoutElement *element)
{
    const auto it = m_indexedName.find(element);
    if (it == m_indexedName.end())
        return;
    countName(*it, -1);
    m_indexedName.erase(it);
    disconnect(element, &QObject::objectNameChanged, this, nullptr);
}

// Counts rather than a plain set, because setObjectName can give two elements the same name. The
// name becomes free only when its last user is gone.
void LayoutControl::countName(const QString &name, int delta)
{
    int &count = m_nameCount[name];
    count += delta;
    if (count > 0)
        return;
    // This ends the life of the entry that count refers to, so count must not be used below.
    m_nameCount.remove(name);
    // A freed "<stem><n>" lowers that stem's search start. The digits may
    // split more than one way ("Item12": Item + 12, Item1 + 2).
    for (qsizetype split = name.size() - 1; split > 0 && name.at(split).isDigit(); --split) {
        if (name.at(split) == QLatin1Char('0'))
            continue; // numbers are written without leading zeros
        const auto hint = m_nextNumber.find(name.left(split));
        if (hint == m_nextNumber.end())
            continue;
        bool ok = false;
        const int n = name.mid(split).toInt(&ok);
        // Only a lower number moves the start. If Item2 is freed while the start is 5, it becomes
        // 2 and the next unnamed item fills the gap; digits too long for an int fail the
        // conversion and are skipped.
        if (ok && n < *hint)
            *hint = n;
    }
}

LayoutGroup *LayoutControl::createGroup(LayoutGroup *parent, const QString &name)
{
    auto *group = new LayoutGroup(this);
    group->setObjectName(uniqueName(name, "Group"));
    m_all.append(group);
    indexName(group);
    attach(group, parent ? parent : m_root, -1);
    changed();
    return group;
}

// Without a parent the item goes to the end of the root. The widget, if given, passes to the item.
LayoutItem *LayoutControl::createItem(LayoutGroup *parent, const QString &name, QWidget *widget)
{
    auto *item = new LayoutItem(this);
    item->setObjectName(uniqueName(name, "Item"));
    m_all.append(item);
    indexName(item);
    attach(item, parent ? parent : m_root, -1);
    // setWidget reports a change of its own; the bracket folds it and the call below into one
    // rebuild.
    beginUpdate();
    if (widget)
        item->setWidget(widget);
    changed();
    endUpdate();
    return item;
}

// Changes only the tree, without a rebuild; the caller reports the change. The element must be
// detached first, or its old parent would still list it.
void LayoutControl::attach(LayoutElement *element, LayoutGroup *parent, int index)
{
    element->m_parent = parent;
    if (index < 0 || index > parent->m_children.size())
        parent->m_children.append(element);
    else
        parent->m_children.insert(index, element);
}

void LayoutControl::detach(LayoutElement *element)
{
    if (element->m_parent)
        element->m_parent->m_children.removeOne(element);
    element->m_parent = nullptr;
}

// Deletes an element with everything below it, including the items' widgets. Null, the root and
// elements of another control are ignored.
void LayoutControl::deleteElement(LayoutElement *element)
{
    if (!element || element == m_root || element->m_control != this)
        return;
    // The bracket nests through the recursion, so the views are rebuilt once, after the whole
    // subtree has gone.
    beginUpdate();
    if (element->isGroup()) {
        auto *group = static_cast<LayoutGroup *>(element);
        // Each call removes the child from this list through detach, which is what ends the loop.
        while (!group->m_children.isEmpty())
            deleteElement(group->m_children.last());
    }
    // Every list and hash that holds the pointer has to let go of it before the delete, as the
    // coming rebuild walks them.
    detach(element);
    m_all.removeOne(element);
    unindexName(element);
    m_views.remove(element);
    delete element;
    changed();
    endUpdate();
}

void LayoutControl::clear()
{
    beginUpdate();
    while (!m_root->m_children.isEmpty())
        deleteElement(m_root->m_children.last());
    endUpdate();
}

// The name count answers a miss without a scan. Among elements sharing a name, the one that comes
// first in m_all is returned.
LayoutElement *LayoutControl::findElement(const QString &name) const
{
    if (!m_nameCount.contains(name))
        return nullptr;
    for (LayoutElement *e : m_all)
        if (e->objectName() == name)
            return e;
    return nullptr;
}

// Lists the tree depth first, each group before its children. Root with A (holding B) and C gives
// Root, A, B, C; records() relies on this to put the root first and siblings in order.
QList<LayoutElement *> LayoutControl::absoluteItems() const
{
    QList<LayoutElement *> result;
    QList<LayoutElement *> stack{m_root};
    while (!stack.isEmpty()) {
        LayoutElement *e = stack.takeLast();
        result.append(e);
        if (e->isGroup()) {
            // Children go onto the stack last to first, so that the first one is taken off next.
            const auto &children = static_cast<LayoutGroup *>(e)->m_children;
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.append(*it);
        }
    }
    return result;
}

void LayoutControl::beginUpdate() { ++m_updateCount; }

// Only the outermost call rebuilds, and only if something changed in between. A call without a
// matching beginUpdate is ignored, so the counter cannot fall below zero.
void LayoutControl::endUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_dirty)
        rebuild();
}

void LayoutControl::changed()
{
    if (m_destroying)
        return;
    m_dirty = true;
    if (m_updateCount == 0)
        rebuild();
}

// -------------------------------------------------------------------- views

// Widgets of items are parked on the control, hidden, while the views are
// rebuilt, so deleting the old views never deletes them.
void LayoutControl::parkWidgets()
{
    for (LayoutElement *e : std::as_const(m_all)) {
        if (e->isGroup())
            continue;
        QWidget *w = static_cast<LayoutItem *>(e)->widget();
        if (w && w->parentWidget() != this) {
            w->hide();
            w->setParent(this);
        }
    }
}

// Replaces all views by new ones. Pointers to old views, such as those from viewOf, are not valid
// after this.
void LayoutControl::rebuild()
{
    m_dirty = false;
    setUpdatesEnabled(false);
    // Tearing down a tab widget can change its current page. The flag keeps the handler in
    // fillTabs from storing that as the group's chosen tab.
    m_rebuilding = true;
    // Has to come before the delete below, which would otherwise take the items' widgets with the
    // views that hold them.
    parkWidgets();
    m_views.clear();
    delete m_view;
    m_rebuilding = false;
    m_view = buildGroup(m_root, this, true);
    m_view->setObjectName(QStringLiteral("layoutView"));
    m_mainLayout->addWidget(m_view);
    setUpdatesEnabled(true);
    emit layoutChanged();
}

// Builds the view of a child element and records it in m_views, where setEnabled and the caption
// alignment in fillBox look it up.
QWidget *LayoutControl::buildElement(LayoutElement *element, QWidget *parent, bool bare)
{
    QWidget *view = element->isGroup() ? buildGroup(static_cast<LayoutGroup *>(element), parent, bare)
                                       : buildItem(static_cast<LayoutItem *>(element), parent, bare);
    view->setEnabled(element->isEnabled());
    m_views.insert(element, view);
    return view;
}

QWidget *LayoutControl::buildGroup(LayoutGroup *group, QWidget *parent, bool bare)
{
    // bare: the root, or a tab page whose caption is the tab's title.
    QWidget *frame = nullptr;
    QWidget *body = nullptr;
    if (!bare && group->m_showBorder) {
        auto *box = new QGroupBox(parent);
        box->setTitle(group->m_captionVisible ? group->m_caption : QString());
        frame = body = box;
    } else {
        // A group's caption belongs to its border: no border, no caption.
        frame = body = new QWidget(parent);
    }
    // rebuild() calls this function directly for the root, so buildElement does not record its
    // view.
    if (group == m_root)
        m_views.insert(group, frame);

    switch (group->m_direction) {
    case LayoutDirection::Tabbed:
        fillTabs(group, body);
        break;
    case LayoutDirection::Horizontal:
        if (group->m_allowWrap) {
            fillWrap(group, body);
            break;
        }
        // A horizontal group that may not wrap is an ordinary box.
        [[fallthrough]];
    case LayoutDirection::Vertical:
        fillBox(group, body);
        break;
    }
    if (body->layout()) {
        // Six pixels inside a border and around the root. Borderless groups and tab pages get
        // none, so nested ones do not indent their content further and further.
        const int margin = (bare && group != m_root) || (!group->m_showBorder && group != m_root) ? 0 : 6;
        body->layout()->setContentsMargins(margin, margin, margin, margin);
    }
    return frame;
}

namespace {

// An item's caption. Captions of the items of one vertical group share the
// widest one's width, so the controls beside them start at one edge; asked
// again after every font change, it follows a zoom.
class CaptionLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    // All labels of a column hold the same list, so one that joins later is seen by those already
    // in it. The weak pointers in it turn null as labels are deleted.
    void setPeers(std::shared_ptr<QList<QPointer<CaptionLabel>>> peers) { m_peers = std::move(peers); }
    QSize sizeHint() const override { return shared(QLabel::sizeHint(), &CaptionLabel::ownHint); }
    QSize minimumSizeHint() const override
    {
        return shared(QLabel::minimumSizeHint(), &CaptionLabel::ownMinimum);
    }

private:
    // The label's own size without its peers. Asking a peer for sizeHint() instead would make it
    // ask back without end.
    QSize ownHint() const { return QLabel::sizeHint(); }
    QSize ownMinimum() const { return QLabel::minimumSizeHint(); }
    // Widens the label's own size to the widest peer and leaves the height alone. With own widths
    // of 40 and 70, both labels report 70.
    QSize shared(QSize own, QSize (CaptionLabel::*measure)() const) const
    {
        if (m_peers)
            for (const auto &peer : std::as_const(*m_peers))
                if (peer && peer != this)
                    own.setWidth(std::max(own.width(), (peer->*measure)().width()));
        return own;
    }

    std::shared_ptr<QList<QPointer<CaptionLabel>>> m_peers;
};

// The alignment across the group's direction: vertical in a horizontal group, horizontal in a
// vertical one. An empty result lets the element fill that direction.
Qt::Alignment crossAlignment(const LayoutElement *e, bool horizontalGroup)
{
    if (horizontalGroup) {
        switch (e->effectiveAlignVert()) {
        case LayoutAlignVert::Top: return Qt::AlignTop;
        case LayoutAlignVert::Center: return Qt::AlignVCenter;
        case LayoutAlignVert::Bottom: return Qt::AlignBottom;
        default: return {};
        }
    }
    switch (e->effectiveAlignHorz()) {
    case LayoutAlignHorz::Left: return Qt::AlignLeft;
    case LayoutAlignHorz::Center: return Qt::AlignHCenter;
    case LayoutAlignHorz::Right: return Qt::AlignRight;
    default: return {};
    }
}

// 0 leading, 1 centre, 2 trailing, 3 fills.
int mainPlacement(const LayoutElement *e, bool horizontalGroup)
{
    if (horizontalGroup) {
        switch (e->effectiveAlignHorz()) {
        case LayoutAlignHorz::Center: return 1;
        case LayoutAlignHorz::Right: return 2;
        case LayoutAlignHorz::Client: return 3;
        default: return 0;
        }
    }
    switch (e->effectiveAlignVert()) {
    case LayoutAlignVert::Center: return 1;
    case LayoutAlignVert::Bottom: return 2;
    case LayoutAlignVert::Client: return 3;
    default: return 0;
    }
}

} // namespace

void LayoutControl::fillBox(LayoutGroup *group, QWidget *body)
{
    const bool horizontal = group->m_direction == LayoutDirection::Horizontal;
    auto *box = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, body);
    QList<LayoutElement *> shown;
    for (LayoutElement *e : std::as_const(group->m_children))
        if (e->m_visible)
            shown.append(e);
    const bool anyFills = std::any_of(shown.cbegin(), shown.cend(), [horizontal](const LayoutElement *e) {
        return mainPlacement(e, horizontal) == 3;
    });
    // Once one element fills there is no spare room to place others in, so all keep their tree
    // order and their leading, centred or trailing setting has no effect along the group.
    if (anyFills) {
        // Filling elements take the spare room; the others keep their size.
        for (LayoutElement *e : shown)
            box->addWidget(buildElement(e, body, false), mainPlacement(e, horizontal) == 3 ? 1 : 0,
                           crossAlignment(e, horizontal));
    } else {
        // Leading elements first, then the centred ones, then the trailing ones.
        bool hasCentre = false;
        // With centred elements the box reads leading, stretch, centred, stretch, trailing.
        // Without them there is only stretch after the leading ones, which pushes trailing
        // elements to the far end or, if there are none, keeps the leading ones together at the
        // start.
        for (int place = 0; place <= 2; ++place) {
            if (place > 0 && (place == 1 || !hasCentre))
                box->addStretch(1);
            for (LayoutElement *e : shown) {
                if (mainPlacement(e, horizontal) != place)
                    continue;
                hasCentre = hasCentre || place == 1;
                box->addWidget(buildElement(e, body, false), 0, crossAlignment(e, horizontal));
            }
            if (place == 1 && hasCentre)
                box->addStretch(1);
        }
    }
    if (horizontal)
        return;
    // Captions beside their controls line up: the controls start at one edge.
    auto peers = std::make_shared<QList<QPointer<CaptionLabel>>>();
    // Runs after the views are built, as the labels are found through m_views. Items with the
    // caption on top are left out, since their control does not start beside it.
    for (LayoutElement *e : std::as_const(shown)) {
        if (e->isGroup() || static_cast<LayoutItem *>(e)->m_captionLayout != LayoutCaptionLayout::Left)
            continue;
        if (QWidget *view = m_views.value(e))
            if (auto *label = view->findChild<CaptionLabel *>(QStringLiteral("caption"), Qt::FindDirectChildrenOnly)) {
                peers->append(label);
                label->setPeers(peers);
            }
    }
}

void LayoutControl::fillWrap(LayoutGroup *group, QWidget *body)
{
    auto *wrap = new WrapLayout(body);
    wrap->setSpacing(6);
    for (LayoutElement *e : std::as_const(group->m_children)) {
        if (!e->m_visible)
            continue;
        // Only horizontal Client alignment asks for the spare width; the vertical alignment places
        // the element within its row.
        const bool fill = e->effectiveAlignHorz() == LayoutAlignHorz::Client;
        wrap->addWrapWidget(buildElement(e, body, false), fill, crossAlignment(e, true));
    }
}

void LayoutControl::fillTabs(LayoutGroup *group, QWidget *body)
{
    auto *box = new QVBoxLayout(body);
    auto *tabs = new QTabWidget(body);
    tabs->setObjectName(QStringLiteral("tabs"));
    // Every title in sight: the group is as wide as its tabs need.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideNone);
    box->addWidget(tabs);
    // Hidden elements get no tab, so m_itemIndex counts visible ones: with A, hidden B and C,
    // index 1 is C.
    for (LayoutElement *e : std::as_const(group->m_children))
        if (e->m_visible)
            tabs->addTab(buildElement(e, tabs, true), e->m_caption);
    if (group->m_itemIndex >= 0 && group->m_itemIndex < tabs->count())
        tabs->setCurrentIndex(group->m_itemIndex);
    // Connected after the tabs are added and the index is set, so the first page becoming current
    // does not overwrite the stored index. The group is the context, which ends the connection if
    // the group is deleted before its old view. The field is written directly, because
    // setItemIndex would rebuild and delete the tab widget inside its own signal.
    connect(tabs, &QTabWidget::currentChanged, group, [this, group](int index) {
        if (!m_rebuilding && index >= 0)
            group->m_itemIndex = index;
    });
}

// A bare item is a tab page, whose tab already shows the caption.
QWidget *LayoutControl::buildItem(LayoutItem *item, QWidget *parent, bool bare)
{
    auto *view = new QWidget(parent);
    const bool top = item->m_captionLayout == LayoutCaptionLayout::Top;
    auto *box = new QBoxLayout(top ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, view);
    box->setContentsMargins(0, 0, 0, 0);
    if (!bare && item->m_captionVisible && !item->m_caption.isEmpty()) {
        auto *label = new CaptionLabel(item->m_caption, view);
        // fillBox finds the label by this name, as a direct child of the view.
        label->setObjectName(QStringLiteral("caption"));
        box->addWidget(label, 0, top ? Qt::Alignment() : Qt::AlignVCenter);
    }
    if (QWidget *w = item->widget()) {
        w->setParent(view);
        box->addWidget(w, 1);
        // A widget is hidden by setParent and has to be shown again explicitly.
        w->show();
    }
    return view;
}

// -------------------------------------------------------------- persistence

LayoutRecords LayoutControl::records() const
{
    LayoutRecords out;
    for (const LayoutElement *e : absoluteItems()) {
        LayoutRecord r;
        r.name = e->objectName();
        r.isGroup = e->isGroup();
        r.parent = e->m_parent ? e->m_parent->objectName() : QString();
        r.caption = e->m_caption;
        r.captionVisible = e->m_captionVisible;
        r.visible = e->m_visible;
        r.alignHorz = e->m_alignHorz;
        r.alignVert = e->m_alignVert;
        if (e->isGroup()) {
            const auto *g = static_cast<const LayoutGroup *>(e);
            r.direction = g->m_direction;
            r.showBorder = g->m_showBorder;
            r.allowWrap = g->m_allowWrap;
            r.itemIndex = g->m_itemIndex;
        } else {
            r.captionLayout = static_cast<const LayoutItem *>(e)->m_captionLayout;
        }
        out.push_back(r);
    }
    return out;
}

QByteArray LayoutControl::saveToBytes() const { return writeLayoutRecords(records()); }

void LayoutControl::loadFromBytes(const QByteArray &bytes)
{
    // Read everything before touching the tree: a damaged layout changes nothing.
    const LayoutRecords stored = readLayoutRecords(bytes);
    applyRecords(stored);
}

// Merges stored records into the live tree, matching elements by name. Elements the data lacks
// survive, apart from empty groups; items the control lacks are skipped, as there is no widget for
// them. First the records are mapped to elements, then the child lists and parents are replaced,
// then the properties are copied.
void LayoutControl::applyRecords(const LayoutRecords &stored)
{
    // Checked before anything changes. The stored root is this control's root;
    // with names unique in the data, no other element can stand for it.
    if (stored.empty() || stored.front().name != m_root->objectName())
        throw Exception(QStringLiteral("The layout data is damaged: its root group is not %1.")
                            .arg(m_root->objectName()));

    // While the tree is being rewired, child lists and parent pointers disagree for a time, so no
    // rebuild may run before the end.
    beginUpdate();
    // Every lookup goes through hashes, so loading grows with the data alone.
    QHash<QString, LayoutElement *> existing;
    existing.reserve(m_all.size());
    for (LayoutElement *e : std::as_const(m_all))
        existing.insert(e->objectName(), e);
    QSet<QString> storedNames;
    storedNames.reserve(qsizetype(stored.size()));
    for (const LayoutRecord &r : stored)
        storedNames.insert(r.name);
    QSet<QString> madeNames;
    // If the control has an item "Box" and the data a group "Box", the group becomes Box1. A
    // number whose name appears anywhere in the data is passed over, so a later record can still
    // have it.
    const auto freeName = [&](const QString &wanted) {
        const auto taken = [&](const QString &n) { return existing.contains(n) || madeNames.contains(n); };
        if (!taken(wanted))
            return wanted;
        for (int n = 1;; ++n) {
            const QString name = wanted + QString::number(n);
            if (!taken(name) && !storedNames.contains(name))
                return name;
        }
    };

    // Groups of the file that the control lacks were made by a person: make them
    // again. One named like an item of the control gets a name of its own, so
    // that the control's names stay unique.
    QHash<QString, LayoutElement *> mapped;
    QSet<LayoutElement *> mentioned;
    for (size_t i = 0; i < stored.size(); ++i) {
        const LayoutRecord &r = stored[i];
        LayoutElement *e = i == 0 ? m_root : existing.value(r.name);
        // An item and a group of the same name are not the same element. A stored group is then
        // made anew below, and a stored item is dropped.
        if (e && e->isGroup() != r.isGroup)
            e = nullptr;
        if (!e && r.isGroup) {
            auto *g = new LayoutGroup(this);
            g->setObjectName(freeName(r.name));
            madeNames.insert(g->objectName());
            m_all.append(g);
            indexName(g);
            // Only a provisional place; the new order below puts the group where the data wants
            // it.
            attach(g, m_root, -1);
            e = g;
        }
        if (e) {
            // Keyed by the stored name, not the element's own, because children in the data refer
            // to a renamed group by its stored name.
            mapped.insert(r.name, e);
            mentioned.insert(e);
        }
    }

    // New order of every group: the file's elements first, in the file's
    // order, then what the file does not know, where it was.
    QHash<LayoutGroup *, QList<LayoutElement *>> order;
    QHash<LayoutElement *, LayoutGroup *> newParent;
    for (size_t i = 1; i < stored.size(); ++i) {
        LayoutElement *e = mapped.value(stored[i].name);
        if (!e)
            continue;
        // A parent that could not be mapped is replaced by the root, so its children stay
        // reachable.
        auto *parent = static_cast<LayoutGroup *>(mapped.value(stored[i].parent, m_root));
        order[parent].append(e);
        newParent.insert(e, parent);
    }
    for (LayoutElement *e : std::as_const(m_all)) {
        if (e == m_root || newParent.contains(e))
            continue;
        // An element the data does not mention stays with its present parent.
        LayoutGroup *parent = e->m_parent ? e->m_parent : m_root;
        newParent.insert(e, parent);
    }
    for (LayoutElement *e : std::as_const(m_all)) {
        if (e == m_root || mentioned.contains(e))
            continue;
        // Added after the stored ones: a group holding A, X, B, with data that lists B, A, ends as
        // B, A, X.
        order[newParent.value(e)].append(e);
    }
    for (LayoutElement *e : std::as_const(m_all)) {
        if (e->isGroup()) {
            auto *g = static_cast<LayoutGroup *>(e);
            // A group without an entry in the order has lost all its children and gets an empty
            // list.
            g->m_children = order.value(g);
        }
    }
    for (auto it = newParent.cbegin(); it != newParent.cend(); ++it)
        it.key()->m_parent = it.value();

    // Written straight to the fields, as the one changed() at the end covers them all.
    for (const LayoutRecord &r : stored) {
        LayoutElement *e = mapped.value(r.name);
        if (!e)
            continue;
        e->m_caption = r.caption;
        e->m_captionVisible = r.captionVisible;
        e->m_visible = r.visible;
        e->m_alignHorz = r.alignHorz;
        e->m_alignVert = r.alignVert;
        if (e->isGroup()) {
            auto *g = static_cast<LayoutGroup *>(e);
            g->m_direction = r.direction;
            g->m_showBorder = r.showBorder;
            g->m_allowWrap = r.allowWrap;
            g->m_itemIndex = r.itemIndex;
        } else {
            static_cast<LayoutItem *>(e)->m_captionLayout = r.captionLayout;
        }
    }

    // Groups the file does not know and that are left empty were made by a
    // person since (an undo takes them away again).
    for (;;) {
        // Repeats because removing a group can empty its parent: if P holds only Q, the first
        // round takes Q and the second P. The groups are collected first, since deleteElement
        // changes m_all, which the loop above walks.
        QList<LayoutElement *> empty;
        for (LayoutElement *e : std::as_const(m_all))
            if (e != m_root && e->isGroup() && !mentioned.contains(e)
                && static_cast<LayoutGroup *>(e)->m_children.isEmpty())
                empty.append(e);
        if (empty.isEmpty())
            break;
        for (LayoutElement *e : std::as_const(empty))
            deleteElement(e);
    }
    changed();
    endUpdate();
}

void LayoutControl::saveToFile(const QString &path) const
{
    // Whole or not at all: a failed write keeps the old file.
    QString error;
    if (!writeFileWhole(path, saveToBytes(), &error))
        throw Exception(error);
}

void LayoutControl::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the layout file %1: %2").arg(path, file.errorString()));
    // A layout file is small; anything huge is not one of ours.
    if (file.size() > kLayoutMaxBytes)
        throw Exception(QStringLiteral("The layout file %1 is damaged: it is larger than %2 bytes.")
                            .arg(path)
                            .arg(kLayoutMaxBytes));
    // Reading at most one byte past the limit bounds the memory used even if the file grows after
    // the size check.
    const QByteArray bytes = file.read(kLayoutMaxBytes + 1);
    try {
        // The reader knows only bytes, so the path is added to its message here.
        loadFromBytes(bytes);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("%1 (%2)").arg(e.message(), path));
    }
}

// ------------------------------------------------------------ customisation

void LayoutControl::setCustomization(bool on)
{
    if (m_customization == on)
        return;
    m_customization = on;
    if (on) {
        m_dialog = new LayoutCustomizeDialog(this);
        m_dialog->show();
    } else if (m_dialog) {
        m_dialog->hide();
        // Deleted later rather than now, so that a handler of the dialog that is still running can
        // finish. Clearing the pointer makes customizeDialog() return null at once.
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    emit customizationChanged(on);
}

LayoutCustomizeDialog *LayoutControl::customizeDialog() const { return m_dialog.data(); }

// Keeps the whole layout as bytes. It must be called before the change it is meant to take back.
void LayoutControl::storeUndoSnapshot() { m_undo.push_back(saveToBytes()); }

// Takes back the latest step and returns false when there is none. The snapshot goes through
// applyRecords, so an item deleted since is not brought back, while a missing group is made again.
bool LayoutControl::undo()
{
    if (m_undo.empty())
        return false;
    const QByteArray snapshot = m_undo.back();
    m_undo.pop_back();
    loadFromBytes(snapshot);
    return true;
}

bool LayoutControl::customMove(LayoutElement *element, LayoutGroup *group, int index)
{
    if (!element || element == m_root || !group)
        return false;
    // moveTo makes this test too; doing it here refuses the move before the layout is written out
    // for a snapshot.
    for (const LayoutElement *g = group; g; g = g->m_parent)
        if (g == element)
            return false;
    storeUndoSnapshot();
    if (!element->moveTo(group, index)) {
        // Nothing moved, so the snapshot would be an undo step without effect.
        m_undo.pop_back();
        return false;
    }
    return true;
}

// The snapshot does not know the new group, so undo removes it as an unmentioned, empty group.
LayoutGroup *LayoutControl::customAddGroup(LayoutGroup *parent)
{
    storeUndoSnapshot();
    LayoutGroup *group = createGroup(parent ? parent : m_root);
    group->setCaption(QStringLiteral("New Group"));
    return group;
}

void LayoutControl::customSetDirection(LayoutGroup *group, LayoutDirection direction)
{
    // Tested before the snapshot, so that setting the same direction again leaves no empty undo
    // step.
    if (!group || group->direction() == direction)
        return;
    storeUndoSnapshot();
    group->setDirection(direction);
}

void LayoutControl::customSetCaptionVisible(LayoutElement *element, bool visible)
{
    if (!element || element->captionVisible() == visible)
        return;
    storeUndoSnapshot();
    element->setCaptionVisible(visible);
}

// Returns whether the element now has the wanted visibility. allowRemove() limits hiding only; an
// element that is already hidden can always be shown again.
bool LayoutControl::customSetVisible(LayoutElement *element, bool visible)
{
    if (!element || element == m_root || (!visible && !element->allowRemove()))
        return false;
    if (element->isVisible() == visible)
        return true;
    storeUndoSnapshot();
    element->setVisible(visible);
    return true;
}

} // namespace kv

#include "KvLayoutControl.moc"
