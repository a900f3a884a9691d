#pragma once

#include <sys/resource.h>

#include <string>

namespace kvtest {

// While it lives, the process cannot make a thread: its address space is
// limited (RLIMIT_AS, which binds root too) to what it uses now and a little
// more, too little for a new thread's stack, while small allocations still
// succeed. The limit is put back when this goes, and threads can be made
// again. Meant for a child run of a test (kvtest::runThisTestInAChild):
//
//     kvtest::NoRoomForAThread noThread;
//     if (!noThread.holds())
//         GTEST_SKIP() << noThread.why();
class NoRoomForAThread
{
public:
    NoRoomForAThread();
    ~NoRoomForAThread();
    NoRoomForAThread(const NoRoomForAThread &) = delete;
    NoRoomForAThread &operator=(const NoRoomForAThread &) = delete;

    // True when a thread was tried and refused under the limit.
    bool holds() const { return m_holds; }
    // Why it does not hold.
    std::string why() const { return m_why; }

private:
    rlimit m_before{};
    bool m_set = false;
    bool m_holds = false;
    std::string m_why;
};

} // namespace kvtest
