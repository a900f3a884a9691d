#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct _modbus;

namespace kv {

// Ethernet digital I/O modules reached over Modbus TCP: digital inputs are
// the module's discrete inputs, digital outputs its coils, both from address
// 0. A module address is "host", "host:port" or "host:port/unit" (port 502
// and unit 247 unless given).

struct EioVersion
{
    int major = 0;
    int minor = 0;
    int micro = 0;
    int build = 0;
};
// The version of the Modbus library in use.
EioVersion eioLibraryVersion();

// Modbus TCP has no broadcast search: discovery probes a list of candidate
// addresses. It comes from the environment variable KILVORA_EIO_ADDRESSES
// (addresses separated by commas or blanks) unless set here; empty by default.
QStringList eioDiscoveryAddresses();
void setEioDiscoveryAddresses(const QStringList &addresses);

// A search for modules and a cursor over the ones found.
class EioDiscovery
{
public:
    // Probes every candidate (a connection with a short time-out each);
    // returns the number that answered. Blocks.
    int search();
    int count() const { return int(m_found.size()); }
    void first() { m_current = 0; }
    // 0 while it moved onto another module, -1 at the end.
    int next();
    // The current module's address as zero-terminated 8-bit text: 0 on
    // success, -1 without a current module or when it does not fit.
    int currentAddress(char *buffer, int size) const;

private:
    QList<QByteArray> m_found;
    int m_current = 0;
};

// One open module. Reads and writes return 0 on success and -1 on failure.
class EioModule
{
public:
    // Null when the address is malformed or the module does not answer;
    // then `error` (when given) says why.
    static std::unique_ptr<EioModule> open(const QByteArray &address, int timeoutMs = 1000,
                                           QString *error = nullptr);
    ~EioModule();
    EioModule(const EioModule &) = delete;
    EioModule &operator=(const EioModule &) = delete;

    const QByteArray &address() const { return m_address; }

    // The module's identification report, cut to `size` bytes; the rest stays as it was.
    int readConfiguration(uint8_t *buffer, int size);
    // `count` (1 to 8) bits from `start` into one byte: bit k is point start + k.
    int readInputs(int start, int count, uint8_t *bits);
    int readOutputs(int start, int count, uint8_t *bits);
    int writeOutputs(int start, int count, uint8_t bits);

private:
    EioModule(_modbus *context, QByteArray address);
    _modbus *m_context;
    QByteArray m_address;
};

// Splits an address; false when it is malformed.
bool parseEioAddress(const QByteArray &address, QByteArray &host, int &port, int &unit);

} // namespace kv
