#include "KvUdpListener.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kv {

// The listeners of one thread in one epoll set, behind one notifier. Each
// listener has a key that is never reused, so a listener closed by the handler
// of an earlier datagram in the same wake-up is simply not found.
//
// While datagrams come densely (a read this soon after the last one), the set
// is read on a short clock instead of at every datagram: each turn of the loop
// then reads what came meanwhile, for a delay of at most one clock period. The
// first turn that finds nothing goes back to waking at each datagram, so a
// quiet or slow input is read at once.
class UdpReadySet
{
public:
    static UdpReadySet *acquire()
    {
        if (!s_set)
            s_set = new UdpReadySet;
        if (!s_set->valid()) {
            delete s_set;
            s_set = nullptr;
            return nullptr;
        }
        ++s_set->m_users;
        return s_set;
    }

    static UdpReadySet *current() { return s_set; }

    bool add(UdpListener *listener)
    {
        listener->m_key = ++m_lastKey;
        if (!watch(listener, EPOLL_CTL_ADD))
            return false;
        m_listeners.insert(listener->m_key, listener);
        return true;
    }

    // Edge-triggered: a socket is reported when datagrams arrive, and is read
    // until empty, so a wake-up need not check again every socket read before.
    // One left with datagrams at the read bound is armed again, and so is
    // reported again on the next turn of the loop, after other work.
    bool watch(UdpListener *listener, int operation)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLET;
        ev.data.u64 = listener->m_key;
        return ::epoll_ctl(m_epoll, operation, listener->m_fd, &ev) == 0;
    }

    // The set goes when its last listener leaves, though not in the middle
    // of its own dispatch: that ends first.
    void remove(UdpListener *listener)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, listener->m_fd, nullptr);
        m_listeners.remove(listener->m_key);
        listener->m_key = 0;
        if (--m_users == 0 && m_dispatching == 0)
            destroy();
    }

    // Datagrams are read in batches of this many, with one system call: most
    // wake-ups find one datagram, and then no second call is spent on finding
    // the socket empty.
    static constexpr int BatchSize = 8;
    static constexpr qint64 DenseGapUs = 500;
    static constexpr qint64 ClockUs = 1000;
    char *buffer(int index) { return m_buffer.data() + std::size_t(index) * UdpListener::MaxDatagramSize; }

private:
    UdpReadySet()
        : m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
          m_clock(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
          m_buffer(std::size_t(BatchSize * UdpListener::MaxDatagramSize))
    {
        if (m_epoll < 0)
            return;
        m_notifier = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { dispatch(); });
        if (m_clock >= 0) {
            m_clockNotifier = new QSocketNotifier(qintptr(m_clock), QSocketNotifier::Read);
            QObject::connect(m_clockNotifier, &QSocketNotifier::activated, m_clockNotifier, [this] { tick(); });
        }
    }
    ~UdpReadySet()
    {
        // Deleted from its own signal when the last listener closed in a handler.
        for (QSocketNotifier *notifier : {m_notifier, m_clockNotifier})
            if (notifier) {
                notifier->setEnabled(false);
                notifier->disconnect();
                notifier->deleteLater();
            }
        if (m_clock >= 0)
            ::close(m_clock);
        if (m_epoll >= 0)
            ::close(m_epoll);
    }
    bool valid() const { return m_epoll >= 0 && m_notifier; }

    static qint64 nowUs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }

    // Re-arming the clock also clears its expiry, so it need not be read.
    bool armClock(qint64 us)
    {
        itimerspec at{};
        at.it_value.tv_sec = time_t(us / 1000000);
        at.it_value.tv_nsec = long(us % 1000000) * 1000;
        return ::timerfd_settime(m_clock, 0, &at, nullptr) == 0;
    }

    void dispatch()
    {
        if (read() <= 0)
            return;
        const qint64 now = nowUs();
        const bool dense = now - m_lastRead < DenseGapUs;
        m_lastRead = now;
        if (dense && m_clockNotifier && !m_clocked && armClock(ClockUs)) {
            m_clocked = true;
            m_notifier->setEnabled(false);
        }
    }

    void tick()
    {
        // Keeps the clock while each period brings datagrams.
        const int found = read();
        if (found < 0)
            return;
        if (found > 0 && armClock(ClockUs)) {
            m_lastRead = nowUs();
            return;
        }
        armClock(0);
        m_clocked = false;
        m_notifier->setEnabled(true);
    }

    void destroy()
    {
        s_set = nullptr;
        delete this;
    }

    // The number of sockets that had datagrams; -1 when the set went with its
    // last listener, closed by a handler.
    int read()
    {
        epoll_event events[64];
        const int n = ::epoll_wait(m_epoll, events, 64, 0);
        ++m_dispatching;
        const bool outerReading = UdpListener::s_reading;
        UdpListener::s_reading = true;
        for (int i = 0; i < n; ++i)
            if (UdpListener *listener = m_listeners.value(events[i].data.u64))
                listener->readPending();
        UdpListener::s_reading = outerReading;
        if (n > 0 && UdpListener::s_afterReading)
            UdpListener::s_afterReading();
        if (--m_dispatching == 0 && m_users == 0) {
            destroy();
            return -1;
        }
        return std::max(n, 0);
    }

    static thread_local UdpReadySet *s_set;

    int m_epoll = -1;
    int m_clock = -1; // the short clock while datagrams come densely
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_clockNotifier = nullptr;
    bool m_clocked = false;
    qint64 m_lastRead = 0;
    int m_users = 0;
    quint64 m_lastKey = 0;
    int m_dispatching = 0;
    QHash<quint64, UdpListener *> m_listeners;
    std::vector<char> m_buffer;
};

thread_local UdpReadySet *UdpReadySet::s_set = nullptr;
thread_local void (*UdpListener::s_afterReading)() = nullptr;
thread_local bool UdpListener::s_reading = false;

UdpListener::UdpListener(const QString &address, const QString &port, QObject *parent)
    : PortLink(parent), m_address(address), m_port(port)
{
}

UdpListener::~UdpListener()
{
    blockSignals(true);
    close();
}

QString UdpListener::description() const
{
    return m_address + QLatin1Char(':') + m_port;
}

namespace {

// The socket address for a listener's address and port; false for an address
// the system cannot bind to.
bool socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &out, socklen_t &length)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

bool UdpListener::open()
{
    if (state() != State::Closed)
        return true;
    clearError();
    bool numeric = false;
    const uint port = m_port.trimmed().toUInt(&numeric);
    if (!numeric || port > 65535) {
        reportError(Error::InvalidSettings,
                    QStringLiteral("UDP port \"%1\" is not a number from 0 to 65535.").arg(m_port));
        return false;
    }
    const QString addressText = m_address.trimmed();
    const QHostAddress address = addressText.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                       : QHostAddress(addressText);
    sockaddr_storage at{};
    socklen_t atLength = 0;
    if (address.isNull() || !socketAddress(address, quint16(port), at, atLength)) {
        reportError(Error::InvalidSettings, QStringLiteral("\"%1\" is not an IP address.").arg(m_address));
        return false;
    }
    const auto fail = [this, &address, port](const char *what) {
        const QString detail = QString::fromLocal8Bit(std::strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        reportError(Error::BindFailed, QStringLiteral("Cannot listen for UDP on %1:%2: %3%4")
                                           .arg(address.toString())
                                           .arg(port)
                                           .arg(QString::fromLatin1(what), detail));
        return false;
    };
    m_fd = ::socket(at.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail("");
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&at), atLength) != 0)
        return fail("");
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
        m_boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    UdpReadySet *set = UdpReadySet::acquire();
    if (!set)
        return fail("no event set: ");
    if (!set->add(this)) {
        const int saved = errno;
        set->remove(this);
        errno = saved;
        return fail("no event set: ");
    }
    setState(State::Open);
    return true;
}

void UdpListener::close()
{
    if (m_fd >= 0) {
        if (m_key != 0)
            if (UdpReadySet *set = UdpReadySet::current())
                set->remove(this);
        ::close(m_fd);
        m_fd = -1;
    }
    m_boundPort = 0;
    setState(State::Closed);
}

void UdpListener::readPending()
{
    UdpReadySet *set = UdpReadySet::current();
    if (!set)
        return;
    // A handler may delete this listener.
    const QPointer<UdpListener> alive(this);
    mmsghdr messages[UdpReadySet::BatchSize];
    iovec parts[UdpReadySet::BatchSize];
    for (int read = 0; read < MaxDatagramsPerWakeup;) {
        if (!isOpen())
            return;
        const int want = std::min(UdpReadySet::BatchSize, MaxDatagramsPerWakeup - read);
        std::memset(messages, 0, sizeof messages);
        for (int k = 0; k < want; ++k) {
            parts[k] = iovec{set->buffer(k), std::size_t(MaxDatagramSize)};
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(m_fd, messages, unsigned(want), MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: read empty. Anything else is a reported network error the
            // read has taken off the socket; the next datagram is read as usual.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            ++read;
            continue;
        }
        for (int k = 0; k < got; ++k) {
            const QByteArray datagram(set->buffer(k), int(qMin<qint64>(messages[k].msg_len, MaxDatagramSize)));
            Q_EMIT dataReceived(datagram);
            if (!alive)
                return;
            if (!isOpen())
                return; // closed by a handler: what was read after is not its input any more
        }
        read += got;
        if (got < want)
            return; // the socket is empty for now
    }
    set->watch(this, EPOLL_CTL_MOD); // more than a wake-up's share: again on the next turn
}

} // namespace kv
