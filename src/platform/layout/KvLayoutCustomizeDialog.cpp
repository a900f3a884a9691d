/*
 * Builds a tool window that mirrors the control's element tree and turns clicks into edits on that
 * control. The control holds the real state: tree nodes and target entries carry just element
 * names, which are looked up again when needed. An edit goes out through the control's custom*
 * calls, and its layoutChanged signal leads back to refresh, which refills the lists, restores the
 * selection and has updateButtons set the widgets. m_filling is on during such programmatic
 * changes, so the signals they raise are not taken for the user's edits.
 */
#include "KvLayoutCustomizeDialog.h"

#include "KvLayoutControl.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace kv {

namespace {

// An empty caption falls back to the object name, so the node still has a label. A hidden element
// captioned Notes reads "Notes (hidden)".
QString elementText(const LayoutElement *e)
{
    const QString caption = e->caption().isEmpty() ? e->objectName() : e->caption();
    return e->isVisible() ? caption : QStringLiteral("%1 (hidden)").arg(caption);
}

} // namespace

LayoutCustomizeDialog::LayoutCustomizeDialog(LayoutControl *control)
    : QDialog(control, Qt::Tool), m_control(control)
{
    setObjectName(QStringLiteral("LayoutCustomizeDialog"));
    setWindowTitle(QStringLiteral("Customize"));
    // Closing hides the window but keeps the object, so pointers to the dialog stay valid.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumSize(260, 280);

    m_up = new QPushButton(QStringLiteral("Move Up"), this);
    m_down = new QPushButton(QStringLiteral("Move Down"), this);
    m_target = new QComboBox(this);
    m_moveInto = new QPushButton(QStringLiteral("Move Into"), this);
    m_addGroup = new QPushButton(QStringLiteral("Add Group"), this);
    m_direction = new QComboBox(this);
    // The order must match the numeric values of LayoutDirection: updateButtons casts a direction
    // to an index, and directionChosen casts the index back.
    m_direction->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical"), QStringLiteral("Tabbed")});
    m_caption = new QCheckBox(QStringLiteral("Show caption"), this);
    m_visible = new QCheckBox(QStringLiteral("Visible"), this);
    m_undo = new QPushButton(QStringLiteral("Undo"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    m_up->setObjectName(QStringLiteral("moveUp"));
    m_down->setObjectName(QStringLiteral("moveDown"));
    m_target->setObjectName(QStringLiteral("targetGroup"));
    m_moveInto->setObjectName(QStringLiteral("moveInto"));
    m_addGroup->setObjectName(QStringLiteral("addGroup"));
    m_direction->setObjectName(QStringLiteral("direction"));
    m_caption->setObjectName(QStringLiteral("showCaption"));
    m_visible->setObjectName(QStringLiteral("visible"));
    m_undo->setObjectName(QStringLiteral("undo"));
    close->setObjectName(QStringLiteral("close"));

    auto *side = new QGridLayout;
    int row = 0;
    side->addWidget(m_up, row, 0);
    side->addWidget(m_down, row++, 1);
    side->addWidget(m_target, row, 0);
    side->addWidget(m_moveInto, row++, 1);
    side->addWidget(new QLabel(QStringLiteral("Direction:"), this), row, 0);
    side->addWidget(m_direction, row++, 1);
    side->addWidget(m_caption, row++, 0, 1, 2);
    side->addWidget(m_visible, row++, 0, 1, 2);
    side->addWidget(m_addGroup, row++, 0, 1, 2);
    side->addWidget(m_undo, row++, 0, 1, 2);
    side->setRowStretch(row++, 1);
    side->addWidget(close, row, 1);

    auto *main = new QHBoxLayout(this);
    main->addWidget(m_tree, 1);
    main->addLayout(side);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, &LayoutCustomizeDialog::updateButtons);
    connect(m_up, &QPushButton::clicked, this, [this] { moveBy(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveBy(1); });
    connect(m_moveInto, &QPushButton::clicked, this, &LayoutCustomizeDialog::moveIntoGroup);
    connect(m_addGroup, &QPushButton::clicked, this, &LayoutCustomizeDialog::addGroup);
    // activated fires for a user's choice but not for setCurrentIndex, so directionChosen needs no
    // m_filling check. toggled also fires for setChecked, which is why the two check box slots
    // test the flag.
    connect(m_direction, &QComboBox::activated, this, &LayoutCustomizeDialog::directionChosen);
    connect(m_caption, &QCheckBox::toggled, this, &LayoutCustomizeDialog::captionToggled);
    connect(m_visible, &QCheckBox::toggled, this, &LayoutCustomizeDialog::visibleToggled);
    connect(m_undo, &QPushButton::clicked, this, &LayoutCustomizeDialog::undo);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_control, &LayoutControl::layoutChanged, this, &LayoutCustomizeDialog::refresh);
    refresh();
}

// Resolves the node through its stored name, not a pointer, so a node that outlives its element
// does not dangle. The result is null when nothing is selected.
LayoutElement *LayoutCustomizeDialog::currentElement() const
{
    const QTreeWidgetItem *node = m_tree->currentItem();
    return node ? m_control->findElement(node->data(0, Qt::UserRole).toString()) : nullptr;
}

void LayoutCustomizeDialog::selectElement(const LayoutElement *element)
{
    // The recursive wildcard returns the nodes at all depths; the name is then compared with the
    // stored data, not with the visible text. A null element leaves the selection as it is.
    const auto found = m_tree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem *node : found)
        if (element && node->data(0, Qt::UserRole).toString() == element->objectName())
            m_tree->setCurrentItem(node);
}

void LayoutCustomizeDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The Close button and the window frame both arrive here, so either way ends customisation
    // mode too.
    m_control->setCustomization(false);
}

void LayoutCustomizeDialog::refresh()
{
    // Must be read before the tree is cleared, because the selection goes with the nodes.
    const LayoutElement *current = currentElement();
    m_filling = true;
    m_tree->clear();
    m_target->clear();
    // Adds a node before its children, depth first, and is a std::function so that it can call
    // itself. Groups enter the target list in the same order, so the root is its first entry.
    const std::function<void(LayoutElement *, QTreeWidgetItem *)> add = [&](LayoutElement *e, QTreeWidgetItem *up) {
        auto *node = up ? new QTreeWidgetItem(up) : new QTreeWidgetItem(m_tree);
        node->setText(0, e == m_control->root() ? QStringLiteral("Root") : elementText(e));
        node->setData(0, Qt::UserRole, e->objectName());
        if (e->isGroup()) {
            m_target->addItem(node->text(0), e->objectName());
            for (LayoutElement *child : static_cast<LayoutGroup *>(e)->children())
                add(child, node);
        }
    };
    add(m_control->root(), nullptr);
    m_tree->expandAll();
    m_filling = false;
    // m_filling is already off, so a changed selection runs updateButtons by signal; the direct
    // call below covers the case where no signal comes.
    selectElement(current ? current : m_control->root());
    updateButtons();
}

void LayoutCustomizeDialog::updateButtons()
{
    if (m_filling)
        return;
    LayoutElement *e = currentElement();
    // Also guards the next lines: an element other than the root has a parent group, so
    // parentGroup() can be used. In a group of three, index 0 turns Move Up off and index 2 turns
    // Move Down off, as 2 < 3 - 1 is false.
    const bool movable = e && e != m_control->root();
    // Without the flag, setChecked below would raise toggled and store the mere selection of
    // another element as an edit.
    m_filling = true;
    m_up->setEnabled(movable && e->index() > 0);
    m_down->setEnabled(movable && e->index() < e->parentGroup()->count() - 1);
    m_target->setEnabled(movable);
    m_moveInto->setEnabled(movable);
    m_direction->setEnabled(e && e->isGroup());
    if (e && e->isGroup())
        m_direction->setCurrentIndex(int(static_cast<LayoutGroup *>(e)->direction()));
    m_caption->setEnabled(movable);
    m_caption->setChecked(e && e->captionVisible());
    // An element that may not be removed cannot be hidden here, but if it is hidden already the
    // box stays enabled so that it can be shown again.
    m_visible->setEnabled(movable && (e->allowRemove() || !e->isVisible()));
    m_visible->setChecked(e && e->isVisible());
    m_undo->setEnabled(m_control->canUndo());
    m_filling = false;
}

void LayoutCustomizeDialog::moveBy(int delta)
{
    LayoutElement *e = currentElement();
    // The root has no parent group and stays put. The new index is not range checked here;
    // updateButtons disables the button at either end.
    if (!e || !e->parentGroup())
        return;
    m_control->customMove(e, e->parentGroup(), e->index() + delta);
}

void LayoutCustomizeDialog::moveIntoGroup()
{
    LayoutElement *e = currentElement();
    auto *group = qobject_cast<LayoutGroup *>(m_control->findElement(m_target->currentData().toString()));
    if (e && group)
        m_control->customMove(e, group, -1);
}

void LayoutCustomizeDialog::addGroup()
{
    LayoutElement *e = currentElement();
    auto *parent = qobject_cast<LayoutGroup *>(e);
    // For a selected item the new group becomes its sibling; for a selected group, its child. With
    // no selection the parent stays null.
    if (!parent && e)
        parent = e->parentGroup();
    // Selecting needs a node for the new group, so it depends on layoutChanged having refreshed
    // the tree before customAddGroup returns.
    selectElement(m_control->customAddGroup(parent));
}

void LayoutCustomizeDialog::directionChosen(int index)
{
    if (auto *group = qobject_cast<LayoutGroup *>(currentElement()))
        m_control->customSetDirection(group, LayoutDirection(index));
}

void LayoutCustomizeDialog::captionToggled(bool on)
{
    if (!m_filling)
        m_control->customSetCaptionVisible(currentElement(), on);
}

void LayoutCustomizeDialog::visibleToggled(bool on)
{
    // The box has already flipped when the control refuses, so updateButtons sets it back to the
    // element's real state.
    if (!m_filling && !m_control->customSetVisible(currentElement(), on))
        updateButtons();
}

void LayoutCustomizeDialog::undo()
{
    // The tree is not touched here; it relies on layoutChanged to follow the restored layout.
    m_control->undo();
}

} // namespace kv
