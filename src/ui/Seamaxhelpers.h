#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kv {
class EioModule;
}

// The few operations of the Ethernet digital I/O layer that the I/O test page
// uses. They keep, for the whole process, one discovery, one open module and
// its configuration block; one page at a time uses them. Main thread only.

inline constexpr int SeaMaxConfigSize = 20;

// The I/O library's version as "%d.%d.%d.%d".
QString SeaMaxVersionText();
// Starts a new discovery (freeing a previous one) and searches for modules.
// True when a discovery exists.
bool SeaMaxDiscover();
// Frees the discovery (also when there is none).
void SeaMaxDiscoveryFree();
// Clears `list` and fills it with the addresses of the modules found. Returns
// the number found (below 1 when none, 0 without a list).
int SeaMaxListDevices(QStringList *list);
// Closes an open module and opens the one at `address`; null when it fails.
kv::EioModule *SeaMaxOpenDevice(const QString &address);
// Closes the open module and frees its configuration block.
void SeaMaxCloseDevice();
// Sets (on) or clears the output bits of `mask`, keeping the others. The
// result of the write; -1 without an open module or when the outputs could
// not be read.
int SeaMaxSetOutputBits(uint8_t mask, bool on);
// The inputs (outputs) into `bits`, bit k = point k + 1. 0 on success, -1
// without an open module or on failure; `bits` then stays as it was.
int SeaMaxReadInputs(uint8_t &bits);
int SeaMaxReadOutputs(uint8_t &bits);

// State, for tests and the page.
bool SeaMaxHasDiscovery();
kv::EioModule *SeaMaxOpenModule();
const uint8_t *SeaMaxConfigBuffer();
