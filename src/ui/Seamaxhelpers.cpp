/*
 * Keeps one discovery, one open module and one configuration buffer for the whole process.
 * SeaMaxDiscover has to precede SeaMaxListDevices, and SeaMaxOpenDevice the bit functions;
 * otherwise the list stays empty with 0 returned, and the bit functions return -1.
 */
#include "ui/Seamaxhelpers.h"

#include "platform/system/KvEthernetIo.h"

#include <cstring>
#include <memory>

namespace {

// Every point of a module's byte: the page shows eight.
constexpr int kPointCount = 8;

std::unique_ptr<kv::EioDiscovery> g_discovery;
std::unique_ptr<kv::EioModule> g_module;
std::unique_ptr<uint8_t[]> g_config;

} // namespace

QString SeaMaxVersionText()
{
    const kv::EioVersion v = kv::eioLibraryVersion();
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.micro).arg(v.build);
}

bool SeaMaxDiscover()
{
    // Destroys the old discovery before the new one is constructed; the assignment alone would let
    // both exist for a moment.
    g_discovery.reset();
    g_discovery = std::make_unique<kv::EioDiscovery>();
    g_discovery->search();
    g_discovery->first();
    return bool(g_discovery);
}

void SeaMaxDiscoveryFree()
{
    g_discovery.reset();
}

// Returns the search result, also when it is below 1. An address that cannot be read is skipped,
// so the list can be shorter than the count.
int SeaMaxListDevices(QStringList *list)
{
    if (!list)
        return 0;
    list->clear();
    if (!g_discovery)
        return 0;
    const int count = g_discovery->search();
    if (count < 1)
        return count;
    g_discovery->first();
    do {
        char address[32] = {};
        if (g_discovery->currentAddress(address, int(sizeof address)) == 0)
            list->append(QString::fromLatin1(address));
    } while (g_discovery->next() == 0);
    g_discovery->first();
    return count;
}

// The module stays owned here: the returned pointer, null on failure, is valid until the next open
// or close.
kv::EioModule *SeaMaxOpenDevice(const QString &address)
{
    g_module.reset();
    if (!g_config)
        g_config = std::make_unique<uint8_t[]>(SeaMaxConfigSize);
    g_module = kv::EioModule::open(address.toLatin1());
    if (g_module) {
        // Clears what an earlier module left, in case the read fills nothing.
        std::memset(g_config.get(), 0, SeaMaxConfigSize);
        g_module->readConfiguration(g_config.get(), SeaMaxConfigSize);
    }
    return g_module.get();
}

void SeaMaxCloseDevice()
{
    g_config.reset();
    g_module.reset();
}

int SeaMaxSetOutputBits(uint8_t mask, bool on)
{
    if (!g_module)
        return -1;
    uint8_t bits = 0;
    // Writing after a failed read would switch off every other output.
    if (g_module->readOutputs(0, kPointCount, &bits) != 0)
        return -1;
    // With outputs 00000101, mask 00000010 on gives 00000111; mask 00000001 off gives 00000100.
    bits = on ? uint8_t(bits | mask) : uint8_t(bits & ~mask);
    return g_module->writeOutputs(0, kPointCount, bits);
}

int SeaMaxReadInputs(uint8_t &bits)
{
    return g_module ? g_module->readInputs(0, kPointCount, &bits) : -1;
}

int SeaMaxReadOutputs(uint8_t &bits)
{
    return g_module ? g_module->readOutputs(0, kPointCount, &bits) : -1;
}

bool SeaMaxHasDiscovery()
{
    return bool(g_discovery);
}

kv::EioModule *SeaMaxOpenModule()
{
    return g_module.get();
}

// Null before the first open and after a close.
const uint8_t *SeaMaxConfigBuffer()
{
    return g_config.get();
}
