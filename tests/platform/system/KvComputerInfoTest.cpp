/*
 * Checks the parsers for memory, processor and machine names on fixed text, then the live queries
 * on the machine that runs the tests. Live values differ between machines, so those tests mostly
 * ask for non-empty, plausible or repeatable answers.
 */
#include "platform/system/KvComputerInfo.h"

#include <QHostAddress>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ComputerInfo, memoryFiguresComeFromMeminfo)
{
    const QByteArray meminfo = "MemTotal:        8000000 kB\n"
                               "MemFree:          500000 kB\n"
                               "MemAvailable:    2000000 kB\n";
    const kv::MemoryStatus s = kv::parseMemInfo(meminfo);
    EXPECT_EQ(s.totalPhysical, 8000000ull * 1024);
    EXPECT_EQ(s.freePhysical, 2000000ull * 1024);
    // Load is the share that is not available: (8000000 - 2000000) / 8000000 = 75 %. Counting from
    // MemFree would give about 94.
    EXPECT_EQ(s.memoryLoad, 75);

    // Older kernels have no MemAvailable.
    EXPECT_EQ(kv::parseMemInfo("MemTotal: 1000 kB\nMemFree: 250 kB\n").memoryLoad, 75);
    // Without a MemTotal line the total stays 0, and the load must come out as 0 rather than from
    // a division by it.
    const kv::MemoryStatus none = kv::parseMemInfo("garbage\n");
    EXPECT_EQ(none.totalPhysical, 0u);
    EXPECT_EQ(none.memoryLoad, 0);
}

TEST(ComputerInfo, cpuNameIsTheFirstModelName)
{
    EXPECT_EQ(kv::parseCpuName("processor\t: 0\nmodel name\t: Intel(R) Xeon(R)  CPU\nmodel name\t: other\n"),
              QStringLiteral("Intel(R) Xeon(R)  CPU"));
    // The lower-case "processor" line holds just an index, so the name has to come from the
    // capitalised one.
    EXPECT_EQ(kv::parseCpuName("processor\t: 0\nBogoMIPS\t: 50\nProcessor\t: ARMv7 rev 4\n"),
              QStringLiteral("ARMv7 rev 4"));
    EXPECT_EQ(kv::parseCpuName(""), QString());
}

TEST(ComputerInfo, every64BitKernelCountsAs64Bit)
{
    // s390x is 64-bit without having 64 in its name, so looking for those digits is not enough. An
    // empty name counts as 32-bit.
    const struct
    {
        const char *machine;
        const char *bits;
    } cases[] = {{"x86_64", "64-bit"},  {"aarch64", "64-bit"}, {"ppc64le", "64-bit"}, {"s390x", "64-bit"},
                 {"riscv64", "64-bit"}, {"i686", "32-bit"},    {"armv7l", "32-bit"},  {"", "32-bit"}};
    for (const auto &c : cases)
        EXPECT_EQ(kv::bitnessOfMachine(QString::fromLatin1(c.machine)), QString::fromLatin1(c.bits))
            << c.machine;
    EXPECT_FALSE(kv::ComputerInfo::kernelMachine().isEmpty());
}

TEST(ComputerInfo, nameAndAddressReadTheSameFromOtherThreads)
{
    const QString name = kv::ComputerInfo::computerName();
    const QString ip = kv::ComputerInfo::ipAddress();
    EXPECT_FALSE(name.isEmpty());
    // Text that does not parse as an address has no IPv4 protocol, so this also rejects an empty
    // or malformed result.
    EXPECT_EQ(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol);

    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes its own element only, so the counters need no lock. They are read
        // after the joins, which also keep the captured references valid.
        threads.emplace_back([t, &mismatches, &name, &ip] {
            for (int i = 0; i < 50; ++i) {
                mismatches[t] += kv::ComputerInfo::computerName() != name;
                mismatches[t] += kv::ComputerInfo::ipAddress() != ip;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(ComputerInfo, machineFactsAreThere)
{
    EXPECT_GT(kv::ComputerInfo::memoryStatus().totalPhysical, 0u);
    EXPECT_FALSE(kv::ComputerInfo::userName().isEmpty());
    EXPECT_TRUE(kv::ComputerInfo::workgroup().isEmpty());
    EXPECT_GE(kv::ComputerInfo::maxTouchPoints(), 0);
}

} // namespace
