#include "KvTestThreads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>

namespace kvtest {

namespace {

// Bytes of address space the process holds now.
long long addressSpaceInUse()
{
    long long pages = -1;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld", &pages) != 1)
            pages = -1;
        std::fclose(statm);
    }
    return pages < 0 ? -1 : pages * ::sysconf(_SC_PAGESIZE);
}

// The stack a new thread gets by default: the soft stack limit when the
// process started, 2 MiB when that is unlimited.
long long defaultThreadStack()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (::pthread_getattr_default_np(&attr) == 0) {
        ::pthread_attr_getstacksize(&attr, &size);
        ::pthread_attr_destroy(&attr);
    }
    return (long long)size;
}

} // namespace

NoRoomForAThread::NoRoomForAThread()
{
    if (::getrlimit(RLIMIT_AS, &m_before) != 0) {
        m_why = std::string("the address space limit cannot be read: ") + std::strerror(errno);
        return;
    }
    const long long used = addressSpaceInUse();
    const long long stack = defaultThreadStack();
    // Room for the allocations of the code under test, not for a stack.
    const long long room = std::min(stack / 2, 4LL << 20);
    if (used <= 0 || room < (256LL << 10)) {
        m_why = "a new thread's stack (" + std::to_string(stack) + " bytes) is too small to be refused alone";
        return;
    }
    rlimit limited = m_before;
    limited.rlim_cur = rlim_t(used + room);
    if (m_before.rlim_cur != RLIM_INFINITY && limited.rlim_cur > m_before.rlim_cur)
        limited.rlim_cur = m_before.rlim_cur;
    if (::setrlimit(RLIMIT_AS, &limited) != 0) {
        m_why = std::string("the address space limit cannot be lowered: ") + std::strerror(errno);
        return;
    }
    m_set = true;
    // A stack freed by a thread that ended may be handed out again without
    // new address space: only a thread actually refused shows the limit holds.
    pthread_t probe;
    const int made = ::pthread_create(&probe, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    if (made == 0) {
        ::pthread_join(probe, nullptr);
        m_why = "a thread could still be made under an address space limit of " + std::to_string(limited.rlim_cur)
                + " bytes";
        return;
    }
    m_holds = true;
}

NoRoomForAThread::~NoRoomForAThread()
{
    if (m_set)
        ::setrlimit(RLIMIT_AS, &m_before);
}

} // namespace kvtest
