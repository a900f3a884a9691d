// Outputs of the engine: status page, UDP client, remote display port, DDE
// topic. Each function is called at its step of connecting, disconnecting
// and handling a packet.
#include "DMScale.h"
#include "DMScaleRows.h"

#include "StatusPage.h"

#include "core/DMSystem.h"
#include "core/Porthelpers.h"
#include "core/TImageLists.h"
#include "platform/base/KvCursorGuard.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"
#include "platform/db/TableQuery.h"
#include "platform/net/KvStatusServer.h"
#include "platform/ports/KvLatin1.h"
#include "platform/ports/KvPortLink.h"
#include "platform/ports/KvUdpClient.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/system/KvDdeServer.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "scalesettings/ScaleSettingsSchema.h"

#include <QAction>
#include <QHostAddress>
#include <QPointer>
#include <QtDebug>

namespace col = scaleschema;

using namespace dmscalerows;

namespace {

// The program's file name without extension.
const QString DdeServiceName = QStringLiteral("kilvora12");
const QString DdeItemName = QStringLiteral("ScaleWeight");




} // namespace

void TDMScale::CreateOutputs()
{
    IdTCPServer1 = new kv::StatusServer(this);
    IdTCPServer1->setObjectName(QStringLiteral("IdTCPServer1"));
    DdeConversation = new kv::DdeServerConv(DdeServiceName, this);
    DdeConversation->setObjectName(QStringLiteral("DdeServerConv1"));
    DdeItem = new kv::DdeServerItem(DdeConversation, this);
    DdeItem->setObjectName(QStringLiteral("DdeServerItem1"));
}

// --- settings by data change

void TDMScale::DataSourceScaleUDPClientDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    try {
        if (!actsOn(Sender))
            return;
        if (Field) {
            if (Field->FieldName() == col::IpAddress)
                UDPClient1->setHost(Field->AsString());
            else if (Field->FieldName() == col::Port)
                UDPClient1->setPort(quint16(Field->AsInteger()));
            return;
        }
        if (isEditing(Sender))
            return;
        const kvdb::Dataset &row = *Sender->DataSet();
        UDPClient1->setHost(row.FieldByName(col::IpAddress).AsString());
        UDPClient1->setPort(quint16(row.FieldByName(col::Port).AsInteger()));
    } catch (const std::exception &e) {
        qDebug("Scale engine: UDP client settings not applied: %s", e.what());
    }
}

void TDMScale::DataSourceScaleRemoteDisplayPortDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    try {
        if (!actsOn(Sender))
            return;
        if (!Field && isEditing(Sender))
            return;
        kvdb::Dataset &row = *Sender->DataSet();
        if (!Field || Field->FieldName() == col::PortName)
            RemoteDisplayPortDisconnect->trigger();

        // Only a serial and a TCP port exist; another layer keeps the previous one.
        const auto setLayer = [this](int layer) {
            if (layer == kv::PortSettings::Serial || layer == kv::PortSettings::Tcp)
                m_remoteDisplaySettings.deviceLayer = layer;
        };
        const auto setPortName = [this](const QString &portName) {
            m_remoteDisplayComNumber = comNumberFromPortName(portName);
            m_remoteDisplaySettings.serial.portName = SerialPortDeviceFromName(portName);
        };

        if (Field) {
            const QString &name = Field->FieldName();
            if (name == col::DeviceLayer) {
                setLayer(Field->AsInteger());
                row.FieldByName(col::PortName).SetAsString(QStringLiteral("Not connected"));
                row.FieldByName(col::IpAddress).SetAsString(QString());
                row.FieldByName(col::TcpPort).SetAsString(QString());
                if (kvdb::Field *mode = row.FindField(col::Mode))
                    mode->SetAsInteger(0);
            } else if (name == col::PortName) {
                setPortName(Field->AsString());
            } else if (name == col::IpAddress) {
                m_remoteDisplaySettings.address = Field->AsString();
            } else if (name == col::TcpPort) {
                m_remoteDisplaySettings.port = Field->AsString();
            } else if (name == col::Mode) {
                m_remoteDisplaySettings.mode = Field->AsInteger();
            } else if (name == col::BaudRate) {
                m_remoteDisplaySettings.serial.baudRate = Field->AsInteger();
            } else if (name == col::Parity) {
                m_remoteDisplaySettings.serial.parity = Field->AsInteger();
            } else if (name == col::DataBits) {
                m_remoteDisplaySettings.serial.dataBits = Field->AsInteger();
            } else if (name == col::StopBits) {
                m_remoteDisplaySettings.serial.stopBits = Field->AsInteger();
            } else if (name == col::SendRawString) {
                RemoteDisplaySendRaw = Field->AsInteger() != 0;
            }
            return;
        }

        // The whole record, in the designed order; a failing column leaves the rest.
        setLayer(row.FieldByName(col::DeviceLayer).AsInteger());
        setPortName(row.FieldByName(col::PortName).AsString());
        m_remoteDisplaySettings.address = row.FieldByName(col::IpAddress).AsString();
        m_remoteDisplaySettings.port = row.FieldByName(col::TcpPort).AsString();
        if (kvdb::Field *mode = row.FindField(col::Mode))
            m_remoteDisplaySettings.mode = mode->AsInteger();
        m_remoteDisplaySettings.serial.baudRate = row.FieldByName(col::BaudRate).AsInteger();
        m_remoteDisplaySettings.serial.parity = row.FieldByName(col::Parity).AsInteger();
        m_remoteDisplaySettings.serial.dataBits = row.FieldByName(col::DataBits).AsInteger();
        m_remoteDisplaySettings.serial.stopBits = row.FieldByName(col::StopBits).AsInteger();
        RemoteDisplaySendRaw = row.FieldByName(col::SendRawString).AsInteger() != 0;
    } catch (const std::exception &e) {
        qDebug("Scale engine: remote display settings not applied: %s", e.what());
    }
}

// --- remote display port

void TDMScale::RemoteDisplayPortConnectExecute()
{
    kv::CursorGuard hourglass;
    m_remoteDisplayStopped = false;
    ++m_remoteDisplaySession;
    const int layer = m_remoteDisplaySettings.deviceLayer;
    const bool wanted = layer == kv::PortSettings::Tcp ||
                        (layer == kv::PortSettings::Serial && m_remoteDisplayComNumber != 0 &&
                         IsSerialPortAvailable(m_remoteDisplayComNumber, m_remoteDisplaySettings.serial.portName));
    if (!wanted)
        return;

    if (PortRemoteDisplay) {
        PortRemoteDisplay->disconnect(this);
        PortRemoteDisplay->close();
        PortRemoteDisplay->deleteLater();
        PortRemoteDisplay = nullptr;
    }
    QString error;
    std::unique_ptr<kv::PortLink> link = kv::makePortLink(m_remoteDisplaySettings, &error);
    if (!link) {
        dxAlertWindowManager1->show(ScaleName, error, MainMenuImage::Error);
        return;
    }
    PortRemoteDisplay = link.release();
    PortRemoteDisplay->setParent(this);
    PortRemoteDisplay->setObjectName(QStringLiteral("PortRemoteDisplay"));
    PortRemoteDisplay->setOutputLimit(RemoteDisplayOutputLimit);
    connect(PortRemoteDisplay, &kv::PortLink::opened, this, [this] { m_remoteDisplayOpening = false; });
    connect(PortRemoteDisplay, &kv::PortLink::errorOccurred, this,
            [this](kv::PortLink::Error, const QString &message) { onRemoteDisplayError(message); });
    connect(PortRemoteDisplay, &kv::PortLink::closed, this,
            [this, link = PortRemoteDisplay] { onRemoteDisplayClosed(link); });

    m_remoteDisplayOpening = true;
    // A failed open reports itself through errorOccurred.
    if (!PortRemoteDisplay->open() || PortRemoteDisplay->isOpen())
        m_remoteDisplayOpening = false;
}

void TDMScale::RemoteDisplayPortDisconnectExecute()
{
    m_remoteDisplayOpening = false;
    if (PortRemoteDisplay)
        PortRemoteDisplay->close();
    // After the close: the closed() it caused is ours, not the display's.
    ++m_remoteDisplaySession;
}

void TDMScale::onRemoteDisplayError(const QString &message)
{
    if (m_remoteDisplayOpening) {
        m_remoteDisplayOpening = false;
        dxAlertWindowManager1->show(ScaleName, message, MainMenuImage::Error);
        return;
    }
    stopRemoteDisplayAfterError(message);
}

// A display that ends the connection itself has failed, like any other
// failure while in use. (A link in server mode stays open when its peer
// leaves: that is an ordinary close.) The verdict waits for the next turn of
// the event loop, since a link closed by an error reports the error right
// after, with its own text.
void TDMScale::onRemoteDisplayClosed(kv::PortLink *link)
{
    const QPointer<kv::PortLink> closedLink(link);
    const quint64 session = m_remoteDisplaySession;
    QMetaObject::invokeMethod(
        this,
        [this, closedLink, session] {
            if (!closedLink || closedLink != PortRemoteDisplay || session != m_remoteDisplaySession ||
                closedLink->isOpen())
                return;
            stopRemoteDisplayAfterError(closedLink->description() +
                                        QStringLiteral(": the display closed the connection."));
        },
        Qt::QueuedConnection);
}

// A display that fails while in use is announced once and gets nothing more
// until the next connect, instead of an error for every packet.
void TDMScale::stopRemoteDisplayAfterError(const QString &message)
{
    if (m_remoteDisplayStopped)
        return;
    m_remoteDisplayStopped = true;
    if (PortRemoteDisplay)
        PortRemoteDisplay->close();
    dxAlertWindowManager1->show(ScaleName, message, MainMenuImage::Error);
}

void TDMScale::writeToRemoteDisplay(const QString &text)
{
    if (m_remoteDisplayStopped || !PortRemoteDisplay || !PortRemoteDisplay->isOpen() || text.isEmpty())
        return;
    if (PortRemoteDisplay->write(kv::textToBytes(text)) < 0) {
        const QString reason = PortRemoteDisplay->errorString();
        stopRemoteDisplayAfterError(reason.isEmpty() ? PortRemoteDisplay->description() +
                                                           QStringLiteral(": writing failed.")
                                                     : reason);
    }
}

// --- start and stop

// PortConnect, after the scale input opened and the DDE topic was named:
// the status page server and the UDP client.
void TDMScale::StartOutputs()
{
    TDMScaleSettings *store = GetScaleSettings();
    ServerPort = quint16(store->GetServerPort());
    ServerUpdateInterval = store->GetServerUpdateInterval();
    // Asked here, on the main thread; the page shows them from the snapshot.
    const kv::ComputerInfo *info = GetDMSystem()->JvComputerInfoEx1;
    m_computerName = info->computerName();
    m_ipAddress = info->ipAddress();
    PublishStatusValues();

    // A port that cannot be bound (most often one that another scale serves),
    // or a status thread the system cannot make, leaves the scale without a
    // page until the next connect; the rest of the scale runs. The operator is
    // told: whoever looks at that port sees some other scale's weight, or none.
    if (!IdTCPServer1->start(QHostAddress::Any, ServerPort)) {
        const QString reason = IdTCPServer1->errorString();
        qWarning("Scale engine %s: no status page: %s", qUtf8Printable(ScaleName), qUtf8Printable(reason));
        dxAlertWindowManager1->show(ScaleName, StatusPageNotServedText(reason, IdTCPServer1->startError()),
                                    MainMenuImage::Error);
    }

    try {
        if (store->QueryScaleUDPClient->FieldByName(col::Enabled).AsInteger() != 0)
            UDPClient1->open();
    } catch (const std::exception &e) {
        qDebug("Scale engine %s: UDP client not started: %s", qPrintable(ScaleName), e.what());
    }
}

// PortDisconnect, after the remote display port closed. Stopping the server
// never waits for a client.
void TDMScale::StopOutputs()
{
    if (IdTCPServer1->isActive())
        IdTCPServer1->stop();
    if (UDPClient1->isOpen())
        UDPClient1->close();
}

// PortConnect: the DDE conversation is named after ScaleName; any name will do.
void TDMScale::NameDdeTopic()
{
    DdeConversation->setTopic(ScaleName);
    DdeItem->setName(DdeItemName);
}

// --- per packet

// Each packet, before the markers are searched: the UDP datagram and the raw
// packet for a remote display that sends raw strings.
void TDMScale::SendRawPacketToOutputs(const QString &rawPacket)
{
    if (UDPClient1->isOpen())
        UDPClient1->write(kv::textToBytes(rawPacket)); // best effort: a lost datagram is not reported
    if (RemoteDisplaySendRaw)
        writeToRemoteDisplay(rawPacket);
}

// Each packet whose markers were found: DisplayText for a remote display that
// does not send raw strings.
void TDMScale::SendDisplayTextToOutputs()
{
    if (!RemoteDisplaySendRaw)
        writeToRemoteDisplay(DisplayText);
}

// --- status page

// The port only while this engine serves it: a port it could not bind may be
// another scale's.
QString TDMScale::GetServerAddressText() const
{
    return ServerAddressText(GetDMSystem()->JvComputerInfoEx1->ipAddress(),
                             IsPortOpen() && IdTCPServer1->isActive(), ServerPort);
}

// Whenever RawPacket, DisplayText or the input-open state changed: the values
// the status page reads on its own thread, as one snapshot.
void TDMScale::PublishStatusValues()
{
    if (!IdTCPServer1)
        return;
    TStatusValues values;
    values.ScaleName = ScaleName;
    values.DisplayText = DisplayText;
    values.RawPacket = RawPacket;
    values.InputOpen = IsPortOpen();
    values.ServerPort = ServerPort;
    values.ServerUpdateInterval = ServerUpdateInterval;
    values.ComputerName = m_computerName;
    values.IPAddress = m_ipAddress;
    IdTCPServer1->publish(std::move(values), [](const TStatusValues &v) { return StatusPageTextNow(v); });
}
