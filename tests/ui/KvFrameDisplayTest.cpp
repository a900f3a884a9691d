/*
 * Exercises the display frame together with its engines, gauges, layout and saved choices, using a
 * real settings store and UDP datagrams on the loopback address. Typically a test writes its
 * scales into the store, creates the frame with build(), lets reset() trigger the layout reset,
 * and then reads gauge frames and engines by the same index. The store and the choices file have
 * fixed paths, so the fixture clears them between tests. The frame has to be destroyed before the
 * store is released. The help pages and the rule for the Getting Started button are checked on
 * their own.
 */
#include "ui/KvFrameDisplay.h"
#include "KvTestSupport.h"
#include "core/AppFolders.h"
#include "core/DMSystem.h"
#include "core/Helpservice.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvActionButton.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scale/DMScale.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFrameDisplayTcxGaugeControl.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QToolButton>
#include <QUdpSocket>
#include <QVariantMap>
#include <QStyle>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A port configuration and whether the Getting Started button is expected for it. The name becomes
// the suffix of the test's name, so it may not contain spaces or punctuation.
struct GettingStartedCase
{
    const char *name;
    // By the case names, 0 is serial, 1 is TCP and 2 is UDP.
    int layer;
    int com;
    const char *address;
    const char *port;
    bool shown;
};

class GettingStartedRule : public ::testing::TestWithParam<GettingStartedCase>
{};

// Which fields count depends on the layer. Serial looks at com alone, so com 3 with an empty
// address is complete; TCP needs an address and a port; UDP listens and needs just a port. A port
// of one blank counts as not set.
TEST_P(GettingStartedRule, looksAtWhatTheDeviceTypeNeeds)
{
    const GettingStartedCase &c = GetParam();
    EXPECT_EQ(NeedsGettingStarted(c.layer, c.com, QLatin1String(c.address), QLatin1String(c.port)), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, GettingStartedRule,
    ::testing::Values(GettingStartedCase{"serialWithoutPort", 0, 0, "127.0.0.1", "4001", true},
                      GettingStartedCase{"serialWithPortIgnoresAddress", 0, 3, "", "", false},
                      GettingStartedCase{"tcpComplete", 1, 0, "127.0.0.1", "4001", false},
                      GettingStartedCase{"tcpWithoutAddress", 1, 0, "", "4001", true},
                      GettingStartedCase{"tcpWithoutPort", 1, 0, "127.0.0.1", " ", true},
                      GettingStartedCase{"udpListensWithoutAddress", 2, 0, "", "4001", false},
                      GettingStartedCase{"udpWithoutPort", 2, 0, "127.0.0.1", "", true}),
    [](const ::testing::TestParamInfo<GettingStartedCase> &p) { return std::string(p.param.name); });

using kvtest::freeUdpPort;

// A display frame whose engine setup fails for one named scale.
class FailingDisplay : public TFrameDisplay
{
public:
    QString failFor;

protected:
    // The base setup runs in full before the throw, so the failure comes from an engine that is
    // already set up. failFor must be set before the reset that builds the engines.
    void SetUpEngine(TDMScale *engine, const QString &scaleName) override
    {
        TFrameDisplay::SetUpEngine(engine, scaleName);
        if (scaleName == failFor)
            throw kv::Exception(QStringLiteral("Invalid component name"));
    }
};

// Gives a test a fresh settings database and holds the frame under test. The helpers work on the
// scale that SelectScale() made current last, so a row or condition must be written before the
// next scale is selected.
class FrameDisplayTest : public ::testing::Test
{
protected:
    static QString databasePath() { return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"); }

    // The store is released before its file is removed, so the test starts with a new database and
    // not one whose file is gone. The choices file goes too, or a font or direction saved by an
    // earlier test would change this one.
    void SetUp() override
    {
        ReleaseScaleSettings();
        QFile::remove(databasePath());
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/FrameDisplay_ui.ini"));
    }
    void TearDown() override
    {
        // The frame goes first, as its engines were set up from the store that is released next.
        frame.reset();
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }

    TDMScaleSettings &store() { return *GetScaleSettings(); }

    static void writeRow(kvdb::TableQuery *q, const QVariantMap &values)
    {
        q->Edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q->FieldByName(it.key()).SetValue(it.value());
        q->Post();
    }

    // A UDP scale listening on a free loopback port; returns the port.
    quint16 makeUdpScale(const QString &name)
    {
        const quint16 port = freeUdpPort();
        // Selecting a name the store does not have yet is enough to create the scale, and the row
        // written next belongs to it.
        store().SelectScale(name);
        writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                          {QStringLiteral("ip_address"), QStringLiteral("127.0.0.1")},
                                          {QStringLiteral("tcp_port"), QString::number(port)},
                                          {QStringLiteral("time_out"), 60000}});
        return port;
    }

    // Appends one enabled condition to the selected scale. The role says what it is for, for
    // example CmdZero, and caretText is its string, in which a control character is written in
    // caret form such as ^M.
    void addCondition(const QString &role, const QString &caretText)
    {
        kvdb::TableQuery *q = store().QueryScaleCondition;
        q->Append();
        q->FieldByName(QStringLiteral("description")).SetAsString(role);
        q->FieldByName(QStringLiteral("condition_str")).SetAsString(caretText);
        q->FieldByName(QStringLiteral("enabled")).SetAsInteger(1);
        q->Post();
    }

    // Creates a Frame, which may be a subclass, and shows it at 900 by 600. The new frame is
    // constructed before frame.reset(f) deletes the old one; a test that needs the old frame gone
    // first calls frame.reset() itself.
    template <class Frame = TFrameDisplay> Frame &build()
    {
        auto *f = new Frame;
        frame.reset(f);
        frame->resize(900, 600);
        frame->show();
        return *f;
    }
    // Not to be confused with frame.reset(), which destroys the frame: this one triggers the
    // layout reset, which builds gauges and engines from the store. What a test stores for its
    // scales has to be written before this call.
    TFrameDisplay &reset()
    {
        frame->ActionLayoutReset->trigger();
        return *frame;
    }

    static void sendWeight(quint16 port, const QByteArray &weight)
    {
        // For "0011.25" the datagram is a byte 2, then GS, two spaces, 0011.25, kg and CR LF, 16
        // bytes together. The hex escape ends before G, which is not a hex digit. UDP gives no
        // receipt, so callers wait for the weight to appear.
        QUdpSocket socket;
        socket.writeDatagram("\x02GS  " + weight + "kg\r\n", QHostAddress::LocalHost, port);
    }

    std::unique_ptr<TFrameDisplay> frame;
};

TEST_F(FrameDisplayTest, threeUdpScalesShowTheirDatagramsOnThreeGauges)
{
    const quint16 a = makeUdpScale(QStringLiteral("ScaleA"));
    const quint16 b = makeUdpScale(QStringLiteral("ScaleB"));
    const quint16 c = makeUdpScale(QStringLiteral("ScaleC"));
    build();
    reset();
    ASSERT_EQ(frame->GaugeFrames().size(), 3);
    ASSERT_EQ(frame->Engines().size(), 3);
    EXPECT_TRUE(frame->SetupErrors().isEmpty()) << frame->SetupErrors().join(' ').toStdString();
    // The ports have to be open before the sends below, as a datagram to a port without a listener
    // is lost.
    for (TDMScale *engine : frame->Engines())
        EXPECT_TRUE(engine->IsPortOpen());

    sendWeight(a, "0011.25");
    sendWeight(b, "0022.50");
    sendWeight(c, "0033.75");
    const QList<TDMScale *> engines = frame->Engines();
    ASSERT_TRUE(kvtest::waitFor([&] {
        return engines[0]->DisplayText.contains(QLatin1String("11.25"))
               && engines[1]->DisplayText.contains(QLatin1String("22.50"))
               && engines[2]->DisplayText.contains(QLatin1String("33.75"));
    }));
    for (int i = 0; i < 3; ++i) {
        auto *gauge = frame->GaugeFrames()[i]->findChild<kv::GaugeControl *>();
        ASSERT_NE(gauge, nullptr);
        ASSERT_EQ(gauge->scaleCount(), 1);
        EXPECT_EQ(engines[i]->GaugeScale, gauge->scale(0));
    }
    // Each gauge shows its own scale's weight.
    const QStringList weights{QStringLiteral("11.25"), QStringLiteral("22.50"), QStringLiteral("33.75")};
    for (int i = 0; i < 3; ++i) {
        auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(engines[i]->GaugeScale);
        ASSERT_NE(digital, nullptr);
        EXPECT_TRUE(kvtest::waitFor([&] { return digital->value().contains(weights[i]); }, 2000))
            << digital->value().toStdString();
    }
}

// Makes the setup of the middle of three scales throw. The failure must end up in SetupErrors()
// and in an alert, and the build must go on to ScaleC.
TEST_F(FrameDisplayTest, oneFailingScaleIsNamedAndTheOthersAreStillBuilt)
{
    std::unique_ptr<TMenuImages> images;
    if (!MenuImages)
        images = std::make_unique<TMenuImages>();
    makeUdpScale(QStringLiteral("ScaleA"));
    makeUdpScale(QStringLiteral("ScaleB"));
    const quint16 c = makeUdpScale(QStringLiteral("ScaleC"));
    auto &display = build<FailingDisplay>();
    display.failFor = QStringLiteral("ScaleB");
    reset();
    // The failing scale keeps its gauge and engine, so the indexes of the others do not shift.
    EXPECT_EQ(frame->GaugeFrames().size(), 3);
    EXPECT_EQ(frame->Engines().size(), 3);
    ASSERT_EQ(frame->SetupErrors().size(), 1);
    EXPECT_TRUE(frame->SetupErrors().first().startsWith(QLatin1String("ScaleB: ")));

    kv::AlertWindowManager *alerts = GetDMSystem()->dxAlertWindowManager1;
    ASSERT_GE(alerts->windowCount(), 1);
    const kv::AlertMessage &alert = alerts->windows().last()->message(0);
    EXPECT_EQ(alert.caption, QStringLiteral("ScaleB"));
    EXPECT_EQ(alert.text, QStringLiteral("Invalid component name"));
    // Every alert shows its image, not only those shown through the services.
    kv::AlertWindow *window = alerts->windows().last();
    window->setCurrentIndex(0);
    auto *image = window->findChild<QLabel *>(QStringLiteral("image"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap().isNull());
    for (kv::AlertWindow *open : alerts->windows())
        open->close();

    // The scale after the failing one is live.
    sendWeight(c, "0007.00");
    TDMScale *last = frame->Engines().last();
    EXPECT_TRUE(kvtest::waitFor([last] { return last->DisplayText.contains(QLatin1String("7.00")); }));
}

// Four scales with four commands apiece put a full button row under each gauge. The content may
// outgrow the window, but then it must scroll and not squeeze the gauges.
TEST_F(FrameDisplayTest, fourGaugesSideBySideInASmallWindowAreAllWithinReach)
{
    for (int i = 0; i < 4; ++i) {
        store().SelectScale(QStringLiteral("Scale%1").arg(i + 1));
        for (const char *command : {"CmdZero", "CmdGrossNet", "CmdTare", "CmdUnits"})
            addCondition(QLatin1String(command), QStringLiteral("Z"));
    }
    build();
    frame->ActionLayoutDirectionHorizontal->setChecked(true);
    reset();
    ASSERT_EQ(frame->GaugeFrames().size(), 4);
    auto *scroll = frame->findChild<QScrollArea *>(QStringLiteral("ScrollBoxFrameLayout"));
    ASSERT_NE(scroll, nullptr);
    for (const QSize window : {QSize(700, 500), QSize(420, 300), QSize(1400, 900)}) {
        frame->resize(window);
        // Resizing leaves work in the event queue. The events are delivered, the content's layout
        // is forced to settle, and a second pass delivers the resizes that this caused.
        QApplication::processEvents();
        scroll->widget()->layout()->activate();
        QApplication::processEvents();
        // Every gauge and button lies in the scrolled content and is at least
        // readable; the part that does not fit the window is reached by scrolling.
        const QRect content = scroll->widget()->rect();
        for (QWidget *gauge : frame->GaugeFrames()) {
            auto *g = static_cast<TFrameDisplayTcxGaugeControl *>(gauge);
            // Positions are mapped into the scrolled content, not the window, so a gauge that is
            // scrolled out of view still counts as placed correctly.
            const QRect placed(g->mapTo(scroll->widget(), QPoint(0, 0)), g->size());
            EXPECT_TRUE(content.contains(placed)) << window.width() << "x" << window.height();
            EXPECT_GE(g->dxGaugeControl1->height(), g->dxGaugeControl1->minimumHeight())
                << window.width() << "x" << window.height() << " content " << content.height();
            EXPECT_GE(g->dxGaugeControl1->minimumHeight(), 48);
            // cxButton4 is the last of the row, so it is the first to be pushed over the edge.
            const QRect button(g->cxButton4->mapTo(scroll->widget(), QPoint(0, 0)), g->cxButton4->size());
            EXPECT_TRUE(content.contains(button)) << window.width() << "x" << window.height();
        }
        const bool overflows = content.height() > scroll->viewport()->height();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), overflows)
            << window.width() << "x" << window.height();
        if (window.height() >= 900) {
            EXPECT_FALSE(overflows) << "four gauges fit a large window without scrolling";
        }
    }
}

TEST(HelpPages, aHelpButtonWhosePageIsMissingSaysSo)
{
    QStringList said;
    kv::ScopedPromptHandler handler([&said](const kv::PromptRequest &r) {
        said << r.text;
        return kv::PromptButton::Ok;
    });
    EXPECT_FALSE(ShowHelpPage(QStringLiteral("4100")));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains(QLatin1String("not installed"))) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(QLatin1String("4100.html"))) << said.first().toStdString();
}

// The page has to keep the simulator command in this exact wording, because the text is searched
// for as it stands.
TEST(HelpPages, theGettingStartedPageIsStagedWithTheProgram)
{
    const QString page = QStringLiteral(KV_STAGED_SHARE_DIR "/help/getting_started.html");
    ASSERT_TRUE(QFileInfo::exists(page)) << page.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("Getting Started")));
    EXPECT_TRUE(text.contains(QLatin1String("scale-sim --mode udp --port 12000")));
}

// The server port of ScaleB is occupied by another listener, so the scale cannot listen there. The
// display must still create three gauges and keep A and C receiving.
TEST_F(FrameDisplayTest, aScaleWhoseServerPortIsTakenLeavesTheOthersBuilt)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const quint16 a = makeUdpScale(QStringLiteral("ScaleA"));
    makeUdpScale(QStringLiteral("ScaleB"));
    // Applies to ScaleB, the scale selected last, so it must stand between the calls for ScaleB
    // and ScaleC.
    writeRow(store().QueryScaleServer, {{QStringLiteral("port"), int(holder.serverPort())}});
    const quint16 c = makeUdpScale(QStringLiteral("ScaleC"));
    build();
    reset();
    ASSERT_EQ(frame->GaugeFrames().size(), 3);
    ASSERT_EQ(frame->Engines().size(), 3);
    sendWeight(a, "0001.50");
    sendWeight(c, "0003.50");
    const QList<TDMScale *> engines = frame->Engines();
    EXPECT_TRUE(kvtest::waitFor([&] {
        return engines[0]->DisplayText.contains(QLatin1String("1.50"))
               && engines[2]->DisplayText.contains(QLatin1String("3.50"));
    }));
}

// The second reset builds an engine for the same UDP port, so the first engine must have let go of
// it by then. Once the frame is destroyed, an unrelated socket must be able to bind the port.
TEST_F(FrameDisplayTest, rebuildingClosesThePreviousEnginesPorts)
{
    const quint16 port = makeUdpScale(QStringLiteral("ScaleA"));
    build();
    reset();
    ASSERT_EQ(frame->Engines().size(), 1);
    reset();
    ASSERT_EQ(frame->Engines().size(), 1);
    EXPECT_TRUE(frame->Engines().first()->IsPortOpen());
    frame.reset();
    QUdpSocket again;
    EXPECT_TRUE(again.bind(QHostAddress::LocalHost, port));
}

// One arrangement: the direction chosen before the rebuild, the number of scales, and the
// direction, checked action and menu state expected afterwards.
struct DirectionCase
{
    const char *name;
    const char *checked; // the direction action checked before the rebuild
    int scales;
    kv::LayoutDirection group;
    const char *after; // the direction action checked after it
    bool layoutMenu;
};

class DisplayDirectionTest : public FrameDisplayTest, public ::testing::WithParamInterface<DirectionCase>
{};

// A chosen direction is kept for three scales, but with one or none the group turns vertical and
// the vertical action becomes the checked one. The layout menu is off for a single scale. With no
// scale the group holds one Getting Started button in place of gauges.
TEST_P(DisplayDirectionTest, arrangesTheGaugesByDirectionAndCount)
{
    const DirectionCase &c = GetParam();
    for (int i = 0; i < c.scales; ++i) {
        store().SelectScale(QStringLiteral("Scale%1").arg(i + 1));
    }
    build();
    // setChecked() changes the state without emitting triggered(); the rebuild then goes by the
    // direction that is checked.
    frame->findChild<QAction *>(QLatin1String(c.checked))->setChecked(true);
    reset();
    kv::LayoutGroup *group = frame->DisplayGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->direction(), c.group);
    EXPECT_TRUE(frame->findChild<QAction *>(QLatin1String(c.after))->isChecked());
    EXPECT_EQ(frame->Layout1->isEnabled(), c.layoutMenu);
    EXPECT_EQ(group->allowWrapItems(), c.group == kv::LayoutDirection::Horizontal);
    EXPECT_EQ(frame->GaugeFrames().size(), c.scales);
    if (c.scales == 0) {
        ASSERT_EQ(group->count(), 1);
        auto *item = static_cast<kv::LayoutItem *>(group->at(0));
        auto *button = qobject_cast<QPushButton *>(item->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Getting Started"));
    } else {
        EXPECT_EQ(group->count(), c.scales);
        for (kv::LayoutElement *e : group->children()) {
            EXPECT_EQ(e->alignHorz(), kv::LayoutAlignHorz::Client);
            EXPECT_EQ(e->alignVert(), kv::LayoutAlignVert::Client);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, DisplayDirectionTest,
    ::testing::Values(
        DirectionCase{"horizontalNone", "ActionLayoutDirectionHorizontal", 0, kv::LayoutDirection::Vertical,
                      "ActionLayoutDirectionVertical", true},
        DirectionCase{"horizontalOne", "ActionLayoutDirectionHorizontal", 1, kv::LayoutDirection::Vertical,
                      "ActionLayoutDirectionVertical", false},
        DirectionCase{"horizontalThree", "ActionLayoutDirectionHorizontal", 3, kv::LayoutDirection::Horizontal,
                      "ActionLayoutDirectionHorizontal", true},
        DirectionCase{"verticalThree", "ActionLayoutDirectionVertical", 3, kv::LayoutDirection::Vertical,
                      "ActionLayoutDirectionVertical", true},
        DirectionCase{"tabbedOne", "ActionLayoutDirectionTabbed", 1, kv::LayoutDirection::Vertical,
                      "ActionLayoutDirectionVertical", false},
        DirectionCase{"tabbedThree", "ActionLayoutDirectionTabbed", 3, kv::LayoutDirection::Tabbed,
                      "ActionLayoutDirectionTabbed", true}),
    [](const ::testing::TestParamInfo<DirectionCase> &p) { return std::string(p.param.name); });

// The command row depends on the roles among a scale's conditions. cmdread has no button, so the
// first scale's row stays hidden; cmdzero has one, so the second scale's row appears, with Zero
// enabled and Tare disabled.
TEST_F(FrameDisplayTest, commandButtonsShowOnlyForConfiguredCommands)
{
    store().SelectScale(QStringLiteral("ReadOnly"));
    addCondition(QStringLiteral("cmdread"), QStringLiteral("'R'^M"));
    store().SelectScale(QStringLiteral("Zeroing"));
    addCondition(QStringLiteral("cmdzero"), QStringLiteral("'Z'^M"));
    build();
    reset();
    const QList<QWidget *> frames = frame->GaugeFrames();
    ASSERT_EQ(frames.size(), 2);
    const auto gauge = [&frames](int i) { return qobject_cast<TFrameDisplayTcxGaugeControl *>(frames[i]); };
    ASSERT_NE(gauge(0), nullptr);
    EXPECT_TRUE(gauge(0)->dxLayoutGroupCommandButtons->isHidden());
    EXPECT_FALSE(gauge(1)->dxLayoutGroupCommandButtons->isHidden());
    EXPECT_EQ(gauge(1)->cxButton1->action(), frame->Engines()[1]->ScaleZero);
    EXPECT_EQ(gauge(1)->cxButton4->action(), frame->Engines()[1]->ScaleUnits);
    EXPECT_TRUE(gauge(1)->cxButton1->isEnabled());
    EXPECT_FALSE(gauge(1)->cxButton3->isEnabled());
}

// NewScale keeps the defaults of a new scale, so its frame offers Getting Started. Listening has a
// UDP port and does not.
TEST_F(FrameDisplayTest, gettingStartedAppearsWhereTheScalesPortIsNotSet)
{
    store().SelectScale(QStringLiteral("NewScale")); // serial, not connected
    makeUdpScale(QStringLiteral("Listening"));
    build();
    reset();
    const QList<QWidget *> frames = frame->GaugeFrames();
    ASSERT_EQ(frames.size(), 2);
    const auto gettingStarted = [](QWidget *f) {
        return !qobject_cast<TFrameDisplayTcxGaugeControl *>(f)->dxLayoutItemButtonGettingStarted->isHidden();
    };
    // Compared through the engine's name, so the test does not depend on the order in which the
    // two scales are built.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(gettingStarted(frames[i]), frame->Engines()[i]->ScaleName == QLatin1String("NewScale")) << i;
}

// Both scales store rotation_angle 1, and on the bar it must arrive as Plus90. The dial, with
// scale_type 0, must come out as a plain circular scale in spite of the angle.
TEST_F(FrameDisplayTest, aLinearScaleTurnsByItsRotationAndADialIsBuiltAsADial)
{
    for (const char *name : {"Bar", "Dial"}) {
        store().SelectScale(QLatin1String(name));
        writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), QLatin1String(name) == "Bar" ? 2 : 0},
                                        {QStringLiteral("rotation_angle"), 1}});
    }
    build();
    reset();
    ASSERT_EQ(frame->GaugeFrames().size(), 2);
    const auto scaleOf = [this](int i) {
        return frame->GaugeFrames()[i]->findChild<kv::GaugeControl *>()->scale(0);
    };
    auto *bar = dynamic_cast<kv::GaugeLinearScale *>(scaleOf(0));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->rotationAngle(), kv::GaugeLinearRotation::Plus90);
    EXPECT_EQ(scaleOf(1)->scaleType(), kv::GaugeScaleType::Circular);
}

// Triggering the tabbed direction takes effect at once on the group and the captions action. The
// labels lag behind: the first stays shown until reset() rebuilds the frames with the action
// unchecked.
TEST_F(FrameDisplayTest, tabbedUnchecksCaptionsButLeavesTheLabelsUntilTheNextRebuild)
{
    store().SelectScale(QStringLiteral("One"));
    store().SelectScale(QStringLiteral("Two"));
    build();
    reset();
    const auto label = [this](int i) {
        return qobject_cast<TFrameDisplayTcxGaugeControl *>(frame->GaugeFrames()[i])->dxLayoutItemDisplayCaption;
    };
    ASSERT_FALSE(label(0)->isHidden());
    frame->ActionLayoutDirectionTabbed->trigger();
    EXPECT_EQ(frame->DisplayGroup()->direction(), kv::LayoutDirection::Tabbed);
    EXPECT_FALSE(frame->ActionLayoutCaptionsVisible->isChecked());
    EXPECT_FALSE(label(0)->isHidden());
    reset();
    EXPECT_TRUE(label(0)->isHidden());
    EXPECT_EQ(frame->DisplayGroup()->direction(), kv::LayoutDirection::Tabbed);
}

// Changes font, size and alignment with the frames already built and expects the labels to follow
// without a reset. A second frame must then come up with the same choices, so they must have been
// saved by the time the first one is gone.
TEST_F(FrameDisplayTest, captionFontChoicesApplyAtOnceAndPersistToTheNextDisplay)
{
    store().SelectScale(QStringLiteral("One"));
    store().SelectScale(QStringLiteral("Two"));
    build();
    reset();
    frame->cxBarEditItemFontName->setCurrentText(QStringLiteral("DejaVu Serif"));
    // Called by hand, as setting the text from code does not emit the combo box's activated()
    // signal.
    frame->cxBarEditItemFontNameChange();
    frame->cxBarEditItemFontSize->setValue(20);
    frame->ActionLayoutCaptionsRight->trigger();
    for (QWidget *f : frame->GaugeFrames()) {
        auto *l = f->findChild<QLabel *>(QStringLiteral("cxLabelDisplayCaption"));
        EXPECT_EQ(l->font().family(), QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(l->font().pointSize(), 20);
        EXPECT_TRUE(l->alignment() & Qt::AlignRight);
    }
    frame.reset();

    build();
    reset();
    EXPECT_EQ(frame->FontNameValue(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(frame->FontSizeValue(), 20);
    EXPECT_TRUE(frame->ActionLayoutCaptionsRight->isChecked());
    auto *l = frame->GaugeFrames()[1]->findChild<QLabel *>(QStringLiteral("cxLabelDisplayCaption"));
    EXPECT_EQ(l->font().pointSize(), 20);
    EXPECT_TRUE(l->alignment() & Qt::AlignRight);
}

// Tall text must make the button row taller, whatever gauge sits above it and competes for the
// height. The text grows in two ways: caption sizes 28 and 48, then 18 zoom steps on top.
TEST_F(FrameDisplayTest, commandButtonsTakeTheHeightTheirTextNeedsUnderEveryKindOfGauge)
{
    // A dial, a linear scale and a digital scale, each with its commands.
    const int kinds[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        store().SelectScale(QStringLiteral("Scale%1").arg(i + 1));
        writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), kinds[i]}});
        for (const char *command : {"CmdZero", "CmdGrossNet", "CmdTare", "CmdUnits"})
            addCondition(QLatin1String(command), QStringLiteral("Z"));
    }
    build();
    frame->ActionLayoutDirectionHorizontal->setChecked(true);
    reset();
    frame->resize(1024, 760); // the display of a window at its first-start size
    ASSERT_EQ(frame->GaugeFrames().size(), 3);
    // A large caption size (the frame's font follows it) and a long zoom.
    for (const int points : {28, 48}) {
        frame->cxBarEditItemFontSize->setValue(points);
        QApplication::processEvents();
        for (QWidget *f : frame->GaugeFrames()) {
            auto *g = static_cast<TFrameDisplayTcxGaugeControl *>(f);
            // Forces the pending layout, so the heights below are final and not those of the
            // previous font.
            g->layout()->activate();
            for (kv::ActionButton *b : {g->cxButton1, g->cxButton2, g->cxButton3, g->cxButton4}) {
                const QFontMetrics metrics(b->font());
                EXPECT_EQ(b->font().pointSize(), points);
                EXPECT_GE(b->height(), b->sizeHint().height()) << points << " pt " << b->text().toStdString();
                EXPECT_GT(b->height(), metrics.height()) << points << " pt " << b->text().toStdString();
                EXPECT_GT(b->width(), metrics.horizontalAdvance(b->text())) << points << " pt";
            }
        }
    }
    for (int i = 0; i < 18; ++i)
        frame->ActionZoomIn->trigger();
    QApplication::processEvents();
    for (QWidget *f : frame->GaugeFrames()) {
        auto *g = static_cast<TFrameDisplayTcxGaugeControl *>(f);
        g->layout()->activate();
        EXPECT_GE(g->cxButton2->height(), g->cxButton2->sizeHint().height());
        EXPECT_GT(g->cxButton2->height(), QFontMetrics(g->cxButton2->font()).height());
    }
}

// Two sizes are saved here. The caption size sets the caption and the buttons alike, while zoom
// changes the buttons and leaves the caption: 28 for both, then 31 for the buttons and 28 for the
// caption.
TEST_F(FrameDisplayTest, captionSizeAndZoomComeBackWithTheNextDisplay)
{
    store().SelectScale(QStringLiteral("Dial"));
    writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), 0}});
    addCondition(QStringLiteral("CmdZero"), QStringLiteral("Z"));
    const auto buttonPoints = [this] {
        auto *g = static_cast<TFrameDisplayTcxGaugeControl *>(frame->GaugeFrames().first());
        return g->cxButton1->font().pointSize();
    };
    const auto captionPoints = [this] {
        return frame->GaugeFrames().first()->findChild<QLabel *>(QStringLiteral("cxLabelDisplayCaption"))
            ->font()
            .pointSize();
    };

    build();
    reset();
    frame->cxBarEditItemFontSize->setValue(28);
    ASSERT_EQ(buttonPoints(), 28);
    frame.reset();
    build();
    reset(); // as the main window builds the display
    EXPECT_EQ(captionPoints(), 28);
    EXPECT_EQ(buttonPoints(), 28);

    for (int i = 0; i < 3; ++i)
        frame->ActionZoomIn->trigger();
    ASSERT_EQ(buttonPoints(), 31);
    frame.reset();
    build();
    reset();
    // The zoomed font must win over the saved caption size; applying the caption size last would
    // bring the buttons back to 28.
    EXPECT_EQ(buttonPoints(), 31);
    EXPECT_EQ(captionPoints(), 28);

    // Zoom 100% still returns to the default font, and that comes back too.
    frame->ActionZoomReset->trigger();
    const int standard = QApplication::font().pointSize();
    EXPECT_EQ(buttonPoints(), standard);
    frame.reset();
    build();
    reset();
    EXPECT_EQ(buttonPoints(), standard);
}

// 5000 is cut to the upper limit of 200, and a word that is neither true nor false must not switch
// the direction, which stays vertical. reset() is not needed, as the choices are read when the
// frame is built.
TEST_F(FrameDisplayTest, aDamagedChoicesFileKeepsSizesInRange)
{
    {
        // QSettings writes its changes out when it is destroyed, so the inner scope puts the file
        // on disk before build() reads it.
        QSettings ini(GetAppDocumentsFolder() + QStringLiteral("/FrameDisplay_ui.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("cxBarEditItemFontSize/EditValue"), 5000);
        ini.setValue(QStringLiteral("ActionLayoutDirectionHorizontal/Checked"), QStringLiteral("maybe"));
    }
    build();
    EXPECT_EQ(frame->FontSizeValue(), 200);
    EXPECT_TRUE(frame->ActionLayoutDirectionVertical->isChecked());
}

} // namespace

namespace {

// Averages the grey value over the pixels of area, from 0 for black to 1 for white. QRect's
// right() and bottom() are the last pixels inside, hence the <=. An empty area gives 0 and avoids
// a division by zero; the area must lie within the image.
double meanLuminance(const QImage &image, const QRect &area)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y)) / 255.0;
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace

// A command row wider than the window: the scroll bar's thumb is where the
// view is, it is the part of the bar that stands out, and the right arrow
// shows more of the right.
TEST_F(FrameDisplayTest, aRowWiderThanTheWindowScrollsWithAThumbWhereTheViewIs)
{
    store().SelectScale(QStringLiteral("Dial"));
    writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), 0}});
    for (const char *command : {"CmdZero", "CmdGrossNet", "CmdTare", "CmdUnits"})
        addCondition(QLatin1String(command), QStringLiteral("Z"));
    build();
    reset();
    frame->resize(1024, 760);
    frame->cxBarEditItemFontSize->setValue(48);
    for (int i = 0; i < 18; ++i)
        frame->ActionZoomIn->trigger();
    auto *scroll = frame->findChild<QScrollArea *>(QStringLiteral("ScrollBoxFrameLayout"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->horizontalScrollBar();
    ASSERT_TRUE(kvtest::waitFor([&] { return bar->isVisible() && bar->maximum() > 0; }));
    auto *gauge = static_cast<TFrameDisplayTcxGaugeControl *>(frame->GaugeFrames().first());
    const QWidget *content = scroll->widget();
    const QWidget *view = scroll->viewport();

    // The bar's range is what lies beyond the view, and its value how far the content is moved.
    EXPECT_EQ(bar->minimum(), 0);
    // With content 1500 wide in a view of 1000, maximum is 500 and pageStep 1000; at value 500 the
    // right edges meet.
    EXPECT_EQ(bar->maximum(), content->width() - view->width());
    EXPECT_EQ(bar->pageStep(), view->width());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(content->x(), 0) << "the view shows the left end";

    // Asks the style where it puts groove and thumb for the bar's present state. The option is
    // filled by hand because QScrollBar's initStyleOption() is protected. The state is read on
    // each call, so a later call shows a moved thumb.
    const auto thumb = [bar] {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.subControls = QStyle::SC_All;
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        return std::pair{groove, slider};
    };
    const auto [groove, slider] = thumb();
    ASSERT_FALSE(slider.isEmpty());
    EXPECT_LE(slider.left() - groove.left(), 2) << "the thumb starts at the left, as the view does";
    // The thumb takes about pageStep / (maximum + pageStep) of the groove, in the example above
    // 1000 / 1500, two thirds.
    EXPECT_GT(slider.width(), groove.width() / 2) << "most of the content is in view";

    // The thumb, not the rest of the track, is what stands out from the window.
    const QImage picture = bar->grab().toImage();
    const int middle = bar->height() / 2;
    // Both samples are 3 pixels high around the middle and stay about 4 pixels from the ends, away
    // from rounded corners and borders. With a thumb from 0 to 599 in a groove ending at 999, they
    // cover 4 to 595 and 603 to 994.
    const QRect thumbBand(slider.left() + 4, middle - 1, slider.width() - 8, 3);
    const QRect trackBand(slider.right() + 4, middle - 1, groove.right() - slider.right() - 8, 3);
    ASSERT_GT(trackBand.width(), 4);
    const double window = qGray(bar->palette().color(QPalette::Window).rgb()) / 255.0;
    // Distance from the window colour in either direction, so the check suits light and dark
    // palettes. A window at 0.9, a thumb at 0.5 and a track at 0.8 give 0.4 against 0.1, more than
    // the margin of 0.1 asks for.
    const double thumbStands = std::abs(meanLuminance(picture, thumbBand) - window);
    const double trackStands = std::abs(meanLuminance(picture, trackBand) - window);
    EXPECT_GT(thumbStands, trackStands + 0.1)
        << "thumb " << meanLuminance(picture, thumbBand) << ", track " << meanLuminance(picture, trackBand)
        << ", window " << window;

    // The right arrow moves the content left, so more of the rightmost button shows, and the thumb right.
    const auto shownOfUnits = [&] {
        // The button is mapped into the view's coordinates and cut to the view. The width of the
        // overlap is 0 when the button lies wholly outside.
        const QRect button(gauge->cxButton4->mapTo(view, QPoint(0, 0)), gauge->cxButton4->size());
        return (button & view->rect()).width();
    };
    const int before = shownOfUnits();
    ASSERT_LT(before, gauge->cxButton4->width()) << "the rightmost button is cut at first";
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(content->x(), -bar->value());
    EXPECT_GT(shownOfUnits(), before);
    // thumb() is asked again here, while slider still holds the place before the step.
    EXPECT_GT(thumb().second.left(), slider.left());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    EXPECT_EQ(shownOfUnits(), gauge->cxButton4->width()) << "at the right end the rightmost button shows whole";
}
