/*
 * Runs one weighing scale: it opens a serial, TCP or UDP input, cuts what arrives into packets,
 * parses a weight and status flags from them, and passes the result to a gauge, a log control and
 * outputs. Settings come from the store through data sources, whose change slots fill the port
 * settings, the packet matcher and the commands; a connect uses what they hold at that time.
 * Packets wait in m_packetQueue until a posted WM_SCALE_PACKET works them off through
 * ProcessReceivedPacket(). Two timers send read commands and blank the weight when no answer
 * comes.
 */
#include "DMScale.h"
#include "DMScaleRows.h"

#include "core/Packethelpers.h"
#include "core/Porthelpers.h"
#include "core/TImageLists.h"
#include "platform/base/KvCursorGuard.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvTimer.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"
#include "platform/db/TableQuery.h"
#include "platform/ports/KvLatin1.h"
#include "platform/ports/KvPortLink.h"
#include "platform/ports/KvSerialDeviceWatcher.h"
#include "platform/ports/KvUdpClient.h"
#include "platform/ports/KvUdpListener.h"
#include "platform/ports/PacketMatcher.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "scalesettings/ScaleSettingsSchema.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtDebug>

#include <deque>
#include <utility>

namespace col = scaleschema;

using namespace dmscalerows;

namespace {

// This is a pause before the next read command, not a fixed rate: the timer switches itself off
// after sending, and a parsed packet or a timeout switches it on again.
constexpr int ReadPollIntervalMs = 250;
constexpr int ImageAlertError = MainMenuImage::Error;
constexpr int ImageAlertPort = MainMenuImage::Information;

QIcon mainMenuIcon(int index)
{
    // The index -1 of actions without an image gives a null icon, and so does a call made while
    // the image lists do not exist.
    if (index < 0 || !MenuImages || !MenuImages->MainMenu)
        return {};
    return MenuImages->MainMenu->icon(index);
}

// The engines' own messages of one thread, in the order they were posted,
// delivered by one posted event for all of them: many scales that each get a
// packet in one wake-up cost one turn of the event loop, not one each.
class EngineMessages : public QObject
{
public:
    static EngineMessages &forThread()
    {
        // Never deleted: engines may post until the thread ends.
        static thread_local EngineMessages *messages = [] {
            // Installed by the first call on a thread only. The hook looks the object up when it
            // fires instead of capturing it, because the object is created one line later.
            kv::UdpListener::setAfterReading([] { forThread().afterReading(); });
            return new EngineMessages;
        }();
        return *messages;
    }

    void post(TDMScale *engine, QEvent::Type type)
    {
        // The message is queued in both cases; the branches below only choose what will start the
        // delivery.
        m_queue.push_back({engine, type});
        // The packets of a UDP wake-up are handled at its end, without a
        // further turn of the event loop.
        if (kv::UdpListener::isReading())
            m_afterReading = true;
        else
            postDelivery();
    }

    // A deleted engine's messages are dropped, as Qt drops a deleted object's events.
    void forget(const TDMScale *engine)
    {
        // Entries are set to null rather than erased, so the queue keeps its length and a
        // deliver() already running further up the stack still counts correctly. It skips the null
        // entries.
        for (Message &m : m_queue)
            if (m.engine == engine)
                m.engine = nullptr;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != Delivery)
            return QObject::event(e);
        // Cleared before delivering: a handler may run an event loop of its own, such as a
        // dialog's, and messages posted during it need a new Delivery event to get through before
        // that loop ends.
        m_deliveryPosted = false;
        deliver();
        return true;
    }

private:
    struct Message
    {
        TDMScale *engine;
        QEvent::Type type;
    };
    static constexpr QEvent::Type Delivery = QEvent::Type(QEvent::User + 0x1d5);

    void afterReading()
    {
        // Tests and clears the flag in one step, so a wake-up in which no engine posted a message
        // ends here.
        if (!std::exchange(m_afterReading, false))
            return;
        // Sending the pending event now also takes it out of Qt's queue, so it does not come a
        // second time.
        if (m_deliveryPosted)
            QCoreApplication::sendPostedEvents(this, Delivery); // messages from before the wake-up come first
        else
            deliver();
    }

    // Handles as many messages as were queued on entry. With three waiting and a handler that
    // posts a fourth, n starts at 3, the loop ends after three, and the fourth waits for the next
    // Delivery event. The test for an empty queue covers a handler whose nested event loop has
    // already delivered the rest.
    void deliver()
    {
        // What was posted by now; later messages get a turn of their own, after other events.
        for (std::size_t n = m_queue.size(); n > 0 && !m_queue.empty(); --n) {
            // Copied and removed before it is sent, because the handler may post to the same queue
            // or start a nested delivery, which must not see this message again.
            const Message m = m_queue.front();
            m_queue.pop_front();
            if (!m.engine)
                continue;
            QEvent message(m.type);
            QCoreApplication::sendEvent(m.engine, &message);
        }
        // Messages left over need an event to come; where post() has already asked for one,
        // postDelivery() does nothing.
        if (!m_queue.empty())
            postDelivery();
    }

    void postDelivery()
    {
        if (m_deliveryPosted)
            return;
        m_deliveryPosted = true;
        QCoreApplication::postEvent(this, new QEvent(Delivery));
    }

    std::deque<Message> m_queue;
    // True while a Delivery event is waiting in Qt's queue, which keeps it to one event at a time
    // however many messages are posted.
    bool m_deliveryPosted = false;
    bool m_afterReading = false;
};

} // namespace

// --- construction and destruction

TDMScale::TDMScale(QObject *AOwner, kv::GaugeScale *AGaugeScale, QWidget *ALogControl) : QObject(AOwner)
{
    setObjectName(QStringLiteral("DMScale"));

    TimerSendStringCmdRead = new kv::Timer(this);
    TimerSendStringCmdRead->setObjectName(QStringLiteral("TimerSendStringCmdRead"));
    TimerSendStringCmdRead->setInterval(ReadPollIntervalMs);
    connect(TimerSendStringCmdRead, &kv::Timer::timeout, this,
            [this] { TimerSendStringCmdReadTimer(TimerSendStringCmdRead); });
    TimerDataPacketTimeout = new kv::Timer(this);
    TimerDataPacketTimeout->setObjectName(QStringLiteral("TimerDataPacketTimeout"));
    // The handler gets its timer as an argument because other methods also call it directly to
    // blank the weight, and it may switch that timer off.
    connect(TimerDataPacketTimeout, &kv::Timer::timeout, this,
            [this] { TimerDataPacketTimeoutTimer(TimerDataPacketTimeout); });

    ApdDataPacket1 = new kv::PacketMatcher(this);
    ApdDataPacket1->setObjectName(QStringLiteral("ApdDataPacket1"));
    // A starting value: configureMatcher() replaces it as soon as a data packet row is read.
    ApdDataPacket1->setEndString(QByteArray(1, '\n'));
    ApdDataPacket1->setTimeoutTicks(kv::PacketMatcher::DefaultTimeoutTicks);
    connect(ApdDataPacket1, &kv::PacketMatcher::packetReceived, this, &TDMScale::ApdDataPacket1StringPacket);
    connect(ApdDataPacket1, &kv::PacketMatcher::packetTimedOut, this, &TDMScale::ApdDataPacket1Timeout);

    // Address and port are placeholders until PortConnectExecute() sets both from the port
    // settings, just before it opens the listener.
    UDPServer1 = new kv::UdpListener(QStringLiteral("0.0.0.0"), QStringLiteral("12000"), this);
    UDPServer1->setObjectName(QStringLiteral("UDPServer1"));
    UDPClient1 = new kv::UdpClient(QString(), 0, this);
    UDPClient1->setObjectName(QStringLiteral("UDPClient1"));

    dxAlertWindowManager1 = new kv::AlertWindowManager(this);
    dxAlertWindowManager1->setObjectName(QStringLiteral("dxAlertWindowManager1"));
    kv::AlertWindowOptions &alerts = dxAlertWindowManager1->options();
    alerts.displayTimeMs = 2000;
    alerts.captionFont = QFont(QStringLiteral("Segoe UI"));
    alerts.captionFont.setPixelSize(13);
    alerts.captionFont.setBold(true);
    alerts.textFont = QFont(QStringLiteral("Segoe UI"));
    alerts.textFont.setPixelSize(11);
    // Whatever lists live when a window opens, not those of the engine's start.
    alerts.imageSource = []() -> const kv::ImageList * {
        return MenuImages ? MenuImages->cxImageListMainMenu : nullptr;
    };

    PortConnect = makeAction("PortConnect", QStringLiteral("PortConnect"), {}, MainMenuImage::Connect,
                             &TDMScale::PortConnectExecute);
    PortDisconnect = makeAction("PortDisconnect", QStringLiteral("PortDisconnect"), {},
                                MainMenuImage::Disconnect, &TDMScale::PortDisconnectExecute);
    PortConnectApdComPort = makeAction("PortConnectApdComPort", QStringLiteral("PortConnectApdComPort"), {},
                                       -1, &TDMScale::PortConnectApdComPortExecute);
    PortDisconnectApdComPort =
        makeAction("PortDisconnectApdComPort", QStringLiteral("PortDisconnectApdComPort"), {}, -1,
                   &TDMScale::PortDisconnectApdComPortExecute);
    ScaleNew =
        makeAction("ScaleNew", QStringLiteral("New"), {}, MainMenuImage::New, &TDMScale::ScaleNewExecute);
    ScaleSave =
        makeAction("ScaleSave", QStringLiteral("Save"), {}, MainMenuImage::Save, &TDMScale::ScaleSaveExecute);
    ScaleDelete = makeAction("ScaleDelete", QStringLiteral("Delete"), {}, MainMenuImage::Clear,
                             &TDMScale::ScaleDeleteExecute);
    ScaleUndo =
        makeAction("ScaleUndo", QStringLiteral("Undo"), {}, MainMenuImage::Undo, &TDMScale::ScaleUndoExecute);
    ScaleRead = makeAction("ScaleRead", QStringLiteral("Read"), {}, -1, &TDMScale::ScaleReadExecute);
    ScaleZero = makeAction("ScaleZero", QStringLiteral("Zero"), {}, -1, &TDMScale::ScaleZeroExecute);
    ScaleGrossNet =
        makeAction("ScaleGrossNet", QStringLiteral("Gross/Net"), {}, -1, &TDMScale::ScaleGrossNetExecute);
    ScaleTare = makeAction("ScaleTare", QStringLiteral("Tare"), {}, -1, &TDMScale::ScaleTareExecute);
    ScaleUnits = makeAction("ScaleUnits", QStringLiteral("Units"), {}, -1, &TDMScale::ScaleUnitsExecute);
    ScaleLockWeight =
        makeAction("ScaleLockWeight", QStringLiteral("ScaleLockWeight"), QStringLiteral("Lock Weight"),
                   MainMenuImage::LockWeight, &TDMScale::ScaleLockWeightExecute);
    ScaleLockWeight->setCheckable(true);
    ScaleManualWeightEnter = makeAction("ScaleManualWeightEnter", QStringLiteral("ScaleManualWeightEnter"),
                                        {}, -1, &TDMScale::ScaleManualWeightEnterExecute);
    ScaleManualWeightClear = makeAction("ScaleManualWeightClear", QStringLiteral("ScaleManualWeightClear"),
                                        {}, -1, &TDMScale::ScaleManualWeightClearExecute);
    LogControlClear =
        makeAction("LogControlClear", QStringLiteral("LogControlClear"), QStringLiteral("Clear Scale data"),
                   MainMenuImage::ClearLog, &TDMScale::LogControlClearExecute);
    LogControlCopyToClipboard =
        makeAction("LogControlCopyToClipboard", QStringLiteral("LogControlCopyToClipboard"),
                   QStringLiteral("Copy Scale data to Clipboard"), MainMenuImage::CopyToClipboard,
                   &TDMScale::LogControlCopyToClipboardExecute);
    LogControlEnabled = makeAction("LogControlEnabled", QStringLiteral("LogControlEnabled"), {}, -1,
                                   &TDMScale::LogControlEnabledExecute);
    RemoteDisplayPortConnect = makeAction("RemoteDisplayPortConnect", QStringLiteral("Connect"), {}, -1,
                                          &TDMScale::RemoteDisplayPortConnectExecute);
    RemoteDisplayPortDisconnect = makeAction("RemoteDisplayPortDisconnect", QStringLiteral("Disconnect"), {},
                                             -1, &TDMScale::RemoteDisplayPortDisconnectExecute);
    ActionSkinForm = makeAction("ActionSkinForm", QStringLiteral("ActionSkinForm"), {}, -1,
                                &TDMScale::ActionSkinFormExecute);

    // Members
    GaugeScale = AGaugeScale;
    LogControl = ALogControl;
    m_scalePortSettings.port = QStringLiteral("telnet"); // until a port row sets it

    // Data sources: the four the form leaves enabled plus caption and layout
    // follow the store from now on; the other five wait for EnableDataSources.
    DataSourceKilvora = makeDataSource("DataSourceKilvora", false);
    DataSourceScalePort = makeDataSource("DataSourceScalePort", false);
    DataSourceScaleGeneral = makeDataSource("DataSourceScaleGeneral", false);
    DataSourceScaleDataPacket = makeDataSource("DataSourceScaleDataPacket", false);
    DataSourceScaleCondition = makeDataSource("DataSourceScaleCondition", false);
    DataSourceScaleServer = makeDataSource("DataSourceScaleServer", true);
    DataSourceScaleUDPClient = makeDataSource("DataSourceScaleUDPClient", true);
    DataSourceScaleRemoteDisplayPort = makeDataSource("DataSourceScaleRemoteDisplayPort", true);
    DataSourceKilvoraAnimation = makeDataSource("DataSourceKilvoraAnimation", true);
    DataSourceKilvoraCaption = makeDataSource("DataSourceKilvoraCaption", false);
    DataSourceKilvoraLayout = makeDataSource("DataSourceKilvoraLayout", false);

    connect(DataSourceKilvora, &kvdb::DataSource::dataChange, this, &TDMScale::DataSourceKilvoraDataChange);
    connect(DataSourceScalePort, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScalePortDataChange);
    connect(DataSourceScaleGeneral, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScaleGeneralDataChange);
    connect(DataSourceScaleDataPacket, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScaleDataPacketDataChange);
    connect(DataSourceScaleCondition, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScaleConditionDataChange);
    connect(DataSourceScaleUDPClient, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScaleUDPClientDataChange);
    connect(DataSourceScaleRemoteDisplayPort, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceScaleRemoteDisplayPortDataChange);
    connect(DataSourceKilvoraCaption, &kvdb::DataSource::dataChange, this,
            &TDMScale::DataSourceKilvoraCaptionDataChange);

    // The data sets are attached after the change signals are connected, so that a dataChange
    // caused by attaching a set or enabling a source reaches its slot.
    TDMScaleSettings *store = GetScaleSettings();
    DataSourceScaleGeneral->setDataSet(store->QueryScaleGeneral);
    DataSourceScalePort->setDataSet(store->QueryScalePort);
    DataSourceKilvora->setDataSet(store->QueryKilvora);
    DataSourceScaleDataPacket->setDataSet(store->QueryScaleDataPacket);
    DataSourceScaleCondition->setDataSet(store->QueryScaleCondition);
    DataSourceScaleServer->setDataSet(store->QueryScaleServer);
    DataSourceKilvoraAnimation->setDataSet(store->QueryKilvoraAnimation);
    DataSourceScaleUDPClient->setDataSet(store->QueryScaleUDPClient);
    DataSourceScaleRemoteDisplayPort->setDataSet(store->QueryScaleRemoteDisplayPort);
    DataSourceKilvoraCaption->setDataSet(store->QueryKilvoraCaption);
    DataSourceKilvoraLayout->setDataSet(store->QueryKilvoraLayout);

    DataSourceKilvoraCaption->setEnabled(true);
    DataSourceKilvoraLayout->setEnabled(true);

    CreateOutputs();

    // Serial devices that come or go refresh the store's port list.
    connect(kv::SerialDeviceWatcher::instance(), &kv::SerialDeviceWatcher::devicesChanged, this,
            &TDMScale::onDevicesChanged);
}

TDMScale::~TDMScale()
{
    // No alert for a connection the engine closes on its way out: its window
    // would go with the engine at once.
    m_destroying = true;
    // Nothing may throw out of a destructor; PortDisconnect ignores its own errors.
    try {
        // A direct call, not PortDisconnect->trigger(): the action's handler would answer an
        // exception with an error prompt, while here it goes to the log.
        PortDisconnectExecute();
    } catch (const std::exception &e) {
        qWarning("Scale engine: disconnecting on destruction failed: %s", e.what());
    }
    m_packetQueue.clear();
    PendingManualWeight.reset();
    // Done after the disconnect, so that messages queued during it are dropped as well.
    EngineMessages::forThread().forget(this);
    // Stop hearing the store before the data sources go.
    const QList<kvdb::DataSource *> sources = findChildren<kvdb::DataSource *>(Qt::FindDirectChildrenOnly);
    // The sources are child objects, deleted by the QObject destructor when this class's own
    // members are already gone. Cutting the connections here keeps a late dataChange from running
    // a slot that uses those members.
    for (kvdb::DataSource *source : sources)
        source->disconnect(this);
}

// Builds an action owned by the engine and routes its triggered signal to a member function. The
// index is stored as the "ImageIndex" property even when it is -1, which leaves the action without
// an icon. Code in this class also calls trigger() itself, so the error handling below applies to
// those calls too, and an action that is disabled does nothing.
QAction *TDMScale::makeAction(const char *name, const QString &caption, const QString &hint, int imageIndex,
                              void (TDMScale::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    action->setProperty("ImageIndex", imageIndex);
    if (imageIndex >= 0)
        action->setIcon(mainMenuIcon(imageIndex));
    // What the handler cannot do is said here, as the application says an
    // error: nothing passes through the action's signal.
    connect(action, &QAction::triggered, this, [this, handler] {
        try {
            (this->*handler)();
        } catch (const kv::EAbort &) {
            // The person was already asked.
        } catch (const std::exception &e) {
            kv::PromptRequest request;
            request.kind = kv::PromptKind::Error;
            request.caption = QGuiApplication::applicationDisplayName();
            request.text = QString::fromUtf8(e.what());
            kv::prompt(request);
        }
    });
    return action;
}

kvdb::DataSource *TDMScale::makeDataSource(const char *name, bool enabled)
{
    auto *source = new kvdb::DataSource(this);
    source->setObjectName(QString::fromLatin1(name));
    source->setEnabled(enabled);
    return source;
}

void TDMScale::EnableDataSources()
{
    // Five of these were left off by the constructor: Kilvora, ScalePort, ScaleGeneral,
    // ScaleDataPacket and ScaleCondition. The others are on already unless DisableDataSources()
    // ran before.
    for (kvdb::DataSource *source :
         {DataSourceKilvora, DataSourceScalePort, DataSourceScaleGeneral, DataSourceScaleDataPacket,
          DataSourceScaleCondition, DataSourceScaleServer, DataSourceScaleUDPClient,
          DataSourceScaleRemoteDisplayPort, DataSourceKilvoraAnimation, DataSourceKilvoraCaption,
          DataSourceKilvoraLayout})
        source->setEnabled(true);
}

void TDMScale::DisableDataSources()
{
    for (kvdb::DataSource *source :
         {DataSourceKilvora, DataSourceScalePort, DataSourceScaleGeneral, DataSourceScaleDataPacket,
          DataSourceScaleCondition, DataSourceScaleServer, DataSourceScaleUDPClient,
          DataSourceScaleRemoteDisplayPort, DataSourceKilvoraAnimation, DataSourceKilvoraCaption,
          DataSourceKilvoraLayout})
        source->setEnabled(false);
}

// --- port information

bool TDMScale::IsPortOpen() const
{
    // Under UDP the listener is the input and ScalePort plays no part. Otherwise ScalePort is null
    // until a first connect has created a link, so it is tested before use.
    if (DeviceLayer == kv::PortSettings::Udp)
        return UDPServer1->isOpen();
    return ScalePort && ScalePort->isOpen();
}

quint16 TDMScale::GetComNumber() const
{
    return quint16(m_scaleComNumber);
}

QString TDMScale::GetWsAddress() const
{
    return m_scalePortSettings.address;
}

QString TDMScale::GetWsPort() const
{
    return m_scalePortSettings.port;
}

void TDMScale::SetWsAddress(const QString &address)
{
    m_scalePortSettings.address = address;
}

void TDMScale::SetWsPort(const QString &port)
{
    m_scalePortSettings.port = port;
}

bool TDMScale::scalePortIsTcp() const
{
    return m_scalePortSettings.deviceLayer == kv::PortSettings::Tcp;
}

// --- configuration by data change

void TDMScale::DataSourceScalePortDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    if (!actsOn(Sender))
        return;
    // No Field means the whole record changed. While the row is being edited only single-field
    // calls are acted on, since a whole-record call would close an open input just below.
    if (!Field && isEditing(Sender))
        return;
    kvdb::Dataset &row = *Sender->DataSet();

    // A new port name or another record makes the open input the wrong one, so it is closed. The
    // link is tested by its state and not by isOpen(), so that a connection still being made is
    // closed too. Other single fields, such as the baud rate, leave the input open and count from
    // the next connect.
    if (!Field || Field->FieldName() == col::PortName) {
        const bool inputOpen = DeviceLayer == kv::PortSettings::Udp
                                   ? UDPServer1->isOpen()
                                   : (ScalePort && ScalePort->state() != kv::PortLink::State::Closed);
        if (inputOpen)
            PortDisconnect->trigger();
    }

    if (Field) {
        const QString &name = Field->FieldName();
        if (name == col::DeviceLayer) {
            // The link is chosen at the next open, so a new layer waits for it.
            DeviceLayer = Field->AsInteger();
            m_scalePortSettings.deviceLayer = DeviceLayer;
            const bool udp = DeviceLayer == kv::PortSettings::Udp;
            row.FieldByName(col::PortName).SetAsString(QStringLiteral("Not connected"));
            if (kvdb::Field *f = row.FindField(col::IpAddress))
                f->SetAsString(udp ? QStringLiteral("0.0.0.0") : QString());
            if (kvdb::Field *f = row.FindField(col::TcpPort))
                f->SetAsString(udp ? QStringLiteral("7777") : QString());
            if (kvdb::Field *f = row.FindField(col::Mode))
                f->SetAsInteger(0);
        } else if (name == col::PortName) {
            const QString portName = Field->AsString();
            // Number 0 stands for no serial port: a serial connect then opens nothing, and the
            // timeout handler blanks the weight once instead of repeatedly.
            m_scaleComNumber = comNumberFromPortName(portName);
            m_scalePortSettings.serial.portName = SerialPortDeviceFromName(portName);
        } else if (name == col::IpAddress) {
            SetWsAddress(Field->AsString());
        } else if (name == col::TcpPort) {
            SetWsPort(Field->AsString());
        } else if (name == col::Mode) {
            m_scalePortSettings.mode = Field->AsInteger();
        } else if (name == col::BaudRate) {
            m_scalePortSettings.serial.baudRate = Field->AsInteger();
        } else if (name == col::Parity) {
            m_scalePortSettings.serial.parity = Field->AsInteger();
        } else if (name == col::DataBits) {
            m_scalePortSettings.serial.dataBits = Field->AsInteger();
        } else if (name == col::StopBits) {
            m_scalePortSettings.serial.stopBits = Field->AsInteger();
        } else if (name == col::TimeOut) {
            // Unlike the link settings around it, the timeout is given to its timer at once and
            // does not wait for the next connect.
            TimerDataPacketTimeout->setInterval(Field->AsInteger());
        } else if (name == col::DelayAfterPortClose) {
            m_scalePortTag = Field->AsInteger();
        }
        return;
    }

    // The whole record, in the designed order; it never writes back.
    if (kvdb::Field *f = row.FindField(col::DeviceLayer)) {
        // The layer is held twice and both copies are set together: IsPortOpen() and sendCommand()
        // read DeviceLayer, while makePortLink() gets the one in the settings. A change to one
        // alone would open one kind of input and ask about another.
        DeviceLayer = f->AsInteger();
        m_scalePortSettings.deviceLayer = DeviceLayer;
    }
    const QString portName = row.FieldByName(col::PortName).AsString();
    m_scaleComNumber = comNumberFromPortName(portName);
    m_scalePortSettings.serial.portName = SerialPortDeviceFromName(portName);
    if (kvdb::Field *f = row.FindField(col::IpAddress))
        SetWsAddress(f->AsString());
    if (kvdb::Field *f = row.FindField(col::TcpPort))
        SetWsPort(f->AsString());
    if (kvdb::Field *f = row.FindField(col::Mode))
        m_scalePortSettings.mode = f->AsInteger();
    m_scalePortSettings.serial.baudRate = row.FieldByName(col::BaudRate).AsInteger();
    m_scalePortSettings.serial.parity = row.FieldByName(col::Parity).AsInteger();
    m_scalePortSettings.serial.dataBits = row.FieldByName(col::DataBits).AsInteger();
    m_scalePortSettings.serial.stopBits = row.FieldByName(col::StopBits).AsInteger();
    TimerDataPacketTimeout->setInterval(row.FieldByName(col::TimeOut).AsInteger());
    m_scalePortTag = row.FieldByName(col::DelayAfterPortClose).AsInteger();
}

void TDMScale::DataSourceScaleGeneralDataChange(kvdb::DataSource *, kvdb::Field *)
{
}

void TDMScale::DataSourceScaleDataPacketDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    if (!actsOn(Sender))
        return;
    const kvdb::Dataset &row = *Sender->DataSet();
    if (Field) {
        const QString &name = Field->FieldName();
        if (name == col::StartString)
            StartString = CtrlStrToStr(Field->AsString());
        else if (name == col::EndString)
            EndString = CtrlStrToStr(Field->AsString());
        else if (name == col::Length)
            PacketLength = Field->AsInteger();
        else if (name == col::StartCondition)
            StartCondition = Field->AsInteger();
        else if (name == col::EndCondition)
            EndCondition = Field->AsInteger();
    } else {
        // All converted first: a bad value keeps the previous markers and matcher.
        const QString start = CtrlStrToStr(row.FieldByName(col::StartString).AsString());
        const QString end = CtrlStrToStr(row.FieldByName(col::EndString).AsString());
        const qint32 length = row.FieldByName(col::Length).AsInteger();
        const qint32 startCondition = row.FieldByName(col::StartCondition).AsInteger();
        const qint32 endCondition = row.FieldByName(col::EndCondition).AsInteger();
        StartString = start;
        EndString = end;
        PacketLength = length;
        StartCondition = startCondition;
        EndCondition = endCondition;
    }
    // Only length and end string go to the matcher. The start string and the two conditions are
    // kept for ParseWeightString(), which applies them to a finished packet.
    configureMatcher();
}

void TDMScale::configureMatcher()
{
    // The matcher is off while its framing changes. A length other than 0 wins over the end
    // string: with length 16 it gets size 16 and no end string, with length 0 and an end string of
    // CR LF it gets size 0 and those two bytes.
    ApdDataPacket1->setEnabled(false);
    if (PacketLength != 0) {
        ApdDataPacket1->setPacketSize(PacketLength);
        ApdDataPacket1->setEndString({});
    } else {
        ApdDataPacket1->setPacketSize(0);
        ApdDataPacket1->setEndString(kv::textToBytes(EndString));
    }
    ApdDataPacket1->setEnabled(true);
}

void TDMScale::DataSourceScaleConditionDataChange(kvdb::DataSource *Sender, kvdb::Field *Field)
{
    // Acts only on a whole-record change in browse state, so texts still being edited do not reach
    // the running scale.
    if (Field || !Sender || !Sender->DataSet() || Sender->DataSet()->State() != kvdb::DataSetState::Browse)
        return;
    applyConditionTexts();
}

void TDMScale::applyConditionTexts()
{
    const TDMScaleSettings *store = GetScaleSettings();
    ConditionGross = store->ConditionGross;
    ConditionMotion = store->ConditionMotion;
    ConditionNegative = store->ConditionNegative;
    CommandZero = store->CommandZero;
    CommandGrossNet = store->CommandGrossNet;
    CommandTare = store->CommandTare;
    CommandUnits = store->CommandUnits;
    CommandRead = store->CommandRead;
    ScaleZero->setEnabled(!CommandZero.isEmpty());
    ScaleGrossNet->setEnabled(!CommandGrossNet.isEmpty());
    ScaleTare->setEnabled(!CommandTare.isEmpty());
    ScaleUnits->setEnabled(!CommandUnits.isEmpty());
    // This enabled state also decides how the engine works: with a read command the scale is
    // polled, without one it is expected to send by itself. startTimersOfOpenPort(),
    // ParseWeightString() and the timeout handler all choose by it.
    ScaleRead->setEnabled(!CommandRead.isEmpty());
}

// --- connect and disconnect

void TDMScale::AssignScale(const QString &name)
{
    // An empty name only clears the name; it neither selects a scale nor closes an open port.
    ScaleName = name;
    if (name.isEmpty())
        return;
    GetScaleSettings()->SelectScale(name);
    // Called directly, so that the connect below finds the new scale's commands even while the
    // condition data source is disabled.
    applyConditionTexts();
    PortConnect->trigger();
}

void TDMScale::PortConnectExecute()
{
    TDMScaleSettings *store = GetScaleSettings();
    // Named first, so that the alerts of opening carry the scale's name.
    ScaleName = store->GetScaleName();

    // Used as a plain function here: it blanks the values and the gauge of an earlier connection
    // and posts WM_SCALE_NODATA before the new input can bring anything.
    TimerDataPacketTimeoutTimer(TimerDataPacketTimeout);
    RemoteDisplayPortConnect->trigger();

    if (store->GetDeviceLayer() == kv::PortSettings::Udp) {
        UDPServer1->setAddress(GetWsAddress());
        UDPServer1->setPort(GetWsPort());
        // The old connection is dropped first because a connect may follow another without a
        // disconnect between them; two connections would queue each datagram twice.
        QObject::disconnect(m_udpRead);
        m_udpRead = connect(UDPServer1, &kv::PortLink::dataReceived, this, &TDMScale::UDPServer1UDPRead);
        if (!UDPServer1->open()) {
            QObject::disconnect(m_udpRead);
            showPortError(UDPServer1->errorString());
        }
        // For serial and TCP links the status is published from onScalePortOpened() and
        // onScalePortClosed().
        PublishStatusValues();
    } else {
        PortConnectApdComPort->trigger();
    }

    // Reached whether or not the input opened, and a TCP link may still be connecting at this
    // point. The outputs therefore cannot take an open port for granted.
    NameDdeTopic();
    StartOutputs();
}

void TDMScale::PortConnectApdComPortExecute()
{
    kv::CursorGuard hourglass;
    const int layer = m_scalePortSettings.deviceLayer;
    // TCP is tried without further checks. A serial port needs a number other than 0 and a device
    // that is present; otherwise the method ends here without an alert.
    const bool wanted =
        layer == kv::PortSettings::Tcp || (layer == kv::PortSettings::Serial && m_scaleComNumber != 0 &&
                                           IsSerialPortAvailable(m_scaleComNumber, m_scalePortSettings.serial.portName));
    if (!wanted)
        return;

    // An earlier link is cut off from the engine before it is closed, so its closed signal raises
    // no "is closed" alert during a reconnect. deleteLater() keeps the object alive until control
    // returns to the event loop, in case one of its own signals is still on the call stack.
    if (ScalePort) {
        ScalePort->disconnect(this);
        ScalePort->close();
        ScalePort->deleteLater();
        ScalePort = nullptr;
    }
    QString error;
    std::unique_ptr<kv::PortLink> link = kv::makePortLink(m_scalePortSettings, &error);
    if (!link) {
        showPortError(error);
        return;
    }
    // Ownership passes from the unique_ptr to the engine as QObject parent.
    ScalePort = link.release();
    ScalePort->setParent(this);
    ScalePort->setObjectName(QStringLiteral("ApdComPort1"));
    // Connected before open(), because a link may open or fail within that call. Bytes go straight
    // to the matcher, whose signals bring finished packets back to the engine.
    connect(ScalePort, &kv::PortLink::dataReceived, ApdDataPacket1, &kv::PacketMatcher::feed);
    connect(ScalePort, &kv::PortLink::opened, this, &TDMScale::onScalePortOpened);
    connect(ScalePort, &kv::PortLink::closed, this, &TDMScale::onScalePortClosed);
    connect(ScalePort, &kv::PortLink::errorOccurred, this,
            [this](kv::PortLink::Error, const QString &message) { onScalePortError(message); });

    // Set while this attempt is undecided. onScalePortError() announces an error only while it is
    // set, and onScalePortOpened() starts the timers only if it was, so each way out of the
    // attempt has to clear it.
    m_scalePortOpening = true;
    const bool started = ScalePort->open();
    if (!started) {
        m_scalePortOpening = false;
        return;
    }
    if (ScalePort->isOpen()) {
        m_scalePortOpening = false;
        startTimersOfOpenPort();
    }
    // A connection still on its way starts the timers when it opens.
}

void TDMScale::startTimersOfOpenPort()
{
    // A polled scale starts with the pause before its first read command, and sending that command
    // starts the timeout. A scale that sends by itself is watched by the timeout from the
    // beginning.
    if (ScaleRead->isEnabled())
        TimerSendStringCmdRead->setEnabled(true);
    else
        TimerDataPacketTimeout->setEnabled(true);
}

void TDMScale::onScalePortOpened()
{
    // Remembered and cleared before anything else is done. An opened signal outside a connect
    // attempt still shows the alert and publishes the status, but leaves the timers alone.
    const bool wasOpening = m_scalePortOpening;
    m_scalePortOpening = false;
    if (scalePortIsTcp())
        ApdComPort1WsConnect();
    if (wasOpening)
        startTimersOfOpenPort();
    PublishStatusValues();
}

void TDMScale::onScalePortClosed()
{
    if (scalePortIsTcp() && !m_destroying)
        ApdComPort1WsDisconnect();
    PublishStatusValues();
}

void TDMScale::onScalePortError(const QString &message)
{
    // Only a failed opening is announced; a connection lost later says "is closed".
    if (!m_scalePortOpening)
        return;
    m_scalePortOpening = false;
    showPortError(message);
}

void TDMScale::showPortError(const QString &message)
{
    dxAlertWindowManager1->show(ScaleName, message, ImageAlertError);
}

void TDMScale::ApdComPort1WsConnect()
{
    dxAlertWindowManager1->show(ScaleName,
                                GetWsAddress() + QLatin1Char(':') + GetWsPort() + QStringLiteral(" is open"),
                                ImageAlertPort);
}

void TDMScale::ApdComPort1WsDisconnect()
{
    dxAlertWindowManager1->show(
        ScaleName, GetWsAddress() + QLatin1Char(':') + GetWsPort() + QStringLiteral(" is closed"),
        ImageAlertPort);
}

void TDMScale::PortDisconnectExecute()
{
    // The timers stop first, so that neither a read command nor a blanking falls into the closing
    // below.
    TimerSendStringCmdRead->setEnabled(false);
    TimerDataPacketTimeout->setEnabled(false);

    // A failure to close the input is logged and goes no further, so the outputs are still stopped
    // and the values still reset.
    try {
        // Asks the listener itself and not DeviceLayer, which a change of settings may have
        // altered since the input was opened.
        if (UDPServer1->isOpen()) {
            QObject::disconnect(m_udpRead);
            UDPServer1->close();
        } else {
            PortDisconnectApdComPort->trigger();
        }
    } catch (const std::exception &e) {
        qWarning("Scale engine: closing the scale input failed: %s", e.what());
    }
    RemoteDisplayPortDisconnect->trigger();
    StopOutputs();

    // Packets still waiting belong to the connection just closed. Their WM_SCALE_PACKET may
    // already be on its way, so m_packetMessagePending is left as it is; with no manual weight
    // pending, ProcessReceivedPacket() then finds nothing in hand and returns.
    m_packetQueue.clear();
    RawPacket.clear();
    // A disconnected scale shows IdleText, whereas a connected one that has timed out shows an
    // empty text.
    DisplayText = IdleText;
    StatusFlags = 0;
    PublishStatusValues();
    ShowIdleTextOnGauge();
    // Cleared last, because an alert raised while the port closes still carries the name.
    ScaleName.clear();
}

void TDMScale::PortDisconnectApdComPortExecute()
{
    // Cleared before closing, so that an error signalled while a connection attempt is broken off
    // is not announced as a failed opening. The closed link object stays until the next connect
    // replaces it.
    m_scalePortOpening = false;
    if (ScalePort)
        ScalePort->close();
    // The remote display port closes with RemoteDisplayPortDisconnect.
}

void TDMScale::cxEditRepositoryScaleLookupComboBoxScaleNamePropertiesChange()
{
    // Posted and not run here, so the port is opened after the control has finished handling its
    // own change.
    post(WM_SCALE_CONNECT);
}

void TDMScale::onDevicesChanged()
{
    try {
        GetScaleSettings()->RefreshPortNames();
    } catch (const std::exception &e) {
        qWarning("Scale engine: refreshing the port list failed: %s", e.what());
    }
}

// --- messages

void TDMScale::post(QEvent::Type type)
{
    EngineMessages::forThread().post(this, type);
}

bool TDMScale::event(QEvent *e)
{
    // Takes only the engine's own messages. Others go on to QObject, which needs them for work
    // such as deferred deletion.
    switch (int(e->type())) {
    case WM_SCALE_NODATA:
    case WM_SCALE_PACKET:
    case WM_SCALE_CONNECT:
    case WM_SCALE_DISCONNECT:
    case WM_SCALE_LOOKANDFEEL:
    case WM_QUIT:
        DMScaleWndProc(e);
        return true;
    default:
        return QObject::event(e);
    }
}

void TDMScale::DMScaleWndProc(QEvent *e)
{
    switch (int(e->type())) {
    case WM_SCALE_NODATA:
        Q_EMIT scaleNoData();
        break;
    case WM_SCALE_PACKET: {
        // One message works off every packet queued by then, oldest first,
        // each as its own message would; the gauge repaints once a frame.
        m_packetMessagePending = false;
        // The pending flag is already clear, so a packet that arrives during the loop posts a new
        // message. If this loop takes that packet as well, the later message simply meets an empty
        // queue. The pointer is checked after each step because a slot or handler may delete the
        // engine.
        QPointer<TDMScale> alive(this);
        // With three packets queued, one message leads to three rounds of processing and, unless
        // the weight is locked, three scalePacket signals. The body runs once even when the queue
        // is empty.
        do {
            ProcessReceivedPacket();
            if (!alive)
                return;
            // A locked weight holds back this signal; the packet has by then been processed like
            // the others.
            if (!WeightLocked)
                Q_EMIT scalePacket();
            if (!alive)
                return;
        } while (!m_packetQueue.empty());
        break;
    }
    case WM_SCALE_CONNECT:
        PortConnect->trigger();
        Q_EMIT scaleConnect();
        break;
    case WM_SCALE_DISCONNECT:
    case WM_QUIT:
        PortDisconnect->trigger();
        break;
    case WM_SCALE_LOOKANDFEEL:
        // The root look-and-feel is the application style; nothing to refresh here.
        break;
    default:
        break;
    }
}

// --- packets

void TDMScale::enqueuePacket(const QString &packet)
{
    // A full queue gives up its oldest packet, so the latest weight gets through. The warning
    // appears for drop 1, then for drops 1000, 2000 and so on, which keeps a lasting overload from
    // flooding the log.
    if (m_packetQueue.size() >= MaxQueuedPackets) {
        m_packetQueue.pop_front();
        if (++m_droppedPackets == 1 || m_droppedPackets % 1000 == 0)
            qWarning("Scale engine %s: %lld packets dropped, the queue was full", qPrintable(ScaleName),
                     m_droppedPackets);
    }
    m_packetQueue.push_back(packet);
    // One message for the packets that come before it is handled, not one
    // each: a burst costs one turn of the event loop.
    if (!m_packetMessagePending) {
        m_packetMessagePending = true;
        post(WM_SCALE_PACKET);
    }
}

void TDMScale::ApdDataPacket1StringPacket(const QByteArray &packet)
{
    if (QCoreApplication::closingDown() || packet.isEmpty())
        return;
    enqueuePacket(kv::bytesToText(packet));
}

void TDMScale::ApdDataPacket1Timeout(const QByteArray &collected)
{
    // What was collected before the timeout is queued and parsed like a complete packet. The
    // matcher is then switched on again for the next one.
    enqueuePacket(kv::bytesToText(collected));
    ApdDataPacket1->setEnabled(true);
}

void TDMScale::UDPServer1UDPRead(const QByteArray &datagram)
{
    // A datagram counts as one packet and bypasses the matcher, so the packet length has no effect
    // on UDP input.
    enqueuePacket(kv::bytesToText(datagram));
}

void TDMScale::ProcessReceivedPacket()
{
    // Oldest first; the packet leaves the queue whatever its handling does.
    m_packetInHand.reset();
    if (!m_packetQueue.empty()) {
        m_packetInHand = std::move(m_packetQueue.front());
        m_packetQueue.pop_front();
    }

    // A pending manual weight takes the place of the received one. Packets are still taken from
    // the queue and logged, but not parsed: they reach no outputs through ParseWeightString() and
    // restart no timer.
    if (PendingManualWeight) {
        RawPacket = PendingManualWeight->Weight;
        DisplayText = PendingManualWeight->Weight;
        StatusFlags = 0;
        PublishStatusValues();
    } else if (!m_packetInHand) {
        return;
    } else {
        ParseWeightString(*m_packetInHand);
    }

    if (GaugeScaleIsDigital())
        ShowOnDigitalGauge();
    else
        ShowOnQuantitativeGauge();

    // A manual weight shown without a packet in hand adds nothing to the log.
    if (m_packetInHand) {
        LogReceivedPacket();
        m_packetInHand.reset();
    }
}

bool TDMScale::ParseWeightString(const QString &rawPacket)
{
    // The raw text goes out before parsing, so the outputs also get packets in which no weight is
    // found.
    SendRawPacketToOutputs(rawPacket);
    RawPacket = rawPacket;

    // The framing is kept between packets: building it anew costs allocations every packet.
    const auto follow = [](QString &kept, const QString &current) {
        if (kept != current)
            kept = current;
    };
    follow(m_framing.StartString, StartString);
    follow(m_framing.EndString, EndString);
    m_framing.StartCondition = StartCondition;
    m_framing.EndCondition = EndCondition;
    follow(m_framing.ConditionGross, ConditionGross);
    follow(m_framing.ConditionMotion, ConditionMotion);
    follow(m_framing.ConditionNegative, ConditionNegative);
    const bool found = ParseWeightPacketInto(rawPacket, m_framing, DisplayText, StatusFlags);
    // Only a packet with a weight moves the timers on. For a polled scale it schedules the next
    // read command, and sending that restarts the timeout; otherwise the timeout starts over here.
    // Packets without a weight leave a running timeout to expire, so a stream of them ends in a
    // blanked display.
    if (found) {
        if (ScaleRead->isEnabled())
            TimerSendStringCmdRead->setEnabled(true); // a running poll keeps its schedule
        else
            TimerDataPacketTimeout->restart();
        SendDisplayTextToOutputs();
    }
    // Once per packet, so a page never pairs a new raw packet with the previous weight.
    PublishStatusValues();
    return found;
}

void TDMScale::LogReceivedPacket()
{
    QWidget *control = LogControl.data();
    if (!control)
        return;
    if (auto *list = qobject_cast<QListWidget *>(control)) {
        // An empty list has no row to measure, so the height of the font stands in. The check
        // comes before the new item is added, so the packet that causes a clearing becomes the
        // first line of the fresh log.
        const int itemHeight = list->count() > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height();
        if (DataLogNeedsClear(list->height(), itemHeight, list->count()))
            list->clear();
        if (m_packetInHand)
            list->addItem(DataLogItemText(*m_packetInHand, ShowControlCharacters));
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        QTextDocument *doc = memo->document();
        // Qt counts the empty block after a final line end. A text of two lines that both end with
        // one has three blocks and is counted as 2; an empty memo has one block and is counted as
        // 0.
        int lines = doc->blockCount();
        if (lines > 0 && doc->lastBlock().text().isEmpty())
            --lines; // a text that ends with a line end has no further line
        // The line height is read from the memo's "Tag" property, which gives 0 when it was never
        // set.
        if (DataLogNeedsClear(memo->height(), memo->property("Tag").toInt(), lines))
            memo->clear();
        if (m_packetInHand) {
            // A separate cursor appends the text, so a selection made in the memo is not
            // overwritten.
            QTextCursor cursor(doc);
            cursor.movePosition(QTextCursor::End);
            // CR LF is one line end in the memo, as a packet's own line end.
            QString text = DataLogMemoText(*m_packetInHand, ShowControlCharacters);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            cursor.insertText(text);
        }
    }
}

// --- commands

void TDMScale::sendCommand(const QString &command, bool isRead)
{
    // Commands go out only over an open serial or TCP link. In the other cases the call does
    // nothing, and the timeout is not restarted either, so the actions may be triggered in any
    // state.
    if (DeviceLayer == kv::PortSettings::Udp || !ScalePort || !ScalePort->isOpen())
        return;
    if (!command.isEmpty())
        ScalePort->write(kv::textToBytes(command));
    if (isRead)
        TimerDataPacketTimeout->restart(); // the indicator gets a full interval to answer
}

void TDMScale::ScaleReadExecute()
{
    sendCommand(CommandRead, true);
}
void TDMScale::ScaleZeroExecute()
{
    sendCommand(CommandZero, false);
}
void TDMScale::ScaleGrossNetExecute()
{
    sendCommand(CommandGrossNet, false);
}
void TDMScale::ScaleTareExecute()
{
    sendCommand(CommandTare, false);
}
void TDMScale::ScaleUnitsExecute()
{
    sendCommand(CommandUnits, false);
}

void TDMScale::ScaleNewExecute()
{
    GetScaleSettings()->AddScale();
}
void TDMScale::ScaleSaveExecute()
{
    GetScaleSettings()->PostAll();
}
void TDMScale::ScaleDeleteExecute()
{
    GetScaleSettings()->DeleteScale();
}
void TDMScale::ScaleUndoExecute()
{
    GetScaleSettings()->CancelAll();
}

// --- timers

void TDMScale::TimerSendStringCmdReadTimer(kv::Timer *Sender)
{
    // Works as a single shot: after sending, the timer stays off until a weight is parsed or the
    // timeout expires, so read commands do not pile up at an indicator that is slow to answer.
    // Without a read command the action is disabled and trigger() sends nothing.
    ScaleRead->trigger();
    Sender->setEnabled(false);
}

void TDMScale::TimerDataPacketTimeoutTimer(kv::Timer *Sender)
{
    // Blanks the weight. It runs when the timer expires, but also at each connect and when a
    // manual weight is cancelled or cleared, so it must not assume that an interval has really
    // passed.
    RawPacket.clear();
    DisplayText.clear();
    StatusFlags = 0;
    PublishStatusValues();
    ShowNoWeightOnGauge();
    // A polled scale is asked again after each timeout, so its weight returns by itself once the
    // indicator answers.
    if (ScaleRead->isEnabled())
        TimerSendStringCmdRead->setEnabled(true);
    // Only a serial scale with a port keeps blanking; TCP and UDP scales once.
    if (m_scalePortSettings.deviceLayer != kv::PortSettings::Serial || m_scaleComNumber == 0)
        Sender->setEnabled(false);
    // Posted, so that scaleNoData is emitted after the caller has finished, for example after
    // PortConnectExecute() has started its input.
    post(WM_SCALE_NODATA);
}

// --- lock and manual weight

void TDMScale::ScaleLockWeightExecute()
{
    // The action is checkable and has toggled before this handler runs, so isChecked() already
    // gives the new state.
    const bool locked = ScaleLockWeight->isChecked();
    const int image = locked ? MainMenuImage::WeightLocked : MainMenuImage::LockWeight;
    ScaleLockWeight->setProperty("ImageIndex", image);
    ScaleLockWeight->setIcon(mainMenuIcon(image));
    const QString hint = locked ? QStringLiteral("Unlock Weight") : QStringLiteral("Lock Weight");
    ScaleLockWeight->setToolTip(hint);
    ScaleLockWeight->setStatusTip(hint);
    WeightLocked = locked;
}

void TDMScale::ScaleManualWeightEnterExecute()
{
    // From here on an entry exists while the dialog is open, so packets handled by the dialog's
    // event loop take the manual path in ProcessReceivedPacket() and show this entry's weight,
    // empty at first. An entry accepted earlier is offered again for editing.
    if (!PendingManualWeight)
        PendingManualWeight = std::make_unique<ManualWeightEntry>(ManualWeightEntry{QString(), true});
    // The dialog edits a copy: its own event loop may outlive this engine.
    ManualWeightEntry entry = *PendingManualWeight;
    QPointer<TDMScale> self(this);
    int result;
    {
        auto dialog = std::make_unique<TManualWeight>(nullptr, &entry);
        result = dialog->exec();
    }
    if (!self)
        return;
    if (result == QDialog::Accepted) {
        // The entry may have been removed while the dialog was open, for instance by
        // ScaleManualWeightClearExecute(), and is then created anew.
        if (!PendingManualWeight)
            PendingManualWeight = std::make_unique<ManualWeightEntry>();
        *PendingManualWeight = entry;
        // The timeout would otherwise blank the manual weight. The direct call below shows the
        // weight at once, without waiting for a packet; if one is queued, it is taken and logged
        // along the way.
        TimerDataPacketTimeout->setEnabled(false);
        ProcessReceivedPacket();
    } else {
        // Cancelling drops an entry accepted earlier too, and the scale goes back to showing
        // received weights.
        PendingManualWeight.reset();
        TimerDataPacketTimeoutTimer(TimerDataPacketTimeout);
        // Enabled after the handler call, because the handler switches the timer off for TCP, UDP
        // and a serial scale without a port.
        TimerDataPacketTimeout->setEnabled(true);
    }
}

void TDMScale::ScaleManualWeightClearExecute()
{
    // The same steps in the same order as for a cancelled entry: without the entry, the next
    // packet is parsed again, and the display stays blank until then.
    PendingManualWeight.reset();
    TimerDataPacketTimeoutTimer(TimerDataPacketTimeout);
    TimerDataPacketTimeout->setEnabled(true);
}

// --- data log

void TDMScale::LogControlClearExecute()
{
    if (auto *list = qobject_cast<QListWidget *>(LogControl.data()))
        list->clear();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(LogControl.data()))
        memo->clear();
}

void TDMScale::LogControlCopyToClipboardExecute()
{
    QString text;
    if (auto *list = qobject_cast<QListWidget *>(LogControl.data())) {
        for (int i = 0; i < list->count(); ++i)
            text += list->item(i)->text() + QLatin1Char('\n');
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(LogControl.data())) {
        const QTextDocument *doc = memo->document();
        // An empty last block is only the end of the line before it. Blocks "a", "b" and an empty
        // one are copied as two lines, each with its line end, and no blank line is added.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (!block.next().isValid() && block.text().isEmpty())
                break;
            text += block.text() + QLatin1Char('\n');
        }
    } else {
        // Without a list or memo the clipboard keeps its content, whereas an empty log replaces it
        // with an empty text.
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}
