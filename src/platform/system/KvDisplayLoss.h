#pragma once

#include <functional>

namespace kv {

// Qt's X11 platform ends the process with exit(1) on the main thread as soon
// as it finds its connection to the X server broken (the server stopped or
// crashed, a logout without session management): by its own check as the
// event loop dispatches, or through Xlib's I/O error handler. While an
// instance lives, `leave` runs inside that exit(), before any static object
// is destroyed, whatever became of Qt's message about it; the process then
// ends at once: exit code 0 when `leave` returned true, else 1. `leave` must
// not touch the window system (no painting on screen, no dialog, no event
// loop), nor thread_local objects that the main thread made after the first
// instance: exit() has destroyed those already. Any other end (an exit()
// while the display is there, another platform) goes on as ever. One
// instance at a time; make and drop it on the main thread.
class DisplayLoss
{
public:
    explicit DisplayLoss(std::function<bool()> leave);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss &) = delete;
    DisplayLoss &operator=(const DisplayLoss &) = delete;
};

} // namespace kv
