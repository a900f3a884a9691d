#pragma once

#include <QString>

namespace kv {

// Hands a notification to the desktop (org.freedesktop.Notifications on the
// session bus). Never waits for the answer and never runs the event loop.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    // False when there is no session bus to hand it to.
    virtual bool available() const;
    // False when it could not be handed over.
    virtual bool notify(const QString &appName, const QString &title, const QString &body);
};

} // namespace kv
