#include "platform/system/KvEthernetIo.h"

#include <QRegularExpression>

#include <cstring>

#include <modbus/modbus.h>

namespace kv {

namespace {

constexpr int kDefaultPort = 502;
constexpr int kDefaultUnit = 247;
constexpr int kProbeTimeoutMs = 500;

bool g_addressesSet = false;
QStringList g_addresses;

void setTimeout(modbus_t *context, int ms)
{
    modbus_set_response_timeout(context, uint32_t(ms / 1000), uint32_t((ms % 1000) * 1000));
}

modbus_t *connectTo(const QByteArray &address, int timeoutMs)
{
    QByteArray host;
    int port = 0;
    int unit = 0;
    if (!parseEioAddress(address, host, port, unit))
        return nullptr;
    modbus_t *context = modbus_new_tcp(host.constData(), port);
    if (!context)
        return nullptr;
    modbus_set_slave(context, unit);
    // The connect waits as long as a response may.
    setTimeout(context, timeoutMs);
    if (modbus_connect(context) == -1) {
        modbus_free(context);
        return nullptr;
    }
    return context;
}

bool validCount(int start, int count)
{
    return start >= 0 && count >= 1 && count <= 8;
}

} // namespace

EioVersion eioLibraryVersion()
{
    return {int(libmodbus_version_major), int(libmodbus_version_minor), int(libmodbus_version_micro), 0};
}

QStringList eioDiscoveryAddresses()
{
    if (g_addressesSet)
        return g_addresses;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return qEnvironmentVariable("KILVORA_EIO_ADDRESSES").split(separators, Qt::SkipEmptyParts);
}

void setEioDiscoveryAddresses(const QStringList &addresses)
{
    g_addressesSet = true;
    g_addresses = addresses;
}

bool parseEioAddress(const QByteArray &address, QByteArray &host, int &port, int &unit)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z0-9._-]+)(?::(\\d{1,5}))?(?:/(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(address.trimmed()));
    if (!m.hasMatch())
        return false;
    host = m.captured(1).toLatin1();
    port = m.captured(2).isEmpty() ? kDefaultPort : m.captured(2).toInt();
    unit = m.captured(3).isEmpty() ? kDefaultUnit : m.captured(3).toInt();
    return port >= 1 && port <= 65535 && unit >= 0 && unit <= 255;
}

int EioDiscovery::search()
{
    m_found.clear();
    m_current = 0;
    for (const QString &candidate : eioDiscoveryAddresses()) {
        const QByteArray address = candidate.toLatin1();
        if (modbus_t *context = connectTo(address, kProbeTimeoutMs)) {
            modbus_close(context);
            modbus_free(context);
            m_found.append(address);
        }
    }
    return int(m_found.size());
}

int EioDiscovery::next()
{
    if (m_current + 1 >= m_found.size()) {
        m_current = int(m_found.size());
        return -1;
    }
    ++m_current;
    return 0;
}

int EioDiscovery::currentAddress(char *buffer, int size) const
{
    if (!buffer || m_current < 0 || m_current >= m_found.size())
        return -1;
    const QByteArray &address = m_found.at(m_current);
    if (address.size() + 1 > size)
        return -1;
    memcpy(buffer, address.constData(), size_t(address.size()));
    buffer[address.size()] = '\0';
    return 0;
}

std::unique_ptr<EioModule> EioModule::open(const QByteArray &address, int timeoutMs)
{
    modbus_t *context = connectTo(address, timeoutMs);
    if (!context)
        return nullptr;
    return std::unique_ptr<EioModule>(new EioModule(context, address));
}

EioModule::EioModule(_modbus *context, QByteArray address) : m_context(context), m_address(std::move(address))
{
}

EioModule::~EioModule()
{
    modbus_close(m_context);
    modbus_free(m_context);
}

int EioModule::readConfiguration(uint8_t *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    uint8_t report[MODBUS_MAX_PDU_LENGTH] = {};
    const int received = modbus_report_slave_id(m_context, int(sizeof report), report);
    if (received < 0)
        return -1;
    memcpy(buffer, report, size_t(qMin(received, size)));
    return 0;
}

int EioModule::readInputs(int start, int count, uint8_t *bits)
{
    if (!bits || !validCount(start, count))
        return -1;
    uint8_t points[8] = {};
    if (modbus_read_input_bits(m_context, start, count, points) != count)
        return -1;
    *bits = modbus_get_byte_from_bits(points, 0, unsigned(count));
    return 0;
}

int EioModule::readOutputs(int start, int count, uint8_t *bits)
{
    if (!bits || !validCount(start, count))
        return -1;
    uint8_t points[8] = {};
    if (modbus_read_bits(m_context, start, count, points) != count)
        return -1;
    *bits = modbus_get_byte_from_bits(points, 0, unsigned(count));
    return 0;
}

int EioModule::writeOutputs(int start, int count, uint8_t bits)
{
    if (!validCount(start, count))
        return -1;
    uint8_t points[8] = {};
    modbus_set_bits_from_byte(points, 0, bits);
    return modbus_write_bits(m_context, start, count, points) == count ? 0 : -1;
}

} // namespace kv
