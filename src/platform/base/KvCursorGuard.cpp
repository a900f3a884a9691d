/*
 * Sets an application-wide override cursor for a scope, and does nothing in a program without a
 * GUI application.
 */
#include "KvCursorGuard.h"

#include <QCursor>
#include <QGuiApplication>

namespace kv {

CursorGuard::CursorGuard(Qt::CursorShape shape)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_active = true;
    }
}

CursorGuard::~CursorGuard()
{
    // Qt stacks override cursors, so each set needs exactly one restore.
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace kv
