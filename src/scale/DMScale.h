#pragma once

#include "ManualWeight.h"
#include "WeightParse.h"

#include "platform/ports/KvPortSettings.h"
#include "scalesettings/ScaleLookupLists.h"

#include <QEvent>
#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace kv {
class AlertWindowManager;
class DdeServerConv;
class DdeServerItem;
class GaugeScale;
class GaugeScaleCaption;
class PacketMatcher;
class PortLink;
class StatusServer;
class Timer;
class UdpClient;
class UdpListener;
} // namespace kv

namespace kvdb {
class DataSource;
class Field;
} // namespace kvdb

// The engine's private messages, posted to the engine as events of these types.
// A WM_SCALE_PACKET handles every packet queued before it, one after the
// other; a packet queued while none is waiting posts one. WM_QUIT is Qt's own
// quit event.
inline constexpr int WM_APP = 0x8000;
inline constexpr QEvent::Type WM_SCALE_NODATA = QEvent::Type(WM_APP + 0x193);
inline constexpr QEvent::Type WM_SCALE_PACKET = QEvent::Type(WM_APP + 0x194);
inline constexpr QEvent::Type WM_SCALE_CONNECT = QEvent::Type(WM_APP + 0x195);
inline constexpr QEvent::Type WM_SCALE_DISCONNECT = QEvent::Type(WM_APP + 0x196);
inline constexpr QEvent::Type WM_SCALE_LOOKANDFEEL = QEvent::Type(WM_APP + 0x197);
inline constexpr QEvent::Type WM_QUIT = QEvent::Quit;

// The scale engine: one per scale. Connects the scale's port, frames the byte
// stream into packets, parses them, drives the attached gauge and passes the
// weight on. Every component is a child whose objectName is its component name.
class TDMScale : public QObject
{
    Q_OBJECT
public:
    // Beyond this many waiting packets the oldest is dropped (and counted), so a
    // flooding indicator cannot grow the queue without bound.
    static constexpr std::size_t MaxQueuedPackets = 256;

    TDMScale(QObject *AOwner, kv::GaugeScale *AGaugeScale, QWidget *ALogControl);
    ~TDMScale() override;

    // --- components
    kv::Timer *TimerSendStringCmdRead = nullptr;
    kv::Timer *TimerDataPacketTimeout = nullptr;
    kv::PacketMatcher *ApdDataPacket1 = nullptr;
    kv::UdpListener *UDPServer1 = nullptr;
    kv::UdpClient *UDPClient1 = nullptr;
    // The status page server; active between PortConnect and PortDisconnect.
    kv::StatusServer *IdTCPServer1 = nullptr;
    // The remote display port: created at each open from its settings (null until then).
    kv::PortLink *PortRemoteDisplay = nullptr;
    kv::DdeServerConv *DdeConversation = nullptr;
    kv::DdeServerItem *DdeItem = nullptr;
    kv::AlertWindowManager *dxAlertWindowManager1 = nullptr;

    kvdb::DataSource *DataSourceKilvora = nullptr;
    kvdb::DataSource *DataSourceScalePort = nullptr;
    kvdb::DataSource *DataSourceScaleGeneral = nullptr;
    kvdb::DataSource *DataSourceScaleDataPacket = nullptr;
    kvdb::DataSource *DataSourceScaleCondition = nullptr;
    kvdb::DataSource *DataSourceScaleServer = nullptr;
    kvdb::DataSource *DataSourceScaleUDPClient = nullptr;
    kvdb::DataSource *DataSourceScaleRemoteDisplayPort = nullptr;
    kvdb::DataSource *DataSourceKilvoraAnimation = nullptr;
    kvdb::DataSource *DataSourceKilvoraCaption = nullptr;
    kvdb::DataSource *DataSourceKilvoraLayout = nullptr;

    // --- actions
    QAction *PortConnect = nullptr;
    QAction *PortDisconnect = nullptr;
    QAction *PortConnectApdComPort = nullptr;
    QAction *PortDisconnectApdComPort = nullptr;
    QAction *ScaleNew = nullptr;
    QAction *ScaleSave = nullptr;
    QAction *ScaleDelete = nullptr;
    QAction *ScaleUndo = nullptr;
    QAction *ScaleRead = nullptr;
    QAction *ScaleZero = nullptr;
    QAction *ScaleGrossNet = nullptr;
    QAction *ScaleTare = nullptr;
    QAction *ScaleUnits = nullptr;
    QAction *ScaleLockWeight = nullptr;
    QAction *ScaleManualWeightEnter = nullptr;
    QAction *ScaleManualWeightClear = nullptr;
    QAction *LogControlClear = nullptr;
    QAction *LogControlCopyToClipboard = nullptr;
    QAction *LogControlEnabled = nullptr;
    QAction *RemoteDisplayPortConnect = nullptr;
    QAction *RemoteDisplayPortDisconnect = nullptr;
    QAction *ActionSkinForm = nullptr;

    // --- members
    QString ScaleName;
    // The scale port: created at each open from the settings below (null until then).
    kv::PortLink *ScalePort = nullptr;
    kv::GaugeScale *GaugeScale = nullptr;
    kv::GaugeScaleCaption *GaugeCaption = nullptr;
    QPointer<QWidget> LogControl;
    bool WeightLocked = false;
    bool ShowControlCharacters = false;
    QString RawPacket;
    QString DisplayText;
    QString IdleText;
    WeightStatusFlags StatusFlags = 0;
    QString StartString;
    QString EndString;
    qint32 PacketLength = 0;
    qint32 StartCondition = 1;
    qint32 EndCondition = 1;
    std::unique_ptr<ManualWeightEntry> PendingManualWeight;
    QString ConditionGross;
    QString ConditionMotion;
    QString ConditionNegative;
    QString CommandZero;
    QString CommandGrossNet;
    QString CommandTare;
    QString CommandUnits;
    QString CommandRead;
    QFont CaptionFont;
    // The caption font's colour, a platform colour value (the window text at start).
    qint32 CaptionFontColor = qint32(0xFF000008);
    float CaptionPosFactorX = 0;
    float CaptionPosFactorY = 0;
    float CaptionRotationAngle = 0;
    bool CaptionVisible = false;
    int PixelColorOn = 0;
    int PixelColorMotion = 0;
    // A ScaleDeviceLayer value: 0 serial, 1 TCP client, 2 UDP listener.
    qint32 DeviceLayer = 0;

    // --- data sources
    void EnableDataSources();
    void DisableDataSources();
    void SetIdleText(const QString &text) { IdleText = text; }

    // --- port information
    bool IsPortOpen() const;
    quint16 GetComNumber() const;
    QString GetWsAddress() const;
    QString GetWsPort() const;
    void SetWsAddress(const QString &address);
    void SetWsPort(const QString &port);
    // What the scale port is given at its next open.
    const kv::PortSettings &ScalePortSettings() const { return m_scalePortSettings; }
    int ScalePortTag() const { return m_scalePortTag; }

    // --- scale and commands
    void AssignScale(const QString &name);

    // --- packets
    void ProcessReceivedPacket();
    // Parses one raw packet with the engine-side steps around it; true when
    // the markers were found.
    bool ParseWeightString(const QString &rawPacket);
    void LogReceivedPacket();
    std::size_t QueuedPacketCount() const { return m_packetQueue.size(); }
    qint64 DroppedPacketCount() const { return m_droppedPackets; }

    // --- handlers
    void DataSourceScalePortDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void DataSourceScaleGeneralDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void DataSourceScaleDataPacketDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void DataSourceScaleConditionDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void ApdDataPacket1StringPacket(const QByteArray &packet);
    void ApdDataPacket1Timeout(const QByteArray &collected);
    void UDPServer1UDPRead(const QByteArray &datagram);
    void ApdComPort1WsConnect();
    void ApdComPort1WsDisconnect();
    void cxEditRepositoryScaleLookupComboBoxScaleNamePropertiesChange();
    void TimerSendStringCmdReadTimer(kv::Timer *Sender);
    void TimerDataPacketTimeoutTimer(kv::Timer *Sender);

    void PortConnectExecute();
    void PortDisconnectExecute();
    void PortConnectApdComPortExecute();
    void PortDisconnectApdComPortExecute();
    void ScaleNewExecute();
    void ScaleSaveExecute();
    void ScaleDeleteExecute();
    void ScaleUndoExecute();
    void ScaleReadExecute();
    void ScaleZeroExecute();
    void ScaleGrossNetExecute();
    void ScaleTareExecute();
    void ScaleUnitsExecute();
    // The action toggles its own checked state; this follows it.
    void ScaleLockWeightExecute();
    void ScaleManualWeightEnterExecute();
    void ScaleManualWeightClearExecute();
    void LogControlClearExecute();
    void LogControlCopyToClipboardExecute();
    void LogControlEnabledExecute() {}

    // --- gauge binding (DMScaleGauge.cpp)
    void AttachGaugeScale(kv::GaugeScale *scale);
    void AttachGaugeCaption(kv::GaugeScaleCaption *caption);
    void DataSourceKilvoraDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void DataSourceKilvoraCaptionDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void ActionSkinFormExecute();
    bool GaugeScaleIsDigital() const;
    // Digits of a digital scale for a caption format: its length, one less
    // when it holds a point.
    static int CaptionFormatDigitCount(const QString &captionFormat);
    void ShowOnDigitalGauge();
    void ShowOnQuantitativeGauge();
    // The no-data reset's view: no weight on the gauge, locked or not.
    void ShowNoWeightOnGauge();
    // The disconnect's view: the idle text on the gauge, locked or not.
    void ShowIdleTextOnGauge();

    // --- outputs (DMScaleOutputs.cpp)
    // Beyond this many bytes waiting for a slow remote display, old output is dropped.
    static constexpr qint64 RemoteDisplayOutputLimit = 64 * 1024;
    // Taken from the scale's server row at each PortConnect.
    quint16 ServerPort = 0;
    qint32 ServerUpdateInterval = 0;
    bool RemoteDisplaySendRaw = false;
    QString GetServerAddressText() const;
    // What the remote display port is given at its next open.
    const kv::PortSettings &RemoteDisplayPortSettings() const { return m_remoteDisplaySettings; }
    int RemoteDisplayComNumber() const { return m_remoteDisplayComNumber; }
    void DataSourceScaleUDPClientDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void DataSourceScaleRemoteDisplayPortDataChange(kvdb::DataSource *Sender, kvdb::Field *Field);
    void RemoteDisplayPortConnectExecute();
    void RemoteDisplayPortDisconnectExecute();

Q_SIGNALS:
    // What the engine tells a listener (the designed listener window).
    void scaleNoData();
    void scalePacket();
    void scaleConnect();
    void scaleLookAndFeel();

protected:
    bool event(QEvent *e) override;

private:
    QAction *makeAction(const char *name, const QString &caption, const QString &hint, int imageIndex,
                        void (TDMScale::*handler)());
    kvdb::DataSource *makeDataSource(const char *name, bool enabled);
    void DMScaleWndProc(QEvent *e);
    void post(QEvent::Type type);
    void enqueuePacket(const QString &packet);
    void applyConditionTexts();
    void sendCommand(const QString &command, bool isRead);
    void configureMatcher();
    void showPortError(const QString &message);
    void startTimersOfOpenPort();
    void onScalePortOpened();
    void onScalePortClosed();
    void onScalePortError(const QString &message);
    void onDevicesChanged();
    bool scalePortIsTcp() const;

    // Output seams, at their steps (DMScaleOutputs.cpp).
    void CreateOutputs();
    void writeToRemoteDisplay(const QString &text);
    void onRemoteDisplayError(const QString &message);
    void onRemoteDisplayClosed(kv::PortLink *link);
    void stopRemoteDisplayAfterError(const QString &message);
    void StartOutputs();
    void StopOutputs();
    void NameDdeTopic();
    void SendRawPacketToOutputs(const QString &rawPacket);
    void SendDisplayTextToOutputs();
    void PublishStatusValues();

    kv::PortSettings m_scalePortSettings;
    int m_scaleComNumber = 0;
    int m_scalePortTag = 0;
    bool m_scalePortOpening = false;
    bool m_destroying = false;
    QMetaObject::Connection m_udpRead;

    kv::PortSettings m_remoteDisplaySettings;
    int m_remoteDisplayComNumber = 0;
    bool m_remoteDisplayOpening = false;
    bool m_remoteDisplayStopped = false;
    // Counts the remote display's connects and disconnects, so that news of a
    // link from before one of them is recognised as stale.
    quint64 m_remoteDisplaySession = 0;
    QString m_computerName;
    QString m_ipAddress;

    std::deque<QString> m_packetQueue;
    std::optional<QString> m_packetInHand;
    qint64 m_droppedPackets = 0;
    bool m_packetMessagePending = false;
    WeightFraming m_framing;
};
