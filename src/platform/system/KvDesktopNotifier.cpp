/*
 * Builds a Notify call by hand and sends it over the shared session bus; notify() tests the
 * connection itself, so available() need not be called first.
 */
#include "KvDesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace kv {

bool DesktopNotifier::available() const
{
    return QDBusConnection::sessionBus().isConnected();
}

bool DesktopNotifier::notify(const QString &appName, const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Types and order must match Notify's signature: 0 replaces no earlier notification, the icon,
    // actions and hints stay empty, and -1 leaves the expiry to the server.
    call << appName << quint32(0) << QString() << title << body << QStringList() << QVariantMap()
         << qint32(-1);
    // Sent without waiting: the answer (the notification id) is not needed.
    return bus.send(call);
}

} // namespace kv
