#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

class QAction;

namespace kv {

// A push button bound to an action: it shows the action's text, icon and
// hint, is enabled and visible as the action is, and a click triggers the
// action. Without an action it is a plain button.
class ActionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ActionButton(QWidget *parent = nullptr);
    ~ActionButton() override;

    QAction *action() const { return m_action; }
    // Replaces a previous binding; null unbinds and leaves the look as it was.
    void setAction(QAction *action);

private:
    void syncFromAction();
    void onClicked();

    QPointer<QAction> m_action;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_destroyed;
};

} // namespace kv
