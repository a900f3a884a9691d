/*
 * Port settings are checked at the points where text and numbers turn into something usable. A
 * port text becomes a TCP port number, a device layer and mode pick the class of link, and raw
 * bytes pass through text and back. No link is opened here, so no device or peer is needed.
 */
#include "platform/ports/KvLatin1.h"
#include "platform/ports/KvPortSettings.h"
#include "platform/ports/KvTcpClientLink.h"
#include "platform/ports/KvTcpServerLink.h"
#include "platform/ports/KvUdpListener.h"

#include <gtest/gtest.h>

#include <netdb.h>

using kv::PortSettings;

TEST(PortSettingsTest, tcpPortIsANumberOrAServiceName)
{
    EXPECT_EQ(kv::resolveTcpPort(QStringLiteral("23")), quint16(23));
    EXPECT_EQ(kv::resolveTcpPort(QStringLiteral(" 8080 ")), quint16(8080));
    EXPECT_EQ(kv::resolveTcpPort(QStringLiteral("0")), quint16(0));
    QString error;
    // 65536 is one more than a 16-bit port can hold, so it must be refused, not wrapped round to
    // 0.
    EXPECT_FALSE(kv::resolveTcpPort(QStringLiteral("65536"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("out of range")));
    EXPECT_FALSE(kv::resolveTcpPort(QString(), &error));
    EXPECT_FALSE(kv::resolveTcpPort(QStringLiteral("no-such-service-kv"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("no-such-service-kv")));

    if (!getservbyname("telnet", "tcp"))
        GTEST_SKIP() << "no services list on this system";
    EXPECT_EQ(kv::resolveTcpPort(QStringLiteral("telnet")), quint16(23));
}

TEST(PortSettingsTest, deviceLayerAndModeChooseTheLink)
{
    PortSettings settings;
    settings.port = QStringLiteral("7777");

    settings.deviceLayer = PortSettings::Serial;
    EXPECT_TRUE(qobject_cast<kv::SerialLink *>(kv::makePortLink(settings).get()));
    settings.deviceLayer = PortSettings::Tcp;
    settings.mode = PortSettings::Client;
    EXPECT_TRUE(qobject_cast<kv::TcpClientLink *>(kv::makePortLink(settings).get()));
    settings.mode = PortSettings::Server;
    EXPECT_TRUE(qobject_cast<kv::TcpServerLink *>(kv::makePortLink(settings).get()));
    // The mode is still Server from the case above.
    settings.deviceLayer = PortSettings::Udp;
    EXPECT_TRUE(qobject_cast<kv::UdpListener *>(kv::makePortLink(settings).get()));

    // A layer number that stands for no link gives null and an error text.
    settings.deviceLayer = 3;
    QString error;
    EXPECT_EQ(kv::makePortLink(settings, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(Latin1Test, everyByteSurvivesTheRoundTripThroughText)
{
    QByteArray bytes;
    for (int b = 0; b <= 255; ++b)
        bytes.append(char(b));
    // Byte 0x80 must become U+0080: neither sign-extended nor replaced as invalid UTF-8.
    const QString text = kv::bytesToText(bytes);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b <= 255; ++b)
        EXPECT_EQ(text.at(b).unicode(), b);
    EXPECT_EQ(kv::textToBytes(text), bytes);
}
