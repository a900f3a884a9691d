// The engine on real transports: a pseudo-terminal, scale-sim over TCP and UDP.
#include "DMScaleTestSupport.h"

#include "platform/base/KvPrompt.h"
#include "platform/base/KvTimer.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/ports/KvPortLink.h"
#include "platform/ports/KvUdpListener.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scale/ManualWeight.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The start marker of a new scale's packets. A packet without it leaves the weight shown before in
// place.
const QByteArray Stx("\x02");

// Runs the engine against a pseudo-terminal: the test writes and reads at one end, and the engine
// opens the other as its serial port.
class SerialEngineTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(pty.ok());
        // The lister makes the terminal's path the one serial device on offer, and it is set
        // before the scale row that names the path is written.
        devices = std::make_unique<ScopedSerialDeviceLister>([this] { return QStringList{pty.slavePath()}; });
        makeScale("Scale1", {{"device_layer", 0}, {"port_name", pty.slavePath()}, {"time_out", 5000}});
    }

    void TearDown() override
    {
        // The base goes first, so the device list is still replaced while the base takes down what
        // it holds.
        EngineTest::TearDown();
        devices.reset();
    }

    Pty pty;
    std::unique_ptr<ScopedSerialDeviceLister> devices;
};

// The display texts in the order the engine told its listener.
struct PacketTrace
{
    explicit PacketTrace(TDMScale &engine)
    {
        // The text is copied at each signal, so a burst leaves its whole sequence here while the
        // engine itself keeps just the last one. Connect the trace before assigning the scale if
        // the connect's own reset must be counted.
        QObject::connect(&engine, &TDMScale::scalePacket, &engine,
                         [this, &engine] { shown << engine.DisplayText; });
        QObject::connect(&engine, &TDMScale::scaleNoData, &engine, [this] { ++noData; });
    }
    QStringList shown;
    int noData = 0;
};

using kvtest::freeTcpPort;
using kvtest::freeUdpPort;

// Answers the next manual-weight dialog with a text and OK.
void answerManualWeight(const QString &weight, bool manual)
{
    // Must be called before the dialog is opened: the trigger blocks in the modal dialog, and this
    // zero timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, qApp, [weight, manual] {
        auto *dialog = qobject_cast<TManualWeight *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->EditWeight->setText(weight);
        dialog->CheckBoxManual->setChecked(manual);
        dialog->ButtonOk->click();
        // A refused weight leaves the dialog open; cancelling then ends the modal loop, which
        // would otherwise hold the test for good.
        if (dialog->isVisible())
            dialog->ButtonCancel->click();
    });
}

} // namespace

TEST_F(SerialEngineTest, streamedPacketsBecomeDisplayTextAndFlags)
{
    addCondition("gross", "GS");
    addCondition("motion", "M");
    auto *log = new QListWidget;
    log->resize(200, 400);
    std::unique_ptr<QListWidget> logOwner(log);
    TDMScale &engine = assignedEngine("Scale1", log);
    ASSERT_TRUE(engine.IsPortOpen());
    PacketTrace trace(engine);

    struct Case
    {
        QByteArray packet;
        QString text;
        WeightStatusFlags flags;
    };
    // The cases build on each other. The third gets its negative flag from the "-" row that a new
    // scale has, and the fourth, which lacks the marker, must still show the third's text and
    // flags.
    const std::vector<Case> cases = {
        {Stx + "GS  0012.50kg\r\n", "0012.50", WeightStatusGross},
        {Stx + "NT M 12.5kg\r\n", "12.5", WeightStatusMotion},
        {Stx + "GS -3.5kg\r\n", "-3.5", WeightStatusGross | WeightStatusNegative},
        {"GS 99kg\r\n", "-3.5", WeightStatusGross | WeightStatusNegative}, // no start marker: kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packet.toStdString());
        // The wait counts signals and not texts, because the last case repeats -3.5 and a wait for
        // the text would pass before the packet came.
        const int before = int(trace.shown.size());
        ASSERT_TRUE(pty.send(c.packet));
        ASSERT_TRUE(kvtest::waitFor([&] { return trace.shown.size() > before; }));
        EXPECT_EQ(engine.DisplayText, c.text);
        EXPECT_EQ(engine.StatusFlags, c.flags);
        EXPECT_EQ(engine.RawPacket, QString::fromLatin1(c.packet));
    }
    ASSERT_EQ(log->count(), 4);
    EXPECT_EQ(log->item(0)->text(), QString::fromLatin1(cases[0].packet));

    engine.ShowControlCharacters = true;
    ASSERT_TRUE(pty.send(Stx + "12\r\n"));
    ASSERT_TRUE(kvtest::waitFor([&] { return log->count() == 5; }));
    // Character 2 is shown as ^B, printable text in quotes and the line end as ^M^J, the same
    // notation the commands are written in.
    EXPECT_EQ(log->item(4)->text(), "^B'12'^M^J");
}

TEST_F(SerialEngineTest, commandsGoOutAsTheCapturedBytes)
{
    addCondition("cmdzero", "Z^M^J");
    addCondition("cmdtare", "'P#'^M");
    addCondition("cmdgrossnet", "#200'G'");
    TDMScale &engine = assignedEngine("Scale1");
    ASSERT_TRUE(engine.IsPortOpen());

    engine.ScaleZero->trigger();
    QByteArray heard;
    // The bytes may come in parts, so they are gathered until the expected number is there.
    ASSERT_TRUE(kvtest::waitFor([&] {
        heard += pty.readAvailable();
        return heard.size() >= 3;
    }));
    EXPECT_EQ(heard, QByteArray("Z\r\n"));

    heard.clear();
    engine.ScaleTare->trigger();
    ASSERT_TRUE(kvtest::waitFor([&] {
        heard += pty.readAvailable();
        return heard.size() >= 3;
    }));
    EXPECT_EQ(heard, QByteArray("P#\r"));

    // A byte above 127 leaves as that one byte.
    heard.clear();
    engine.ScaleGrossNet->trigger();
    ASSERT_TRUE(kvtest::waitFor([&] {
        heard += pty.readAvailable();
        return heard.size() >= 2;
    }));
    // 200 is 0xC8. Sent as UTF-8 it would be two bytes, C3 88, and the G would come third.
    EXPECT_EQ(heard, QByteArray("\xC8G"));

    // Without a row the action is disabled and nothing is sent.
    EXPECT_FALSE(engine.ScaleUnits->isEnabled());
    engine.ScaleUnits->trigger();
    // Triggering a disabled action does nothing, so calling the handler directly is what reaches
    // its own check for a missing command.
    engine.ScaleUnitsExecute();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pty.readAvailable().isEmpty());

    // Closed port: nothing happens.
    engine.PortDisconnect->trigger();
    engine.ScaleZero->trigger();
    EXPECT_TRUE(pty.readAvailable().isEmpty());
}

TEST_F(SerialEngineTest, lineSettingsLinuxCannotDoFailTheOpenWithAnAlert)
{
    writeRow(store().QueryScalePort, {{"stop_bits", 0}}); // 1.5 stop bits
    TDMScale &engine = assignedEngine("Scale1");
    EXPECT_FALSE(engine.IsPortOpen());
    // The serial open fails during the assignment, so the alert is already there without a wait; a
    // refused TCP connection is reported later.
    ASSERT_EQ(engine.dxAlertWindowManager1->windowCount(), 1);
    const kv::AlertMessage &alert = engine.dxAlertWindowManager1->windows().first()->message(0);
    EXPECT_EQ(alert.caption, "Scale1");
    EXPECT_EQ(alert.text, engine.ScalePort->errorString());
    EXPECT_FALSE(alert.text.isEmpty());
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());
}

TEST_F(SerialEngineTest, serialNoDataResetRepeatsEveryTimeOut)
{
    writeRow(store().QueryScalePort, {{"time_out", 100}});
    TDMScale &engine = newEngine();
    PacketTrace trace(engine);
    // The steps of the connection are written out here so that the trace is connected before
    // AssignScale, whose connect brings the first no-data signal.
    engine.EnableDataSources();
    engine.AssignScale("Scale1");
    engine.DisableDataSources();
    ASSERT_TRUE(pty.send(Stx + "GS 5kg\n"));
    ASSERT_TRUE(kvtest::waitFor([&] { return !trace.shown.isEmpty(); }));
    EXPECT_EQ(engine.DisplayText, "5");
    // The connect's own reset, then one per time-out while the scale is silent.
    ASSERT_TRUE(kvtest::waitFor([&] { return trace.noData >= 4; }, 10000));
    EXPECT_TRUE(engine.DisplayText.isEmpty());
    EXPECT_TRUE(engine.RawPacket.isEmpty());
    EXPECT_EQ(engine.StatusFlags, 0u);
    // The timer stays on after a reset, which is why a silent serial scale is reset again and
    // again; a TCP scale stops it after the first.
    EXPECT_TRUE(engine.TimerDataPacketTimeout->isEnabled());
}

TEST_F(SerialEngineTest, manualWeightIsShownWhilePacketsAreStillLogged)
{
    auto *log = new QListWidget;
    log->resize(200, 600);
    std::unique_ptr<QListWidget> logOwner(log);
    TDMScale &engine = assignedEngine("Scale1", log);
    PacketTrace trace(engine);

    answerManualWeight("1500", true);
    engine.ScaleManualWeightEnter->trigger();
    ASSERT_TRUE(engine.PendingManualWeight);
    EXPECT_EQ(engine.PendingManualWeight->Weight, "1500");
    EXPECT_EQ(engine.DisplayText, "1500");
    // With a manual weight entered the time-out is off, since a silent scale must not blank that
    // weight.
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());

    // Both packets arrive in one write and are split at the line feed. They reach the log and
    // leave the queue, but display text, raw packet and flags stay those of the manual entry.
    ASSERT_TRUE(pty.send(Stx + "GS 7kg\n" + Stx + "GS 8kg\n"));
    ASSERT_TRUE(kvtest::waitFor([&] { return log->count() == 2; }));
    EXPECT_EQ(engine.DisplayText, "1500");
    EXPECT_EQ(engine.RawPacket, "1500");
    EXPECT_EQ(engine.StatusFlags, 0u);
    EXPECT_EQ(log->item(1)->text(), QString::fromLatin1(Stx + "GS 8kg\n"));
    EXPECT_EQ(engine.QueuedPacketCount(), 0u);

    engine.ScaleManualWeightClear->trigger();
    EXPECT_FALSE(engine.PendingManualWeight);
    EXPECT_TRUE(engine.DisplayText.isEmpty());
    ASSERT_TRUE(pty.send(Stx + "GS 9kg\n"));
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText == "9"; }));
}

TEST_F(EngineTest, manualWeightRefusesANonIntegerAndCancelDiscardsTheEntry)
{
    store().SelectScale("Scale1");
    TDMScale &engine = assignedEngine("Scale1");
    QStringList errors;
    // Collects the error texts and answers each prompt with Ok, so no message waits for a user.
    kv::ScopedPromptHandler prompts([&](const kv::PromptRequest &r) {
        errors << r.text;
        return kv::PromptButton::Ok;
    });

    answerManualWeight("12.5", false); // refused, then cancelled
    engine.ScaleManualWeightEnter->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "'12.5' is not a valid integer value");
    EXPECT_FALSE(engine.PendingManualWeight);

    answerManualWeight("250", false);
    engine.ScaleManualWeightEnter->trigger();
    ASSERT_TRUE(engine.PendingManualWeight);
    EXPECT_FALSE(engine.PendingManualWeight->Manual);

    // Cancelling discards the earlier entry as well.
    QTimer::singleShot(0, qApp, [] {
        if (auto *dialog = qobject_cast<TManualWeight *>(QApplication::activeModalWidget())) {
            // The dialog opens with the pending weight filled in. Cancelling it does not fall back
            // to that weight.
            EXPECT_EQ(dialog->EditWeight->text(), "250");
            dialog->ButtonCancel->click();
        }
    });
    engine.ScaleManualWeightEnter->trigger();
    EXPECT_FALSE(engine.PendingManualWeight);
    EXPECT_TRUE(engine.DisplayText.isEmpty());
}

TEST_F(EngineTest, burstIsHandledOldestFirstAndTheNewestStaysShown)
{
    store().SelectScale("Scale1");
    auto *log = new QListWidget;
    log->resize(200, 600);
    std::unique_ptr<QListWidget> logOwner(log);
    TDMScale &engine = assignedEngine("Scale1", log);
    PacketTrace trace(engine);

    // The handler is called directly, with no transport. Nothing is parsed until the event loop
    // runs, so three packets are waiting at the first check.
    engine.ApdDataPacket1StringPacket(Stx + "GS 1kg\n");
    engine.ApdDataPacket1StringPacket(Stx + "GS 2kg\n");
    engine.ApdDataPacket1StringPacket(Stx + "GS 3kg\n");
    EXPECT_EQ(engine.QueuedPacketCount(), 3u);
    ASSERT_TRUE(kvtest::waitFor([&] { return trace.shown.size() == 3; }));
    EXPECT_EQ(trace.shown, QStringList({"1", "2", "3"}));
    EXPECT_EQ(engine.DisplayText, "3");
    ASSERT_EQ(log->count(), 3);
    EXPECT_EQ(log->item(0)->text(), QString::fromLatin1(Stx + "GS 1kg\n"));
    EXPECT_EQ(engine.QueuedPacketCount(), 0u);
}

TEST_F(EngineTest, aBurstIsOneMessageThatHandlesEveryPacketInOrder)
{
    store().SelectScale("Scale1");
    TDMScale &engine = assignedEngine("Scale1");
    PacketTrace trace(engine);
    kv::GaugeControl gauge;
    auto *digital = gauge.addScale<kv::GaugeDigitalScale>();
    engine.AttachGaugeScale(digital);
    // Counts the packet messages delivered to the engine and returns false so that they are still
    // handled. A hundred packets with one message mean that a packet arriving while a message is
    // waiting posts no second one.
    struct MessageCounter : QObject
    {
        int packets = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            packets += e->type() == WM_SCALE_PACKET ? 1 : 0;
            return false;
        }
    } messages;
    engine.installEventFilter(&messages);

    QStringList sent;
    for (int i = 1; i <= 100; ++i) {
        engine.ApdDataPacket1StringPacket(Stx + "GS " + QByteArray::number(i) + "kg\n");
        sent << QString::number(i);
    }
    ASSERT_TRUE(kvtest::waitFor([&] { return trace.shown.size() == 100; }));
    EXPECT_EQ(messages.packets, 1);
    EXPECT_EQ(trace.shown, sent);
    EXPECT_EQ(digital->value(), "100");

    // A packet after the burst gets a message of its own.
    engine.ApdDataPacket1StringPacket(Stx + "GS 7kg\n");
    ASSERT_TRUE(kvtest::waitFor([&] { return trace.shown.size() == 101; }));
    EXPECT_EQ(messages.packets, 2);
    EXPECT_EQ(digital->value(), "7");
    engine.AttachGaugeScale(nullptr);
}

TEST_F(EngineTest, messagesOfSeveralEnginesComeInTheOrderTheyWerePosted)
{
    store().SelectScale("Scale1");
    TDMScale &a = assignedEngine("Scale1");
    TDMScale &b = assignedEngine("Scale1");
    TDMScale &c = assignedEngine("Scale1");
    kvtest::waitFor([] { return false; }, 50); // what the engines post as they start
    QStringList order;
    for (auto [engine, name] : {std::pair{&a, QStringLiteral("a")}, std::pair{&b, QStringLiteral("b")}}) {
        QObject::connect(engine, &TDMScale::scalePacket, engine,
                         [&order, engine, name] { order << name + ":" + engine->DisplayText; });
        QObject::connect(engine, &TDMScale::scaleNoData, engine, [&order, name] { order << name + ":no data"; });
    }
    // A third engine with messages waiting is deleted before they come: they go with it.
    c.ApdDataPacket1StringPacket(Stx + "GS 9kg\n");
    c.TimerDataPacketTimeoutTimer(c.TimerDataPacketTimeout);

    // Five calls leave three messages: one packet message for a, one for b and a's no-data
    // message, in that order. b's 3 and a's 4 join the messages already waiting, so a:4 is handled
    // before b:2 although it came last.
    a.ApdDataPacket1StringPacket(Stx + "GS 1kg\n");
    b.ApdDataPacket1StringPacket(Stx + "GS 2kg\n");
    a.TimerDataPacketTimeoutTimer(a.TimerDataPacketTimeout);
    b.ApdDataPacket1StringPacket(Stx + "GS 3kg\n");
    a.ApdDataPacket1StringPacket(Stx + "GS 4kg\n");
    // Qt removes an object's posted events when it is destroyed. The reference c must not be used
    // from here on.
    engines.erase(std::find_if(engines.begin(), engines.end(), [&c](const auto &e) { return e.get() == &c; }));

    // Each packet message takes every packet its engine has queued by then;
    // the no-data message posted between them comes after both.
    ASSERT_TRUE(kvtest::waitFor([&] { return order.size() >= 5; }));
    // Extra time for entries that should not come; without it the comparison would miss a sixth
    // entry that arrived later.
    kvtest::waitFor([] { return false; }, 50);
    EXPECT_EQ(order, QStringList({"a:1", "a:4", "b:2", "b:3", "a:no data"}));
}

TEST_F(EngineTest, queueDropsTheOldestBeyondItsBoundAndLateMessagesChangeNothing)
{
    store().SelectScale("Scale1");
    TDMScale &engine = assignedEngine("Scale1");
    PacketTrace trace(engine);
    // Packets 0 to MaxQueuedPackets + 4 are sent, five more than fit. 0 to 4 are dropped, so 5 is
    // the first text shown and MaxQueuedPackets + 4 the last.
    for (std::size_t i = 0; i < TDMScale::MaxQueuedPackets + 5; ++i)
        engine.ApdDataPacket1StringPacket(Stx + QByteArray::number(qulonglong(i)) + "\n");
    EXPECT_EQ(engine.QueuedPacketCount(), TDMScale::MaxQueuedPackets);
    EXPECT_EQ(engine.DroppedPacketCount(), 5);
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.QueuedPacketCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(trace.shown.first(), "5");
    EXPECT_EQ(engine.DisplayText, QString::number(TDMScale::MaxQueuedPackets + 4));

    // Messages still waiting after a disconnect find the queue empty.
    engine.SetIdleText("idle");
    engine.ApdDataPacket1StringPacket(Stx + "GS 42kg\n");
    engine.PortDisconnect->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.DisplayText, "idle");
    EXPECT_TRUE(engine.RawPacket.isEmpty());
}

TEST_F(EngineTest, lockedWeightIsParsedButNotForwarded)
{
    store().SelectScale("Scale1");
    TDMScale &engine = assignedEngine("Scale1");
    PacketTrace trace(engine);
    engine.ScaleLockWeight->trigger();
    EXPECT_TRUE(engine.WeightLocked);
    EXPECT_EQ(engine.ScaleLockWeight->toolTip(), "Unlock Weight");
    EXPECT_EQ(engine.ScaleLockWeight->property("ImageIndex").toInt(), 189);

    engine.ApdDataPacket1StringPacket(Stx + "GS 4kg\n");
    ASSERT_TRUE(
        kvtest::waitFor([&] { return engine.QueuedPacketCount() == 0 && engine.DisplayText == "4"; }));
    QCoreApplication::processEvents();
    // The text was updated, but scalePacket is not emitted under the lock, so listeners learn
    // nothing of the new weight.
    EXPECT_TRUE(trace.shown.isEmpty());

    engine.ScaleLockWeight->trigger();
    EXPECT_FALSE(engine.WeightLocked);
    EXPECT_EQ(engine.ScaleLockWeight->toolTip(), "Lock Weight");
    EXPECT_EQ(engine.ScaleLockWeight->property("ImageIndex").toInt(), 134);
}

TEST_F(EngineTest, tcpScaleFollowsTheSimulatorAndAnnouncesItsConnection)
{
    ScaleSimProcess sim;
    const QString where = sim.start({"--mode", "tcp", "--profile", "negative", "--rate", "20", "--quiet"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    makeScale("Scale1", tcpPort(ScaleSimProcess::portOf(where)));
    addCondition("gross", "GS");

    TDMScale &engine = assignedEngine("Scale1");
    // A TCP connection need not be ready when the assignment returns, so the test waits for a
    // weight; by then the port is open and the announcement can be checked.
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText == "-0012.50"; }));
    EXPECT_EQ(engine.StatusFlags, WeightStatusGross | WeightStatusNegative);
    EXPECT_EQ(engine.ScaleName, "Scale1");
    ASSERT_GE(engine.dxAlertWindowManager1->windowCount(), 1);
    const kv::AlertMessage &first = engine.dxAlertWindowManager1->windows().first()->message(0);
    EXPECT_EQ(first.caption, "Scale1");
    EXPECT_EQ(first.text, "127.0.0.1:" + ScaleSimProcess::portOf(where) + " is open");

    engine.PortDisconnect->trigger();
    EXPECT_FALSE(engine.IsPortOpen());
    EXPECT_TRUE(engine.ScaleName.isEmpty());
    kv::AlertWindow *window = engine.dxAlertWindowManager1->windows().first();
    // The closing is added to the first window as its newest message, so it is looked up from the
    // end.
    EXPECT_EQ(window->message(window->messageCount() - 1).text,
              "127.0.0.1:" + ScaleSimProcess::portOf(where) + " is closed");
}

TEST_F(EngineTest, refusedTcpConnectionIsAnnouncedUnderTheScaleName)
{
    // Nothing listens on a free port, so the connection is refused.
    makeScale("Dock scale", tcpPort(QString::number(freeTcpPort())));
    TDMScale &engine = assignedEngine("Dock scale");
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.dxAlertWindowManager1->windowCount() > 0; }));
    const kv::AlertMessage &alert = engine.dxAlertWindowManager1->windows().first()->message(0);
    EXPECT_EQ(alert.caption, "Dock scale");
    EXPECT_EQ(alert.text, engine.ScalePort->errorString());
    EXPECT_EQ(alert.imageIndex, 163);
    // A failed connection leaves both timers off: neither a reset nor a read command may run
    // without a port.
    EXPECT_FALSE(engine.IsPortOpen());
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());
    EXPECT_FALSE(engine.TimerSendStringCmdRead->isEnabled());
}

TEST_F(EngineTest, tcpNoDataResetBlanksOnce)
{
    ScaleSimProcess sim;
    // Rate 0 keeps the simulator silent, so the time-out is sure to strike.
    const QString where = sim.start({"--mode", "tcp", "--rate", "0", "--quiet"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    makeScale("Scale1", tcpPort(ScaleSimProcess::portOf(where), 100));
    TDMScale &engine = newEngine();
    PacketTrace trace(engine);
    engine.EnableDataSources();
    engine.AssignScale("Scale1");
    engine.DisableDataSources();
    // The connect's own reset, then the time-out once.
    ASSERT_TRUE(kvtest::waitFor([&] { return trace.noData == 2; }));
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());
    // Waits eight time-outs of 100 ms for a third reset that must not come; the result of the wait
    // is ignored and the count is checked after it.
    kvtest::waitFor([&] { return trace.noData > 2; }, 800);
    EXPECT_EQ(trace.noData, 2);
    EXPECT_TRUE(engine.IsPortOpen());
}

TEST_F(EngineTest, readCommandPollsAgainAfterEachAnswer)
{
    ScaleSimProcess sim;
    const QString where = sim.start({"--mode", "tcp", "--rate", "0", "--read-command", "'R'^M^J"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    makeScale("Scale1", tcpPort(ScaleSimProcess::portOf(where)));
    addCondition("cmdread", "'R'^M^J");
    TDMScale &engine = newEngine();
    PacketTrace trace(engine);
    engine.EnableDataSources();
    engine.AssignScale("Scale1");
    engine.DisableDataSources();
    EXPECT_TRUE(engine.ScaleRead->isEnabled());

    QStringList reads;
    ASSERT_TRUE(kvtest::waitFor(
        [&] {
            reads = sim.receivedLines();
            return trace.shown.size() >= 4 && reads.size() >= 4;
        },
        10000));
    // One read per answer: never a read ahead of the previous answer.
    EXPECT_GE(reads.size(), 4);
    // A read goes out after an answer, plus the first one: four answers allow at most five reads.
    // A higher number would mean that the engine asked again before the scale had replied.
    EXPECT_LE(reads.size(), trace.shown.size() + 1);
    EXPECT_EQ(reads.first(), "received 'R'^M^J");
    EXPECT_EQ(engine.DisplayText, "0012.50");
    EXPECT_EQ(trace.noData, 1); // only the connect's own reset
}

// Starting a running timer again would begin its interval afresh, and a steady stream could then
// put the poll off for ever. Enabling it must therefore leave a running timer alone.
TEST_F(EngineTest, readCommandStillPollsWhileTheScaleStreams)
{
    ScaleSimProcess sim;
    const QString where = sim.start({"--mode", "tcp", "--rate", "40", "--read-command", "'R'^M^J"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    makeScale("Scale1", tcpPort(ScaleSimProcess::portOf(where)));
    addCondition("cmdread", "'R'^M^J");
    TDMScale &engine = assignedEngine("Scale1");
    // Every packet "enables" the running poll timer; it must still fire.
    ASSERT_TRUE(kvtest::waitFor([&] { return sim.receivedLines().size() >= 3; }, 10000));
    EXPECT_FALSE(engine.DisplayText.isEmpty());
}

TEST_F(EngineTest, udpScaleTakesEachDatagramAsOnePacket)
{
    const quint16 port = freeUdpPort();
    makeScale("Scale1",
              {{"device_layer", 2}, {"ip_address", "127.0.0.1"}, {"tcp_port", QString::number(port)}});
    TDMScale &engine = assignedEngine("Scale1");
    ASSERT_TRUE(engine.IsPortOpen());
    EXPECT_EQ(engine.UDPServer1->boundPort(), port);

    // Started after the engine has bound the port, since datagrams to an unbound port are lost.
    ScaleSimProcess sim;
    const QString where =
        sim.start({"--mode", "udp", "--port", QString::number(port), "--profile", "ramp", "--quiet"});
    ASSERT_TRUE(where.startsWith("udp ")) << where.toStdString();
    ASSERT_TRUE(kvtest::waitFor([&] { return !engine.DisplayText.isEmpty(); }));
    EXPECT_TRUE(engine.RawPacket.startsWith(QChar(2)));
    EXPECT_TRUE(engine.RawPacket.endsWith("\r\n"));

    // Polls send nothing on a UDP scale and the input closes on disconnect.
    engine.PortDisconnect->trigger();
    EXPECT_FALSE(engine.IsPortOpen());
}

// Sends "GS <weight>kg" datagrams from a thread of its own at a given rate, as
// an indicator on the network does while the engine's thread is busy.
class DatagramSender
{
public:
    explicit DatagramSender(quint16 port)
    {
        // A plain socket, so the sending thread needs no Qt event loop.
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // The thread uses m_fd, so it is joined before the socket is closed. Destroying a std::thread
    // that is still joinable would end the program.
    ~DatagramSender()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Starts sending `count` datagrams at `perSecond`; finished() tells when done.
    void start(int count, int perSecond, const QByteArray &weight)
    {
        // Cleared before the thread exists, so finished() cannot report the previous run. The
        // previous thread must have been joined: assigning over a joinable std::thread ends the
        // program.
        m_done = false;
        m_thread = std::thread([this, count, perSecond, weight] {
            const QByteArray packet = QByteArray("\x02") + "GS " + weight + "kg\r\n";
            const auto begin = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                // Paced in steps of a millisecond; a step sends what is due by then.
                const auto due = begin + std::chrono::microseconds(qint64(i) * 1000000 / perSecond);
                // Due times are counted from the start and not from the last send: at 20000 per
                // second, datagram 3 is due after 150 microseconds. A time already past returns at
                // once, so a late thread catches up. The product is 64 bits wide because 19999 *
                // 1000000 does not fit in 32.
                std::this_thread::sleep_until(due);
                ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0,
                         reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to);
            }
            m_done = true;
        });
    }
    bool finished() const { return m_done; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
    std::thread m_thread;
    // Written by the sending thread and read by the test's, hence atomic. It starts as true: a
    // sender that has not started has nothing to wait for.
    std::atomic<bool> m_done{true};
};

TEST_F(EngineTest, udpScaleReadsOnAfterABurstBeyondItsQueue)
{
    struct Burst
    {
        int perSecond;
        int count;
    };
    // The bursts last one second, two seconds and two seconds, at falling rates.
    for (const Burst burst : {Burst{20000, 20000}, Burst{10000, 20000}, Burst{6000, 12000}}) {
        SCOPED_TRACE(burst.perSecond);
        const quint16 port = freeUdpPort();
        makeScale("Scale1",
                  {{"device_layer", 2}, {"ip_address", "127.0.0.1"}, {"tcp_port", QString::number(port)}});
        TDMScale &engine = assignedEngine("Scale1");
        ASSERT_TRUE(engine.IsPortOpen());

        DatagramSender sender(port);
        sender.start(burst.count, burst.perSecond, "111");
        // waitFor keeps the engine's event loop running, so it reads while the burst comes in. The
        // weight 111 is not checked, as packets may be dropped here.
        ASSERT_TRUE(kvtest::waitFor([&] { return sender.finished(); }, 10000));
        sender.join();
        // The steady stream after the burst: every weight of it must be shown.
        for (const QByteArray &weight : {QByteArray("222"), QByteArray("333")}) {
            // Ten datagrams at ten per second, the last due after 0.9 seconds. The weight can show
            // long before the sender is done, so the test also waits for the sender and joins it
            // before the next start.
            sender.start(10, 10, weight);
            ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText == QString::fromLatin1(weight); }, 5000))
                << "shown: " << engine.DisplayText.toStdString();
            ASSERT_TRUE(kvtest::waitFor([&] { return sender.finished(); }, 5000));
            sender.join();
        }
        EXPECT_TRUE(engine.IsPortOpen());
        // Removes this round's engine before the next round makes a new one for the same scale
        // name. The reference to it is not valid after this.
        engines.clear();
    }
}

TEST_F(EngineTest, udpPortThatIsNoNumberIsReportedAndNotBound)
{
    makeScale("Yard", {{"device_layer", 2}, {"ip_address", "127.0.0.1"}, {"tcp_port", "abc"}});
    TDMScale &engine = assignedEngine("Yard");
    EXPECT_FALSE(engine.IsPortOpen());
    // The text abc gives no port number, so nothing is bound. This is known during the assignment,
    // and the listener's own error text becomes the alert.
    ASSERT_EQ(engine.dxAlertWindowManager1->windowCount(), 1);
    const kv::AlertMessage &alert = engine.dxAlertWindowManager1->windows().first()->message(0);
    EXPECT_EQ(alert.caption, "Yard");
    EXPECT_EQ(alert.text, engine.UDPServer1->errorString());
    EXPECT_FALSE(alert.text.isEmpty());
}

TEST_F(EngineTest, serialScaleWithoutPortConnectsNothingAndStartsNoTimer)
{
    store().SelectScale("Scale1"); // a new scale: "Not connected"
    TDMScale &engine = assignedEngine("Scale1");
    EXPECT_FALSE(engine.IsPortOpen());
    // The scale counts as assigned although nothing was opened: its name is set, and a missing
    // port is not treated as an error, so no alert appears.
    EXPECT_EQ(engine.ScaleName, "Scale1");
    EXPECT_EQ(engine.dxAlertWindowManager1->windowCount(), 0);
    EXPECT_FALSE(engine.TimerDataPacketTimeout->isEnabled());
    EXPECT_FALSE(engine.TimerSendStringCmdRead->isEnabled());
}
