/*
 * Sends simulated packets over one transport, picked by the mode, and listens on the same
 * transport for a read command. start() opens the transport and, for a rate above zero, starts the
 * timer that calls sendNext(). Bytes from TCP clients, datagrams or the pseudo-terminal all end in
 * received(), which calls sendNext() once for each command it finds. Timed and requested packets
 * therefore share one counter, m_sent, which sets the packet's place in the profile and is held
 * against the count limit.
 */
#include "ScaleSim.h"

#include "core/Packethelpers.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl; // flushed: tests and people read it as it comes
}

} // namespace

ScaleSim::ScaleSim(SimOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_rateTimer, &QTimer::timeout, this, &ScaleSim::sendNext);
}

ScaleSim::~ScaleSim()
{
    // The notifier watches the master descriptor, so it goes before that descriptor is closed.
    m_ptyNotifier.reset();
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
}

bool ScaleSim::start(QString &error)
{
    switch (m_options.mode) {
    case SimOptions::Mode::Tcp:
        m_server = new QTcpServer(this);
        if (!m_server->listen(m_options.host, m_options.port)) {
            error = m_server->errorString();
            return false;
        }
        connect(m_server, &QTcpServer::newConnection, this, &ScaleSim::acceptClients);
        say(QStringLiteral("tcp %1:%2").arg(m_server->serverAddress().toString()).arg(m_server->serverPort()));
        break;
    case SimOptions::Mode::Udp:
        // Bound so that a read command sent back to this socket is heard.
        if (!m_udp.bind(m_options.host.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                   : QHostAddress::LocalHost,
                        0)) {
            error = m_udp.errorString();
            return false;
        }
        connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
            while (m_udp.hasPendingDatagrams()) {
                // pendingDatagramSize() gives -1 when nothing is waiting, which must not become a
                // buffer size.
                QByteArray datagram(int(qMax<qint64>(0, m_udp.pendingDatagramSize())), '\0');
                const qint64 n = m_udp.readDatagram(datagram.data(), datagram.size());
                if (n > 0)
                    received(datagram.left(n));
            }
        });
        say(QStringLiteral("udp %1:%2 -> %3:%4")
                .arg(m_udp.localAddress().toString())
                .arg(m_udp.localPort())
                .arg(m_options.host.toString())
                .arg(m_options.port));
        break;
    case SimOptions::Mode::Pty: {
        char name[256] = {};
        // The slave end is kept open as well: on Linux, reading the master fails with EIO while no
        // process holds the slave, as happens whenever the program under test closes the terminal.
        if (::openpty(&m_ptyMaster, &m_ptySlave, name, nullptr, nullptr) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Raw line discipline: bytes pass as sent, no CR/LF translation or echo.
        termios tio{};
        if (::tcgetattr(m_ptySlave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_ptySlave, TCSANOW, &tio);
        }
        ::fcntl(m_ptyMaster, F_SETFL, ::fcntl(m_ptyMaster, F_GETFL) | O_NONBLOCK);
        m_ptyNotifier = std::make_unique<QSocketNotifier>(m_ptyMaster, QSocketNotifier::Read);
        connect(m_ptyNotifier.get(), &QSocketNotifier::activated, this, &ScaleSim::readPty);
        say(QStringLiteral("pty %1").arg(QString::fromLocal8Bit(name)));
        break;
    }
    }
    if (m_options.rate > 0) {
        // Whole milliseconds, cut down: 3 packets per second give 333 ms, while 5000 give 0,
        // raised to 1, so the timer asks for at most 1000 packets per second.
        m_rateTimer.start(qMax(1, int(1000.0 / m_options.rate)));
    }
    return true;
}

void ScaleSim::acceptClients()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        m_clients.push_back(client);
        if (!m_options.quiet)
            say(QStringLiteral("client %1:%2").arg(client->peerAddress().toString()).arg(client->peerPort()));
        connect(client, &QTcpSocket::readyRead, this, [this, client] { received(client->readAll()); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            // Taken out of the list first, so that write() no longer reaches it; deletion is
            // deferred because the socket is still emitting this signal.
            std::erase(m_clients, client);
            client->deleteLater();
        });
    }
}

void ScaleSim::readPty()
{
    char buf[512];
    // Reads until nothing is left; the master is non-blocking, so the last read returns -1 instead
    // of stalling the event loop.
    for (;;) {
        const ssize_t n = ::read(m_ptyMaster, buf, sizeof buf);
        if (n <= 0)
            break;
        received(QByteArray(buf, int(n)));
    }
}

void ScaleSim::received(const QByteArray &bytes)
{
    if (!m_options.quiet)
        say(QStringLiteral("received %1").arg(StrToCtrlStr(QString::fromLatin1(bytes))));
    if (m_options.readCommand.isEmpty())
        return;
    // Commands may arrive split or several at once; bounded so noise cannot grow it.
    m_commandBuffer.append(bytes);
    qsizetype at;
    // Noise ahead of a command goes with it. With the command "R" CR LF, the bytes "xxR" CR LF "R"
    // send one packet and leave "R" to wait for its rest.
    while ((at = m_commandBuffer.indexOf(m_options.readCommand)) >= 0) {
        m_commandBuffer.remove(0, at + m_options.readCommand.size());
        sendNext();
    }
    if (m_commandBuffer.size() > 4096)
        m_commandBuffer = m_commandBuffer.right(m_options.readCommand.size());
}

void ScaleSim::sendNext()
{
    if (m_options.count > 0 && m_sent >= m_options.count)
        return;
    // m_sent stays as it is here, so the first client gets packet 0 and a ramp from its bottom.
    if (m_options.mode == SimOptions::Mode::Tcp && m_clients.empty())
        return; // nobody to hear it; the stream starts with the first client
    QString packet = SimPacketText(m_options.templateText, m_options.profile, m_sent);
    // Stamped last, so the stamp is as close to the write as it can be.
    if (packet.contains(QLatin1String("{clock}"))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        packet.replace(QLatin1String("{clock}"), QString::number(qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000));
    }
    write(packet.toLatin1());
    ++m_sent;
    if (m_options.count > 0 && m_sent >= m_options.count) {
        m_rateTimer.stop();
        // Let the last bytes leave before quitting.
        QTimer::singleShot(200, this, &ScaleSim::finished);
    }
}

void ScaleSim::write(const QByteArray &bytes)
{
    switch (m_options.mode) {
    case SimOptions::Mode::Tcp:
        for (QTcpSocket *client : m_clients)
            client->write(bytes);
        break;
    case SimOptions::Mode::Udp:
        // Replies to a read command go to the configured destination too, not to the datagram's
        // sender.
        m_udp.writeDatagram(bytes, m_options.host, m_options.port);
        break;
    case SimOptions::Mode::Pty:
        // EAGAIN means the terminal's buffer is full because nobody reads it; that packet is
        // dropped without a message but still counts as sent.
        if (::write(m_ptyMaster, bytes.constData(), size_t(bytes.size())) < 0 && errno != EAGAIN && !m_options.quiet)
            say(QStringLiteral("pty write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        break;
    }
}
