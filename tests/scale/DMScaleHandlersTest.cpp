// The engine's settings handlers against a real store on a temporary database.
#include "DMScaleTestSupport.h"

#include "platform/base/KvException.h"
#include "platform/base/KvTimer.h"
#include "platform/ports/PacketMatcher.h"

#include <QAction>

namespace {

// One edit of the port row: the field, the value written and a reader that fetches the result from
// the engine. Both sides are compared as text, so an int and a string variant can meet.
struct PortFieldCase
{
    const char *field;
    QVariant value;
    std::function<QVariant(const TDMScale &)> read;
    QVariant expected;
};

class PortHandlerTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The scale is selected before a test body runs, because the tests write the store's rows
        // directly and those rows belong to the selected scale.
        EngineTest::SetUp();
        store().SelectScale(QStringLiteral("Scale1"));
    }
};

} // namespace

TEST_F(PortHandlerTest, singleFieldChangesReachTheEngineByName)
{
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    // The cases share one engine and one row and run in this order. "COM3" appears twice to check
    // both results of one name: number 3, and /dev/ttyS2, since COM ports count from 1 and ttyS
    // devices from 0. "Not connected" gives number 0.
    const std::vector<PortFieldCase> cases = {
        {"time_out", 1234, [](const TDMScale &e) { return e.TimerDataPacketTimeout->interval(); }, 1234},
        {"baud_rate", 19200, [](const TDMScale &e) { return e.ScalePortSettings().serial.baudRate; }, 19200},
        {"parity", 2, [](const TDMScale &e) { return e.ScalePortSettings().serial.parity; }, 2},
        {"data_bits", 7, [](const TDMScale &e) { return e.ScalePortSettings().serial.dataBits; }, 7},
        {"stop_bits", 2, [](const TDMScale &e) { return e.ScalePortSettings().serial.stopBits; }, 2},
        {"ip_address", "10.0.0.9", [](const TDMScale &e) { return e.GetWsAddress(); }, "10.0.0.9"},
        {"tcp_port", "telnet", [](const TDMScale &e) { return e.GetWsPort(); }, "telnet"},
        {"mode", 1, [](const TDMScale &e) { return e.ScalePortSettings().mode; }, 1},
        {"delay_after_port_close", 300, [](const TDMScale &e) { return e.ScalePortTag(); }, 300},
        {"port_name", "COM3", [](const TDMScale &e) { return int(e.GetComNumber()); }, 3},
        {"port_name", "COM3", [](const TDMScale &e) { return e.ScalePortSettings().serial.portName; },
         "/dev/ttyS2"},
        {"port_name", "Not connected", [](const TDMScale &e) { return int(e.GetComNumber()); }, 0},
    };
    for (const PortFieldCase &c : cases) {
        SCOPED_TRACE(c.field);
        store().QueryScalePort->Edit();
        store().QueryScalePort->FieldByName(QString::fromLatin1(c.field)).SetValue(c.value);
        // Applied at the field change, before any post.
        EXPECT_EQ(c.read(engine).toString(), c.expected.toString());
        store().QueryScalePort->Post();
    }
}

TEST_F(PortHandlerTest, deviceLayerWritesBackTheDependentFields)
{
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    kvdb::TableQuery *port = store().QueryScalePort;
    port->Edit();
    // A port is set first so that its reset to "Not connected" can be seen. The device layer
    // handler writes into the row while it is still being edited, so the dependent values are
    // there before any Post.
    port->FieldByName("port_name").SetAsString("COM2");
    port->FieldByName("device_layer").SetAsInteger(2);
    EXPECT_EQ(engine.DeviceLayer, 2);
    EXPECT_EQ(port->FieldByName("port_name").AsString(), "Not connected");
    EXPECT_EQ(port->FieldByName("ip_address").AsString(), "0.0.0.0");
    EXPECT_EQ(port->FieldByName("tcp_port").AsString(), "7777");
    EXPECT_EQ(port->FieldByName("mode").AsInteger(), 0);
    // The written-back fields were applied as field changes too.
    EXPECT_EQ(engine.GetComNumber(), 0);
    EXPECT_EQ(engine.GetWsAddress(), "0.0.0.0");
    EXPECT_EQ(engine.GetWsPort(), "7777");

    port->FieldByName("device_layer").SetAsInteger(1);
    EXPECT_EQ(engine.DeviceLayer, 1);
    EXPECT_EQ(port->FieldByName("ip_address").AsString(), "");
    EXPECT_EQ(port->FieldByName("tcp_port").AsString(), "");
    port->Post();
}

TEST_F(PortHandlerTest, nothingIsAppliedWhileTheDataSourcesAreDisabledOrTheRecordIsBeingEdited)
{
    TDMScale &engine = newEngine();
    // The interval of a fresh engine is the baseline: 777 in the row must not replace it until the
    // sources are enabled.
    const int before = engine.TimerDataPacketTimeout->interval();
    writeRow(store().QueryScalePort, {{"time_out", 777}});
    EXPECT_EQ(engine.TimerDataPacketTimeout->interval(), before);

    // Enabling applies the whole record.
    engine.EnableDataSources();
    EXPECT_EQ(engine.TimerDataPacketTimeout->interval(), 777);

    // A whole-record change while the row is edited applies nothing.
    store().QueryScalePort->Edit();
    engine.DataSourceScalePortDataChange(engine.DataSourceScalePort, nullptr);
    store().QueryScalePort->Cancel();

    engine.DisableDataSources();
    writeRow(store().QueryScalePort, {{"time_out", 888}});
    EXPECT_EQ(engine.TimerDataPacketTimeout->interval(), 777);
}

TEST_F(PortHandlerTest, wholeRecordChangeAppliesEverySettingWithoutWritingBack)
{
    writeRow(store().QueryScalePort, {{"device_layer", 1},
                                      {"ip_address", "127.0.0.1"},
                                      {"tcp_port", "4001"},
                                      {"baud_rate", 4800},
                                      {"time_out", 2500}});
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    EXPECT_EQ(engine.DeviceLayer, 1);
    EXPECT_EQ(engine.GetWsAddress(), "127.0.0.1");
    EXPECT_EQ(engine.GetWsPort(), "4001");
    EXPECT_EQ(engine.ScalePortSettings().serial.baudRate, 4800);
    EXPECT_EQ(engine.TimerDataPacketTimeout->interval(), 2500);
    // As a single-field edit, device layer 1 would have emptied this port. A whole-record change
    // applies the layer without touching the row, so 4001 survives and the row is not left in
    // edit.
    EXPECT_EQ(store().QueryScalePort->FieldByName("tcp_port").AsString(), "4001");
    EXPECT_EQ(store().QueryScalePort->State(), kvdb::DataSetState::Browse);
}

TEST_F(PortHandlerTest, dataPacketRowConfiguresMarkersAndMatcher)
{
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    EXPECT_EQ(engine.StartString, QString(QChar(2)));
    EXPECT_EQ(engine.EndString, QString(QChar(10)));
    EXPECT_TRUE(engine.ApdDataPacket1->isEnabled());
    EXPECT_EQ(engine.ApdDataPacket1->endString(), QByteArray("\n"));
    EXPECT_EQ(engine.ApdDataPacket1->packetSize(), 0);

    kvdb::TableQuery *packet = store().QueryScaleDataPacket;
    packet->Edit();
    // A length and an end marker exclude each other in the matcher: 8 gives a fixed size and takes
    // the end string away, and back at 0 the end string rules again.
    packet->FieldByName("length").SetAsInteger(8);
    EXPECT_EQ(engine.PacketLength, 8);
    EXPECT_EQ(engine.ApdDataPacket1->packetSize(), 8);
    EXPECT_TRUE(engine.ApdDataPacket1->endString().isEmpty());
    packet->FieldByName("length").SetAsInteger(0);
    // Caret notation names control characters: ^M is 13 and ^J is 10.
    packet->FieldByName("end_string").SetAsString("^M^J");
    EXPECT_EQ(engine.ApdDataPacket1->endString(), QByteArray("\r\n"));
    packet->FieldByName("start_condition").SetAsInteger(6);
    packet->FieldByName("end_condition").SetAsInteger(12);
    EXPECT_EQ(engine.StartCondition, 6);
    EXPECT_EQ(engine.EndCondition, 12);

    // Malformed caret notation: an error, and the previous markers stay.
    EXPECT_THROW(packet->FieldByName("end_string").SetAsString("'open"), kv::EConvertError);
    // The unclosed quote fails before either copy is replaced, so engine and matcher still hold
    // the same marker.
    EXPECT_EQ(engine.EndString, "\r\n");
    EXPECT_EQ(engine.ApdDataPacket1->endString(), QByteArray("\r\n"));
    packet->Cancel();
}

TEST_F(PortHandlerTest, conditionRowsSetCommandsAndTheirActions)
{
    addCondition("cmdzero", "Z^M^J");
    // The quotes make # a plain character; outside them it starts a character code, as in #200.
    // The command is therefore P, # and a carriage return.
    addCondition("cmdtare", "'P#'^M");
    addCondition("gross", "GS");
    TDMScale &engine = assignedEngine("Scale1");
    EXPECT_EQ(engine.CommandZero, "Z\r\n");
    EXPECT_EQ(engine.CommandTare, "P#\r");
    EXPECT_EQ(engine.ConditionGross, "GS");
    EXPECT_EQ(engine.ConditionNegative, "-"); // every new scale has the negative row
    EXPECT_TRUE(engine.ScaleZero->isEnabled());
    EXPECT_TRUE(engine.ScaleTare->isEnabled());
    // These three have no row, and an action without a command stays disabled.
    EXPECT_FALSE(engine.ScaleRead->isEnabled());
    EXPECT_FALSE(engine.ScaleGrossNet->isEnabled());
    EXPECT_FALSE(engine.ScaleUnits->isEnabled());
}

TEST_F(PortHandlerTest, changingThePortNameOfAConnectedScaleDisconnectsIt)
{
    ScaleSimProcess sim;
    const QString where = sim.start({"--mode", "tcp", "--rate", "20", "--quiet"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    // The simulator reports its port when it starts, so the row can be written no earlier than
    // this.
    writeRow(store().QueryScalePort, tcpPort(ScaleSimProcess::portOf(where)));

    // As the scale settings page: the data sources stay enabled.
    TDMScale &engine = newEngine();
    engine.EnableDataSources();
    engine.AssignScale("Scale1");
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.IsPortOpen(); }));
    EXPECT_EQ(engine.ScaleName, "Scale1");

    // The scale runs on TCP and does not use the serial name, yet a new name still closes the
    // connection. The engine also gives up its scale name and stops both timers, so no reset or
    // poll runs on without a port.
    writeRow(store().QueryScalePort, {{"port_name", "COM1"}});
    EXPECT_FALSE(engine.IsPortOpen());
    EXPECT_TRUE(engine.ScaleName.isEmpty());
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());
    EXPECT_FALSE(engine.TimerSendStringCmdRead->isEnabled());
}
