#pragma once

#include <sys/resource.h>

#include <string>

namespace kvtest {

// Descriptors this process has open now.
int openDescriptors();

// Room for `more` descriptors besides those open now. When the soft limit of
// open files is too low, it is raised to the hard one, as the program does at
// start, and put back when this goes, so that the next test starts from its
// own limit. A test that needs more than the hard limit allows skips:
//
//     kvtest::DescriptorRoom room(2000);
//     if (!room.enough())
//         GTEST_SKIP() << room.shortage();
class DescriptorRoom
{
public:
    explicit DescriptorRoom(int more);
    ~DescriptorRoom();
    DescriptorRoom(const DescriptorRoom &) = delete;
    DescriptorRoom &operator=(const DescriptorRoom &) = delete;

    bool enough() const { return m_enough; }
    // Why there is not enough, with the numbers.
    std::string shortage() const;

private:
    rlimit m_before{};
    rlim_t m_wanted = 0;
    bool m_raised = false;
    bool m_enough = false;
};

} // namespace kvtest
