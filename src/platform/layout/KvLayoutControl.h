#pragma once

#include "platform/layout/KvLayoutStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;
class QTabWidget;

namespace kv {

class LayoutControl;
class LayoutGroup;
class LayoutCustomizeDialog;

// A group or an item of a layout control. Elements belong to their control
// (QObject children) and are identified by their name, which is unique in the
// control and is what a stored layout refers to.
class LayoutElement : public QObject
{
    Q_OBJECT
public:
    ~LayoutElement() override;

    LayoutControl *control() const { return m_control; }
    LayoutGroup *parentGroup() const { return m_parent; }
    virtual bool isGroup() const = 0;
    int index() const; // position in the parent group, -1 for the root

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool captionVisible() const { return m_captionVisible; }
    void setCaptionVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    LayoutAlignHorz alignHorz() const { return m_alignHorz; }
    void setAlignHorz(LayoutAlignHorz align);
    LayoutAlignVert alignVert() const { return m_alignVert; }
    void setAlignVert(LayoutAlignVert align);
    // Whether the customisation may hide the element.
    bool allowRemove() const { return m_allowRemove; }
    void setAllowRemove(bool allow) { m_allowRemove = allow; }

    // Moves the element into a group (at an index; -1 appends). Refuses to
    // move the root or a group into itself.
    bool moveTo(LayoutGroup *group, int index = -1);

    // The alignment in effect: Parent resolves through the groups above.
    LayoutAlignHorz effectiveAlignHorz() const;
    LayoutAlignVert effectiveAlignVert() const;

protected:
    explicit LayoutElement(LayoutControl *control);
    void changed();

private:
    friend class LayoutControl;
    friend class LayoutGroup;

    LayoutControl *m_control;
    LayoutGroup *m_parent = nullptr;
    QString m_caption;
    bool m_captionVisible = true;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_allowRemove = true;
    LayoutAlignHorz m_alignHorz = LayoutAlignHorz::Left;
    LayoutAlignVert m_alignVert = LayoutAlignVert::Top;
};

// An item holds one widget (its control) and shows the item's caption beside
// or above it. The item owns the widget: deleting the item deletes it.
class LayoutItem : public LayoutElement
{
    Q_OBJECT
public:
    ~LayoutItem() override;
    bool isGroup() const override { return false; }

    QWidget *widget() const { return m_widget; }
    // Takes ownership; a previous widget is deleted.
    void setWidget(QWidget *widget);
    LayoutCaptionLayout captionLayout() const { return m_captionLayout; }
    void setCaptionLayout(LayoutCaptionLayout layout);

private:
    friend class LayoutControl;
    explicit LayoutItem(LayoutControl *control);
    QPointer<QWidget> m_widget;
    LayoutCaptionLayout m_captionLayout = LayoutCaptionLayout::Left;
};

// A group lays its elements out side by side, one under the other, or as
// tabs whose titles are the elements' captions.
class LayoutGroup : public LayoutElement
{
    Q_OBJECT
public:
    ~LayoutGroup() override;
    bool isGroup() const override { return true; }

    int count() const { return int(m_children.size()); }
    LayoutElement *at(int index) const { return m_children.value(index); }
    const QList<LayoutElement *> &children() const { return m_children; }

    LayoutDirection direction() const { return m_direction; }
    void setDirection(LayoutDirection direction);
    bool showBorder() const { return m_showBorder; }
    void setShowBorder(bool show);
    // Horizontal groups only: elements that do not fit go on to a new row.
    bool allowWrapItems() const { return m_allowWrap; }
    void setAllowWrapItems(bool allow);
    // The selected tab of a tabbed group (among its visible elements).
    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);

private:
    friend class LayoutControl;
    friend class LayoutElement;
    explicit LayoutGroup(LayoutControl *control);

    QList<LayoutElement *> m_children;
    LayoutDirection m_direction = LayoutDirection::Vertical;
    bool m_showBorder = true;
    bool m_allowWrap = false;
    int m_itemIndex = 0;
};

// A widget whose children sit in a tree of groups and items that the program
// builds at run time and that a person may rearrange (customisation, with
// undo). The layout can be written to and read from a file. Fonts are
// inherited: a frame's font reaches every caption and control that has no
// font of its own.
class LayoutControl : public QWidget
{
    Q_OBJECT
public:
    explicit LayoutControl(QWidget *parent = nullptr);
    ~LayoutControl() override;

    LayoutGroup *root() const { return m_root; }

    // New elements get a unique name (the given one, numbered when taken,
    // or a generated one when empty). parent null means the root group.
    LayoutGroup *createGroup(LayoutGroup *parent = nullptr, const QString &name = QString());
    LayoutItem *createItem(LayoutGroup *parent = nullptr, const QString &name = QString(),
                           QWidget *widget = nullptr);
    // Deletes an element (a group with everything in it). Not the root.
    void deleteElement(LayoutElement *element);
    // Deletes every element but the root, with the widgets of the items.
    void clear();

    LayoutElement *findElement(const QString &name) const;
    // Every element at any depth, root first, in tree order.
    QList<LayoutElement *> absoluteItems() const;
    int absoluteItemCount() const { return int(absoluteItems().size()); }

    // Changes inside one update are shown once, at the outermost end.
    void beginUpdate();
    void endUpdate();
    bool isUpdateLocked() const { return m_updateCount > 0; }

    // Persistence. load* throw kv::Exception for damaged data and then leave
    // the layout untouched; saveToFile throws when the file cannot be written.
    QByteArray saveToBytes() const;
    void loadFromBytes(const QByteArray &bytes);
    void saveToFile(const QString &path) const;
    void loadFromFile(const QString &path);

    // Customisation: while on, the customisation dialog is open. Its edits
    // (the custom* calls) each store an undo snapshot first.
    bool isCustomization() const { return m_customization; }
    void setCustomization(bool on);
    LayoutCustomizeDialog *customizeDialog() const;

    bool customMove(LayoutElement *element, LayoutGroup *group, int index);
    LayoutGroup *customAddGroup(LayoutGroup *parent);
    void customSetDirection(LayoutGroup *group, LayoutDirection direction);
    void customSetCaptionVisible(LayoutElement *element, bool visible);
    bool customSetVisible(LayoutElement *element, bool visible);

    void storeUndoSnapshot();
    bool canUndo() const { return !m_undo.empty(); }
    int undoCount() const { return int(m_undo.size()); }
    bool undo();
    void clearUndo() { m_undo.clear(); }

    // The widget that shows an element right now (null when it is hidden or
    // the control is inside an update); for tests and painting checks.
    QWidget *viewOf(const LayoutElement *element) const { return m_views.value(element); }

signals:
    // Customisation mode started (true) or ended (false).
    void customizationChanged(bool on);
    // The element tree or a property changed (after the view was rebuilt).
    void layoutChanged();

private:
    friend class LayoutElement;
    friend class LayoutGroup;
    friend class LayoutItem;

    QString uniqueName(const QString &wanted, const char *stem);
    // The element joins the name index and follows its renames there.
    void indexName(LayoutElement *element);
    void unindexName(LayoutElement *element);
    void countName(const QString &name, int delta);
    void attach(LayoutElement *element, LayoutGroup *parent, int index);
    void detach(LayoutElement *element);
    void elementDestroyed(LayoutElement *element);
    void changed();
    void rebuild();
    QWidget *buildElement(LayoutElement *element, QWidget *parent, bool bare);
    QWidget *buildGroup(LayoutGroup *group, QWidget *parent, bool bare);
    QWidget *buildItem(LayoutItem *item, QWidget *parent, bool bare);
    void fillBox(LayoutGroup *group, QWidget *body);
    void fillWrap(LayoutGroup *group, QWidget *body);
    void fillTabs(LayoutGroup *group, QWidget *body);
    void parkWidgets();
    LayoutRecords records() const;
    void applyRecords(const LayoutRecords &records);

    LayoutGroup *m_root = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QWidget *m_view = nullptr;
    QHash<const LayoutElement *, QWidget *> m_views;
    QList<LayoutElement *> m_all; // every element, for name lookup
    // How many elements carry each name, and each element's indexed name, so
    // a name is known free without a walk over every element.
    QHash<QString, int> m_nameCount;
    QHash<const LayoutElement *, QString> m_indexedName;
    // Per stem of generated names: every number below it is taken.
    QHash<QString, int> m_nextNumber;
    int m_updateCount = 0;
    bool m_dirty = false;
    bool m_destroying = false;
    bool m_rebuilding = false;
    bool m_customization = false;
    QPointer<LayoutCustomizeDialog> m_dialog;
    std::vector<QByteArray> m_undo;
};

} // namespace kv
