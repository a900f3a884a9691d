#pragma once

#include <functional>

namespace kv {

// Qt's X11 platform ends the process with exit(1) as soon as it finds its
// connection to the X server broken (the server stopped or crashed, a logout
// without session management): nothing of the program runs after that. While
// an instance lives, `leave` runs at that moment instead, on the main thread,
// and the process then ends at once: exit code 0 when `leave` returned true,
// else 1. `leave` must not touch the window system (no painting, no dialog,
// no event loop). One instance at a time; make and drop it on the main thread.
class DisplayLoss
{
public:
    explicit DisplayLoss(std::function<bool()> leave);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss &) = delete;
    DisplayLoss &operator=(const DisplayLoss &) = delete;
};

} // namespace kv
