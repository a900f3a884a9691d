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
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kv {

// The listeners of one thread in one epoll set, behind one notifier. Each
// listener has a key that is never reused, so a listener closed by the handler
// of an earlier datagram in the same wake-up is simply not found.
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
    char *buffer(int index) { return m_buffer.data() + std::size_t(index) * UdpListener::MaxDatagramSize; }

private:
    UdpReadySet()
        : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_buffer(std::size_t(BatchSize * UdpListener::MaxDatagramSize))
    {
        if (m_epoll < 0)
            return;
        m_notifier = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { dispatch(); });
    }
    ~UdpReadySet()
    {
        // Deleted from its own signal when the last listener closed in a handler.
        if (m_notifier) {
            m_notifier->setEnabled(false);
            m_notifier->disconnect();
            m_notifier->deleteLater();
        }
        if (m_epoll >= 0)
            ::close(m_epoll);
    }
    bool valid() const { return m_epoll >= 0 && m_notifier; }

    void destroy()
    {
        s_set = nullptr;
        delete this;
    }

    void dispatch()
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
        if (--m_dispatching == 0 && m_users == 0)
            destroy();
    }

    static thread_local UdpReadySet *s_set;

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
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
