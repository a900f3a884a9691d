// The engine's messages, its data log and the device watcher.
#include "DMScaleTestSupport.h"

#include "core/TImageLists.h"
#include "platform/db/MemTable.h"
#include "platform/ports/KvSerialDeviceWatcher.h"
#include "platform/widgets/KvImageList.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

const QByteArray Stx("\x02");

class MessageTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        store().SelectScale(QStringLiteral("Scale1"));
    }

    // Hands one packet to the engine as the matcher does and lets it be handled.
    static void feed(TDMScale &engine, const QByteArray &packet)
    {
        engine.ApdDataPacket1StringPacket(packet);
        kvtest::waitFor([&] { return engine.QueuedPacketCount() == 0; });
    }
};

} // namespace

TEST_F(MessageTest, memoLogKeepsLineEndsAndStartsAgainWhenFull)
{
    QPlainTextEdit memo;
    memo.setProperty("Tag", 10); // pixels per line, as the settings page keeps it
    memo.resize(200, 35);        // room for three lines
    TDMScale &engine = assignedEngine("Scale1", &memo);

    feed(engine, Stx + "GS 1kg\r\n");
    feed(engine, Stx + "GS 2kg\r\n");
    engine.ShowControlCharacters = true;
    feed(engine, Stx + "3\r\n");
    EXPECT_EQ(memo.toPlainText(), "\x02GS 1kg\n\x02GS 2kg\n^B'3'^M^J\n");

    // A fourth line would not fit: the log starts again empty.
    feed(engine, Stx + "4\r\n");
    EXPECT_EQ(memo.toPlainText(), "^B'4'^M^J\n");

    engine.LogControlCopyToClipboard->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "^B'4'^M^J\n");
    engine.LogControlClear->trigger();
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST_F(MessageTest, listLogCopiesEveryItemWithALineBreak)
{
    QListWidget list;
    list.resize(200, 400);
    TDMScale &engine = assignedEngine("Scale1", &list);
    feed(engine, Stx + "GS 1kg\n");
    feed(engine, "no markers\n");
    ASSERT_EQ(list.count(), 2);
    engine.LogControlCopyToClipboard->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(Stx + "GS 1kg\n\nno markers\n\n"));
    engine.LogControlClear->trigger();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(MessageTest, engineWithoutLogOrWithAnotherControlLogsNothing)
{
    QWidget other;
    TDMScale &engine = assignedEngine("Scale1", &other);
    feed(engine, Stx + "GS 1kg\n");
    EXPECT_EQ(engine.DisplayText, "1");
    engine.LogControlCopyToClipboard->trigger();
    engine.LogControlClear->trigger();
}

TEST_F(MessageTest, postedMessagesConnectAndDisconnect)
{
    ScaleSimProcess sim;
    const QString where = sim.start({"--mode", "tcp", "--rate", "0", "--quiet"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    writeRow(store().QueryScalePort, tcpPort(ScaleSimProcess::portOf(where)));

    TDMScale &engine = newEngine();
    int connects = 0;
    QObject::connect(&engine, &TDMScale::scaleConnect, &engine, [&] { ++connects; });
    engine.EnableDataSources(); // as the settings page's engine
    engine.cxEditRepositoryScaleLookupComboBoxScaleNamePropertiesChange();
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.IsPortOpen(); }));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(engine.ScaleName, "Scale1");

    QCoreApplication::postEvent(&engine, new QEvent(WM_SCALE_DISCONNECT));
    ASSERT_TRUE(kvtest::waitFor([&] { return !engine.IsPortOpen(); }));
    EXPECT_TRUE(engine.ScaleName.isEmpty());

    QCoreApplication::postEvent(&engine, new QEvent(WM_SCALE_CONNECT));
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.IsPortOpen(); }));
    QCoreApplication::postEvent(&engine, new QEvent(WM_QUIT));
    ASSERT_TRUE(kvtest::waitFor([&] { return !engine.IsPortOpen(); }));
}

TEST_F(MessageTest, anArrivingSerialDeviceRefreshesThePortList)
{
    QStringList devices;
    ScopedSerialDeviceLister lister([&] { return devices; });
    store().RefreshPortNames();
    kvdb::MemTable *names = store().LookupTable("FDMemTablePortNames");
    ASSERT_EQ(names->RecordCount(), 1); // "Not connected"

    TDMScale &engine = newEngine();
    Q_UNUSED(engine);
    devices << "/dev/ttyUSB0";
    // What the system's device event (udev) makes the watcher do.
    kv::SerialDeviceWatcher::instance()->deviceEvent();
    EXPECT_EQ(names->RecordCount(), 2);
}

// The shared image lists can go and be made anew while an engine lives on:
// its alerts draw from the lists that live when they show, the open window
// and the next one alike.
TEST_F(MessageTest, alertsShownAfterTheImageListsAreMadeAnewCarryTheirImages)
{
    auto images = std::make_unique<TMenuImages>();
    TDMScale &engine = newEngine();
    kv::AlertWindowManager *alerts = engine.dxAlertWindowManager1;
    const auto shownImage = [](kv::AlertWindow *w) {
        return w->findChild<QLabel *>(QStringLiteral("image"))->pixmap().toImage();
    };
    const auto portImage = [] {
        return MenuImages->cxImageListMainMenu->pixmap(MainMenuImage::Information).toImage();
    };

    images = std::make_unique<TMenuImages>(); // made before the old lists go: another address
    engine.ApdComPort1WsConnect();
    ASSERT_EQ(alerts->windowCount(), 1);
    QPointer<kv::AlertWindow> first = alerts->windows().first();
    EXPECT_FALSE(shownImage(first).isNull());
    EXPECT_TRUE(shownImage(first) == portImage()) << "not the port's image";

    images = std::make_unique<TMenuImages>();
    engine.ApdComPort1WsDisconnect(); // joins the open window, which draws it
    ASSERT_EQ(alerts->windows(), QList<kv::AlertWindow *>{first.data()});
    EXPECT_EQ(first->messageCount(), 2);
    EXPECT_FALSE(shownImage(first).isNull());
    EXPECT_TRUE(shownImage(first) == portImage()) << "not the port's image";

    first->close();
    images = std::make_unique<TMenuImages>();
    engine.ApdComPort1WsConnect();
    ASSERT_EQ(alerts->windowCount(), 1);
    ASSERT_NE(alerts->windows().first(), first.data());
    EXPECT_FALSE(shownImage(alerts->windows().first()).isNull());
    EXPECT_TRUE(shownImage(alerts->windows().first()) == portImage()) << "not the port's image";
}
