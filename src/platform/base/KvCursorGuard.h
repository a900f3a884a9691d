#pragma once

#include <Qt>

namespace kv {

// Shows a cursor (the hourglass by default) while blocking work runs and
// restores the previous one when the scope ends, also on an exception.
class CursorGuard
{
public:
    explicit CursorGuard(Qt::CursorShape shape = Qt::WaitCursor);
    ~CursorGuard();
    CursorGuard(const CursorGuard &) = delete;
    CursorGuard &operator=(const CursorGuard &) = delete;

private:
    bool m_active = false;
};

} // namespace kv
