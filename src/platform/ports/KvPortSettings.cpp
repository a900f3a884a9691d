/*
 * Turns a stored port row into a transport: makePortLink() picks the link class from the device
 * layer and mode, and resolveTcpPort() turns port text into a number. The factory hands the port
 * text on unparsed, so a bad port shows up in the link's open(), not when the link is made.
 */
#include "KvPortSettings.h"

#include "KvTcpClientLink.h"
#include "KvTcpServerLink.h"
#include "KvUdpListener.h"

#include <netdb.h>

#include <array>

namespace kv {

std::optional<quint16> resolveTcpPort(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    bool numeric = false;
    const uint number = trimmed.toUInt(&numeric);
    // Text that parses as a number never reaches the services lookup: "70000" is out of range,
    // while "-1" does not parse as unsigned and is looked up as a name.
    if (numeric) {
        if (number <= 65535)
            return quint16(number);
        if (error)
            *error = QStringLiteral("port %1 is out of range.").arg(trimmed);
        return std::nullopt;
    }
    if (!trimmed.isEmpty()) {
        // Reads the local services list only; no network involved.
        const QByteArray name = trimmed.toLatin1();
        servent entry{};
        servent *found = nullptr;
        std::array<char, 1024> buffer{};
        // A lookup without a match can also return 0, so found is checked as well. s_port is in
        // network byte order, hence ntohs().
        if (getservbyname_r(name.constData(), "tcp", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            return quint16(ntohs(quint16(found->s_port)));
    }
    if (error)
        *error = trimmed.isEmpty() ? QStringLiteral("no port given.")
                                   : QStringLiteral("unknown port or service \"%1\".").arg(trimmed);
    return std::nullopt;
}

std::unique_ptr<PortLink> makePortLink(const PortSettings &settings, QString *error)
{
    switch (settings.deviceLayer) {
    case PortSettings::Serial:
        return std::make_unique<SerialLink>(settings.serial);
    case PortSettings::Tcp:
        if (settings.mode == PortSettings::Server)
            return std::make_unique<TcpServerLink>(QHostAddress::Any, settings.port);
        return std::make_unique<TcpClientLink>(settings.address, settings.port);
    case PortSettings::Udp:
        return std::make_unique<UdpListener>(settings.address, settings.port);
    default:
        if (error)
            *error = QStringLiteral("Device layer %1 is not supported.").arg(settings.deviceLayer);
        return nullptr;
    }
}

} // namespace kv
