#pragma once

#include "KvSerialLink.h"

#include <QString>

#include <memory>
#include <optional>

namespace kv {

class PortLink;

// Everything a scale or remote display port row says about its transport.
struct PortSettings
{
    enum Layer { Serial = 0, Tcp = 1, Udp = 2 };
    enum Mode { Client = 0, Server = 1 };

    int deviceLayer = Serial;
    SerialPortSettings serial;
    QString address;            // TCP client: host; UDP: listening address
    QString port;               // number, or for TCP a service name such as "telnet"
    int mode = Client;          // TCP only
};

// A TCP port given as a number (0 to 65535) or a service name from the
// system's services list. Nothing, with the reason in *error, otherwise.
std::optional<quint16> resolveTcpPort(const QString &text, QString *error = nullptr);

// The link the settings ask for, closed. A TCP server listens on every local
// address. Nothing, with the reason in *error, for an unknown device layer.
std::unique_ptr<PortLink> makePortLink(const PortSettings &settings, QString *error = nullptr);

} // namespace kv
