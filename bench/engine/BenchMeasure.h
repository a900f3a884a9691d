#pragma once
// Clocks, event-loop sleep and percentiles shared by the engine benchmarks.
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kvbench {

inline qint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Sleeps in the event loop, as the program's main thread does between packets.
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The p-th percentile of microsecond values, in milliseconds.
inline double percentileMs(std::vector<qint64> &values, double p)
{
    if (values.empty())
        return 0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return double(values[k]) / 1000.0;
}

} // namespace kvbench
