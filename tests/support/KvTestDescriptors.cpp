/*
 * Counts this process's open descriptors and, for a test that needs many, raises the soft limit
 * for the lifetime of a DescriptorRoom. The constructor decides between enough, raised and
 * impossible; the destructor undoes only a raise, and shortage() explains a failure.
 */
#include "KvTestDescriptors.h"

#include <dirent.h>

namespace kvtest {

int openDescriptors()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent *entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    // Not the one that read the folder.
    return count - 1;
}

DescriptorRoom::DescriptorRoom(int more)
{
    if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0)
        return;
    // With 10 descriptors open and 2000 more asked for, the limit must be at least 2010.
    m_wanted = rlim_t(openDescriptors()) + rlim_t(more);
    if (m_before.rlim_cur == RLIM_INFINITY || m_before.rlim_cur >= m_wanted) {
        m_enough = true;
        return;
    }
    if (m_before.rlim_max != RLIM_INFINITY && m_before.rlim_max < m_wanted)
        return;
    rlimit raised = m_before;
    raised.rlim_cur = m_before.rlim_max;
    // The system may refuse more than it ever gives a process (fs.nr_open).
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        // Falls back to just what is needed when the full hard limit is refused.
        raised.rlim_cur = m_wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return;
    }
    m_raised = true;
    m_enough = true;
}

DescriptorRoom::~DescriptorRoom()
{
    if (m_raised)
        ::setrlimit(RLIMIT_NOFILE, &m_before);
}

std::string DescriptorRoom::shortage() const
{
    if (m_enough)
        return {};
    const auto number = [](rlim_t value) {
        return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
    };
    return "needs " + std::to_string(m_wanted) + " open files; the soft limit is " +
           number(m_before.rlim_cur) + ", the hard limit " + number(m_before.rlim_max);
}

} // namespace kvtest
