#pragma once

#include <QString>
#include <functional>

namespace kvtest {

// The per-process temporary folder that HOME and the XDG folders point into.
QString sandboxDir();

// The source tree (for fixtures) and the build tree (for tools such as scale-sim).
QString sourceDir();
QString binaryDir();
QString fixturePath(const QString &relative);

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);

} // namespace kvtest
