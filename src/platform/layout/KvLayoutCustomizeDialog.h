#pragma once

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QComboBox;
class QCheckBox;

namespace kv {

class LayoutControl;
class LayoutElement;

// The small window that is open while a layout control is customised: the
// element tree, and buttons that move, add, hide and rearrange elements.
// Every change goes through the control's custom* calls, so each can be undone.
class LayoutCustomizeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LayoutCustomizeDialog(LayoutControl *control);

    LayoutElement *currentElement() const;
    void selectElement(const LayoutElement *element);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void updateButtons();
    void moveBy(int delta);
    void moveIntoGroup();
    void addGroup();
    void directionChosen(int index);
    void captionToggled(bool on);
    void visibleToggled(bool on);
    void undo();

    LayoutControl *m_control;
    QTreeWidget *m_tree;
    QPushButton *m_up;
    QPushButton *m_down;
    QComboBox *m_target;
    QPushButton *m_moveInto;
    QPushButton *m_addGroup;
    QComboBox *m_direction;
    QCheckBox *m_caption;
    QCheckBox *m_visible;
    QPushButton *m_undo;
    bool m_filling = false;
};

} // namespace kv
