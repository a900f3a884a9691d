/*
 * Turns a textual module address into a connected Modbus TCP context and moves up to eight digital
 * points at a time through it. Discovery and EioModule::open() share one path: connectTo() parses
 * the address, connectSocket() makes the TCP connection within a time limit, and the descriptor
 * then belongs to the library context. Discovery closes that context at once and keeps only the
 * address, while EioModule holds it until its destructor. The candidate list is process-wide state
 * without a lock.
 */
#include "platform/system/KvEthernetIo.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcEthernetIo, "kv.ethernetio")

constexpr int kDefaultPort = 502;
constexpr int kDefaultUnit = 247;
constexpr int kProbeTimeoutMs = 500;

// Kept apart from the list so that an empty list set on purpose still overrides the environment
// variable.
bool g_addressesSet = false;
QStringList g_addresses;

// Seconds and microseconds are passed separately because the library refuses a microsecond part
// above 999999: 1500 ms becomes 1 s and 500000 us.
void setTimeout(modbus_t *context, int ms)
{
    modbus_set_response_timeout(context, uint32_t(ms / 1000), uint32_t((ms % 1000) * 1000));
}

// The library waits for its socket with select(), which cannot watch a
// descriptor of FD_SETSIZE or more (glibc aborts the program). Since the
// program raises its limit of open files, the connection is made here, where
// such a descriptor is refused, and handed to the library connected.
int connectSocket(const QByteArray &host, int port, int timeoutMs, QString &error)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    // inet_pton does no name lookup, so a host name that passed parseEioAddress() ends here with
    // an error.
    if (::inet_pton(AF_INET, host.constData(), &target.sin_addr) != 1) {
        error = QStringLiteral("Not an IPv4 address: %1").arg(QString::fromLatin1(host));
        return -1;
    }
    // Non-blocking, so that connect() returns at once and the poll() below can bound the wait by
    // timeoutMs.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = qt_error_string(errno);
        return -1;
    }
    if (fd >= FD_SETSIZE) {
        ::close(fd);
        error = QStringLiteral("No descriptor below %1 is free for a connection to %2:%3")
                    .arg(FD_SETSIZE)
                    .arg(QString::fromLatin1(host))
                    .arg(port);
        qCWarning(lcEthernetIo, "%s", qUtf8Printable(error));
        return -1;
    }
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do
            rc = ::poll(&p, 1, qMax(0, timeoutMs));
        while (rc < 0 && errno == EINTR);
        // Holds the result for each outcome of poll(): its own errno when it failed, ETIMEDOUT
        // when it returned 0, and otherwise the socket's SO_ERROR, which getsockopt writes over
        // it. Writability alone does not mean success, since a refused connection also wakes
        // poll(); only SO_ERROR 0 does.
        int failure = rc < 0 ? errno : ETIMEDOUT;
        socklen_t size = sizeof failure;
        if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
            failure = errno;
        // Put back into errno so that the message below serves an immediate and a delayed failure
        // alike.
        errno = failure;
        rc = failure == 0 ? 0 : -1;
    }
    if (rc != 0) {
        error = QStringLiteral("Cannot connect to %1:%2: %3")
                    .arg(QString::fromLatin1(host))
                    .arg(port)
                    .arg(qt_error_string(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns a context the caller must close and then free, or null with `error` filled. Only the TCP
// connection is made; no Modbus request is sent, so the unit number is not tested here.
modbus_t *connectTo(const QByteArray &address, int timeoutMs, QString &error)
{
    QByteArray host;
    int port = 0;
    int unit = 0;
    if (!parseEioAddress(address, host, port, unit)) {
        error = QStringLiteral("Not a module address: %1").arg(QString::fromLatin1(address));
        return nullptr;
    }
    const int fd = connectSocket(host, port, timeoutMs, error);
    if (fd < 0)
        return nullptr;
    modbus_t *context = modbus_new_tcp(host.constData(), port);
    if (!context) {
        error = qt_error_string(errno);
        ::close(fd);
        return nullptr;
    }
    modbus_set_slave(context, unit);
    setTimeout(context, timeoutMs);
    // From here modbus_close() closes the descriptor; on the earlier failure path it still had to
    // be closed by hand.
    modbus_set_socket(context, fd);
    return context;
}

// Eight is the limit because the points travel in one uint8_t.
bool validCount(int start, int count)
{
    return start >= 0 && count >= 1 && count <= 8;
}

} // namespace

EioVersion eioLibraryVersion()
{
    return {int(libmodbus_version_major), int(libmodbus_version_minor), int(libmodbus_version_micro), 0};
}

// Until a list is set, the variable is read anew on each call. A run of commas and blanks counts
// as one separator, so "a, b" gives two entries and an unset variable gives none.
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

// Starts over: earlier results are dropped and the cursor stands on the first module found. A
// candidate that is malformed or unreachable is skipped and its error text discarded.
int EioDiscovery::search()
{
    m_found.clear();
    m_current = 0;
    for (const QString &candidate : eioDiscoveryAddresses()) {
        const QByteArray address = candidate.toLatin1();
        QString error;
        if (modbus_t *context = connectTo(address, kProbeTimeoutMs, error)) {
            modbus_close(context);
            modbus_free(context);
            m_found.append(address);
        }
    }
    return int(m_found.size());
}

int EioDiscovery::next()
{
    // At the end the cursor moves past the last entry, so currentAddress() fails until first() or
    // search() resets it. With two modules, next() returns 0 once and then -1.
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
    // The terminator needs a byte too: an address of 8 characters fits a buffer of 9, not of 8.
    // Nothing is written when it does not fit.
    if (address.size() + 1 > size)
        return -1;
    memcpy(buffer, address.constData(), size_t(address.size()));
    buffer[address.size()] = '\0';
    return 0;
}

std::unique_ptr<EioModule> EioModule::open(const QByteArray &address, int timeoutMs, QString *error)
{
    QString why;
    modbus_t *context = connectTo(address, timeoutMs, why);
    if (!context) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<EioModule>(new EioModule(context, address));
}

EioModule::EioModule(_modbus *context, QByteArray address) : m_context(context), m_address(std::move(address))
{
}

// Close comes first, as modbus_free() releases the context that close still needs.
EioModule::~EioModule()
{
    modbus_close(m_context);
    modbus_free(m_context);
}

int EioModule::readConfiguration(uint8_t *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    // Received into a buffer of the largest PDU size first, so a short caller's buffer limits only
    // the copy.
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
    // The library uses one byte per point, packed afterwards with the first point lowest: start 4,
    // count 4 with points 4 and 6 on gives {1,0,1,0} and so 0x05. `bits` is left alone on failure.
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
    // Unpacks all eight bits, but only the first `count` are sent: start 2, count 3, bits 0x05
    // turns coils 2 and 4 on and coil 3 off.
    modbus_set_bits_from_byte(points, 0, bits);
    return modbus_write_bits(m_context, start, count, points) == count ? 0 : -1;
}

} // namespace kv
