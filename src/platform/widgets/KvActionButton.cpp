/*
 * Keeps a push button in step with a QAction: setAction swaps the signal connections,
 * syncFromAction copies the action's state onto the button, and a click is passed back to the
 * action.
 */
#include "KvActionButton.h"

#include <QAction>

namespace kv {

ActionButton::ActionButton(QWidget *parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &ActionButton::onClicked);
}

ActionButton::~ActionButton()
{
    // Cut here, before the base class destructors run, so that no signal of the action reaches a
    // partly destroyed button.
    QObject::disconnect(m_changed);
    QObject::disconnect(m_destroyed);
}

void ActionButton::setAction(QAction *action)
{
    if (action == m_action)
        return;
    QObject::disconnect(m_changed);
    QObject::disconnect(m_destroyed);
    m_action = action;
    if (!action)
        return;
    m_changed = connect(action, &QAction::changed, this, &ActionButton::syncFromAction);
    // An action that goes leaves a button that does nothing.
    m_destroyed = connect(action, &QObject::destroyed, this, [this] { setEnabled(false); });
    syncFromAction();
}

void ActionButton::syncFromAction()
{
    QAction *action = m_action;
    if (!action)
        return;
    setText(action->text());
    setIcon(action->icon());
    setToolTip(action->toolTip() == action->text() ? QString() : action->toolTip());
    setEnabled(action->isEnabled());
    // A parentless button would become a window of its own when shown.
    if (!action->isVisible())
        hide();
    else if (parentWidget())
        show();
}

void ActionButton::onClicked()
{
    // The QPointer reads null once the action is destroyed, so a late click does nothing.
    if (QAction *action = m_action; action && action->isEnabled())
        action->trigger();
}

} // namespace kv
