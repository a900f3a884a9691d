// The engine driving its gauge: styling from the display and caption rows,
// readings from a UDP scale on loopback, the lock and the no-data reset.
#include "DMScaleTestSupport.h"

#include "platform/gauge/KvGaugeColor.h"
#include "scale/GaugeControlHelpers.h"

#include <QSignalSpy>
#include <QUdpSocket>

namespace {

// Red sits in the lowest byte here, while the gauge holds alpha first and then red, so Red becomes
// 0xFFFF0000 on a segment and Blue becomes QColor(0, 0, 255). Grey and White read the same in both
// orders and cannot show a swapped byte; Red and Blue can.
constexpr qint32 Red = 0x0000FF; // platform colours are 0x00BBGGRR
constexpr qint32 Green = 0x00FF00;
constexpr qint32 Blue = 0xFF0000;
constexpr qint32 Grey = 0x404040;
constexpr qint32 White = 0xFFFFFF;

using kvtest::freeUdpPort;

// Holds the gauge control next to the engines of the base fixture. The engines keep links to
// scales inside this control, and a derived member is destroyed before the base's, so TearDown has
// to cut the links first. A test with a control of its own must detach from it before the test
// body ends.
class GaugeBindingTest : public EngineTest
{
protected:
    // A scale with the given display row; its other rows keep their defaults.
    void makeDisplayScale(const QString &name, const QVariantMap &display, const QVariantMap &port = {})
    {
        store().SelectScale(name);
        writeRow(store().QueryKilvora, display);
        writeRow(store().QueryScalePort, port);
    }

    // A gauge of the kind attached to an engine of the scale, as the display frame does it.
    kv::GaugeScale *attachGauge(TDMScale &engine, GaugeScaleKind kind, const QString &scaleName)
    {
        kv::GaugeScale *scale = AddGaugeScale(kind, &control);
        kv::GaugeScaleCaption *caption = AddGaugeScaleCaption(scale);
        // Attaching reads the look from the store's current rows, so the scale is selected again
        // here: after rows for A and then B were written, the store stands on B.
        store().SelectScale(scaleName);
        engine.AttachGaugeScale(scale);
        engine.AttachGaugeCaption(caption);
        return scale;
    }

    void TearDown() override
    {
        for (auto &engine : engines)
            engine->AttachGaugeScale(nullptr);
        EngineTest::TearDown();
    }

    kv::GaugeControl control;
};

// Sends datagrams to a UDP scale's listener.
class UdpIndicator
{
public:
    explicit UdpIndicator(quint16 port) : m_port(port) {}
    void send(const QByteArray &weightField)
    {
        m_socket.writeDatagram("\x02" + weightField + "\r\n", QHostAddress::LocalHost, m_port);
    }

private:
    quint16 m_port;
    QUdpSocket m_socket;
};

// Device layer 2 is UDP, and the port number travels as text in the field it shares with TCP. The
// five-second default keeps the no-data reset out of tests that are not about it; a shorter value
// brings it on.
QVariantMap udpPort(quint16 port, int timeOut = 5000)
{
    return {{"device_layer", 2},
            {"ip_address", "127.0.0.1"},
            {"tcp_port", QString::number(port)},
            {"time_out", timeOut}};
}

} // namespace

TEST(CaptionFormatDigitCount, countsCharactersLessOneForAnyPoints)
{
    // One point or several take off exactly one: "0000.00" has seven characters and gives 6, and
    // "00.0.0" has six and gives 5, not 4. Without a point the length stands.
    const struct
    {
        const char *format;
        int digits;
    } cases[] = {{"", 0}, {"000000", 6}, {"0000.00", 6}, {"0.000", 4}, {"00.0.0", 5}, {".", 0}, {"0", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(TDMScale::CaptionFormatDigitCount(QString::fromLatin1(c.format)), c.digits) << c.format;
}

TEST_F(GaugeBindingTest, digitalScaleWithHiddenBackgroundTakesTheRowsLookAndColours)
{
    makeDisplayScale("Scale1", {{"caption_format", "0.000"},
                                {"style_name", "Red"},
                                {"display_mode", 0x103}, // only the low byte is the mode
                                {"background_visible", 0},
                                {"pixel_color_on", Red},
                                {"pixel_color_off", Grey},
                                {"pixel_color_motion", White},
                                {"background_color", Blue}});
    TDMScale &engine = newEngine();
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(engine, 1, "Scale1"));
    ASSERT_NE(digital, nullptr);

    // "0.000" is five characters with a point, which leaves four digits.
    EXPECT_EQ(digital->digitCount(), 4);
    EXPECT_EQ(digital->styleName(), "Red");
    // 0x103 & 0xFF is 3, and 3 selects this mode.
    EXPECT_EQ(digital->displayMode(), kv::GaugeDigitalDisplayMode::Matrix5x8Squares);
    EXPECT_FALSE(digital->showBackground());
    // The row's 0x0000FF arrives with its red and blue bytes exchanged and full alpha added:
    // 0xFFFF0000.
    EXPECT_EQ(digital->segmentColorOn(), 0xFFFF0000u);
    EXPECT_EQ(digital->segmentColorOff(), 0xFF404040u);
    EXPECT_FALSE(control.isTransparent());
    EXPECT_EQ(control.color(), QColor(0, 0, 255));
    // The engine keeps these two colours in platform form after the attach, because it chooses
    // between them again when it shows a weight.
    EXPECT_EQ(engine.PixelColorOn, Red);
    EXPECT_EQ(engine.PixelColorMotion, White);
    EXPECT_TRUE(engine.GaugeScaleIsDigital());
}

// With the background shown, the row's colours are held back: the segments stay at
// kGaugeDefaultColor and the control stays transparent instead of turning Blue.
TEST_F(GaugeBindingTest, shownBackgroundKeepsTheStyleColoursAndIsNeverGivenTheMotionColour)
{
    makeDisplayScale("Scale1", {{"background_visible", 1},
                                {"pixel_color_on", Red},
                                {"pixel_color_off", Grey},
                                {"pixel_color_motion", White},
                                {"background_color", Blue}});
    TDMScale &engine = newEngine();
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(engine, 1, "Scale1"));
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->segmentColorOn(), kv::kGaugeDefaultColor);
    EXPECT_EQ(digital->segmentColorOff(), kv::kGaugeDefaultColor);
    EXPECT_TRUE(control.isTransparent());

    // Motion comes first and rest second, so both sides of the colour choice run. With a hidden
    // background the first pass would turn the segments White; here the digits update and the
    // colour stays put.
    for (WeightStatusFlags flags : {WeightStatusMotion, WeightStatusFlags(0)}) {
        engine.DisplayText = "12.5";
        engine.StatusFlags = flags;
        engine.ShowOnDigitalGauge();
        EXPECT_EQ(digital->value(), "12.5");
        EXPECT_EQ(digital->segmentColorOn(), kv::kGaugeDefaultColor);
    }
}

TEST_F(GaugeBindingTest, eachDigitalGaugeKeepsTheColoursOfItsOwnScale)
{
    makeDisplayScale("A",
                     {{"background_visible", 0}, {"pixel_color_on", Red}, {"pixel_color_motion", White}});
    makeDisplayScale("B",
                     {{"background_visible", 0}, {"pixel_color_on", Green}, {"pixel_color_motion", Blue}});
    // This control lives on the test's stack and ends before TearDown runs, which is why b is
    // detached by hand on the last line.
    kv::GaugeControl otherControl;
    TDMScale &a = newEngine();
    auto *gaugeA = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(a, 1, "A"));
    TDMScale &b = newEngine();
    // attachGauge puts its scale on the fixture's control, so the second gauge is built by hand. b
    // attaches while the store stands on B; a has already taken its colours from A.
    store().SelectScale("B");
    auto *gaugeB = static_cast<kv::GaugeDigitalScale *>(AddGaugeScale(1, &otherControl));
    b.AttachGaugeScale(gaugeB);
    ASSERT_NE(gaugeA, nullptr);

    // The store now shows B; A still lights in its own colours.
    a.StatusFlags = WeightStatusMotion;
    a.ShowOnDigitalGauge();
    // White was copied from A's row at attach. Reading the store now would give B's motion colour,
    // Blue.
    EXPECT_EQ(gaugeA->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(White));
    a.StatusFlags = 0;
    a.ShowOnDigitalGauge();
    EXPECT_EQ(gaugeA->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Red));
    b.StatusFlags = WeightStatusMotion;
    b.ShowOnDigitalGauge();
    EXPECT_EQ(gaugeB->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Blue));
    b.AttachGaugeScale(nullptr);
}

// The row asks for Blue behind a hidden background, the same request that colours the control for
// a digital scale. For a dial the control's colour stays an invalid QColor.
TEST_F(GaugeBindingTest, quantitativeScaleTakesOnlyStyleAndBackground)
{
    makeDisplayScale("Scale1",
                     {{"style_name", "DarkNight"}, {"background_visible", 0}, {"background_color", Blue}});
    TDMScale &engine = newEngine();
    kv::GaugeScale *dial = attachGauge(engine, 7, "Scale1");
    EXPECT_EQ(dial->styleName(), "DarkNight");
    EXPECT_FALSE(dial->showBackground());
    EXPECT_FALSE(control.color().isValid()); // the control colour is a digital matter
    EXPECT_FALSE(engine.GaugeScaleIsDigital());
}

// The settings page keeps its engine's data sources on: every edit reaches the preview.
TEST_F(GaugeBindingTest, editsOfTheDisplayRowReachTheAttachedGaugeFieldByField)
{
    makeDisplayScale("Scale1",
                     {{"background_visible", 0}, {"caption_format", "000000"}, {"pixel_color_on", Red}});
    TDMScale &engine = newEngine();
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(engine, 1, "Scale1"));
    ASSERT_NE(digital, nullptr);
    // From here a change to a field calls the engine's handler at once, so the checks below follow
    // each edit directly with no Post between. The attach came earlier, so the handler has a gauge
    // to pass the value to.
    engine.EnableDataSources();
    QSignalSpy lookNews(&engine, &TDMScale::scaleLookAndFeel);

    kvdb::TableQuery *row = store().QueryKilvora;
    row->Edit();
    row->FieldByName("pixel_color_on").SetAsInteger(Green);
    EXPECT_EQ(digital->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Green));
    EXPECT_EQ(engine.PixelColorOn, Green);
    row->FieldByName("caption_format").SetAsString("00.00");
    // "00.00" has five characters and one point: four digits.
    EXPECT_EQ(digital->digitCount(), 4);
    row->FieldByName("display_mode").SetAsInteger(4);
    EXPECT_EQ(digital->displayMode(), kv::GaugeDigitalDisplayMode::Matrix8x14Dots);
    row->FieldByName("background_visible").SetAsInteger(1);
    EXPECT_TRUE(digital->showBackground());
    // Turning the background on takes the segments back to the default, although the row still
    // holds Green.
    EXPECT_EQ(digital->segmentColorOn(), kv::kGaugeDefaultColor);
    EXPECT_TRUE(control.isTransparent());
    row->Post();
    EXPECT_TRUE(kvtest::waitFor([&] { return lookNews.count() >= 3; }));

    // The action re-applies the whole row.
    digital->setDigitCount(9);
    // Nine digits match no format used in this test, so a count of 4 afterwards can only come from
    // the row's "00.00".
    engine.ActionSkinForm->trigger();
    EXPECT_EQ(digital->digitCount(), 4);
    engine.DisableDataSources();
}

TEST_F(GaugeBindingTest, editsOfTheDisplayRowReachADialOnlyThroughStyleAndBackground)
{
    makeDisplayScale("Scale1", {{"style_name", "Classic"}, {"background_visible", 1}});
    TDMScale &engine = newEngine();
    kv::GaugeScale *dial = attachGauge(engine, 0, "Scale1");
    engine.EnableDataSources();
    kvdb::TableQuery *row = store().QueryKilvora;
    row->Edit();
    row->FieldByName("caption_format").SetAsString("0.0");
    row->FieldByName("pixel_color_on").SetAsInteger(Green);
    EXPECT_EQ(dial->styleName(), "Classic");
    EXPECT_TRUE(dial->showBackground());
    row->FieldByName("style_name").SetAsString("Military");
    row->FieldByName("background_visible").SetAsInteger(0);
    EXPECT_EQ(dial->styleName(), "Military");
    EXPECT_FALSE(dial->showBackground());
    row->Cancel();
    engine.DisableDataSources();
}

TEST_F(GaugeBindingTest, captionRowFillsTheMembersAndReachesTheDialThroughAttach)
{
    store().SelectScale("Scale1");
    writeRow(store().QueryKilvoraCaption, {{"pos_factor_x", 0.25},
                                           {"pos_factor_y", 0.8},
                                           {"font_color", Red},
                                           {"font_name", "DejaVu Serif"},
                                           {"font_size", 14},
                                           {"font_style", 1 | 4},
                                           {"rotation_angle", 15.0},
                                           {"visible", 1}});
    TDMScale &engine = newEngine();
    EXPECT_FLOAT_EQ(engine.CaptionPosFactorX, 0.25f); // the caption source follows the store from the start
    EXPECT_FLOAT_EQ(engine.CaptionPosFactorY, 0.8f);
    EXPECT_EQ(engine.CaptionFont.family(), "DejaVu Serif");
    EXPECT_EQ(engine.CaptionFont.pointSize(), 14);
    // Style bits 1 and 4 are set and the bit between them is not, so bold and underline come on
    // and italic stays off.
    EXPECT_TRUE(engine.CaptionFont.bold());
    EXPECT_FALSE(engine.CaptionFont.italic());
    EXPECT_TRUE(engine.CaptionFont.underline());
    EXPECT_TRUE(engine.CaptionVisible);

    kv::GaugeScale *dial = attachGauge(engine, 5, "Scale1");
    kv::GaugeScaleCaption *caption = dial->captions().first();
    EXPECT_TRUE(caption->useOwnFont());
    EXPECT_FLOAT_EQ(caption->centerPositionFactorX(), 0.25f);
    EXPECT_FLOAT_EQ(caption->centerPositionFactorY(), 0.8f);
    EXPECT_EQ(caption->font().family(), "DejaVu Serif");
    EXPECT_EQ(caption->fontColor(), QColor(255, 0, 0));
    EXPECT_FLOAT_EQ(caption->rotationAngle(), 15.0f);
    EXPECT_TRUE(caption->isVisible());

    // Edits fill the members one field at a time, but never touch the gauge.
    kvdb::TableQuery *row = store().QueryKilvoraCaption;
    row->Edit();
    row->FieldByName("rotation_angle").SetAsFloat(90.0);
    EXPECT_FLOAT_EQ(engine.CaptionRotationAngle, 90.0f);
    // The member has moved to 90 while the gauge keeps 15: caption edits stop at the engine, and
    // it is an attach that passes the members on.
    EXPECT_FLOAT_EQ(caption->rotationAngle(), 15.0f);
    row->Cancel();
}

TEST_F(GaugeBindingTest, wholeCaptionRowWhileEditingIsIgnored)
{
    store().SelectScale("Scale1");
    writeRow(store().QueryKilvoraCaption, {{"pos_factor_x", 0.3}, {"visible", 1}});
    TDMScale &engine = newEngine();
    ASSERT_FLOAT_EQ(engine.CaptionPosFactorX, 0.3f);

    kvdb::TableQuery *row = store().QueryKilvoraCaption;
    row->Edit();
    // Zero marks the member: a handler that read the row would put 0.3 back. The null field in the
    // next call stands for a change of the whole record.
    engine.CaptionPosFactorX = 0.0f;
    engine.DataSourceKilvoraCaptionDataChange(engine.DataSourceKilvoraCaption, nullptr);
    EXPECT_FLOAT_EQ(engine.CaptionPosFactorX, 0.0f);
    // A change that names its field gets through while the row is edited; the guard concerns
    // whole-record changes alone.
    row->FieldByName("visible").SetAsInteger(0);
    EXPECT_FALSE(engine.CaptionVisible);
    row->Cancel();
}

TEST_F(GaugeBindingTest, lockedWeightFreezesTheDigitsWhileTheColourStillFollowsMotion)
{
    const quint16 port = freeUdpPort();
    makeDisplayScale("Scale1",
                     {{"background_visible", 0}, {"pixel_color_on", Green}, {"pixel_color_motion", Red}},
                     udpPort(port));
    addCondition("motion", "M");
    TDMScale &engine = assignedEngine("Scale1");
    // A UDP listener is bound during the assignment, so the port is open without waiting; a TCP
    // scale has to be waited for.
    ASSERT_TRUE(engine.IsPortOpen());
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(engine, 1, "Scale1"));
    ASSERT_NE(digital, nullptr);

    UdpIndicator indicator(port);
    indicator.send("GS 12.50kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return digital->value() == "12.50"; }));
    EXPECT_EQ(digital->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Green));

    engine.ScaleLockWeight->trigger();
    indicator.send("GS M 13.75kg");
    // The lock holds the gauge and not the engine, so the wait watches DisplayText; the gauge
    // would still read 12.50 however long the test waited.
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText == "13.75"; }));
    EXPECT_EQ(digital->value(), "12.50");
    EXPECT_EQ(digital->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Red));

    engine.ScaleLockWeight->trigger();
    indicator.send("GS 14.00kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return digital->value() == "14.00"; }));
    EXPECT_EQ(digital->segmentColorOn(), kv::gaugeAlphaColorFromPlatform(Green));
}

TEST_F(GaugeBindingTest, dialShowsThousandthsWithTheTextAsCaptionAndIgnoresNonNumbers)
{
    const quint16 port = freeUdpPort();
    makeDisplayScale("Scale1", {}, udpPort(port));
    TDMScale &engine = assignedEngine("Scale1");
    auto *dial = dynamic_cast<kv::GaugeQuantitativeScale *>(attachGauge(engine, 0, "Scale1"));
    ASSERT_NE(dial, nullptr);

    UdpIndicator indicator(port);
    indicator.send("GS 1500kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return dial->captions().first()->text() == "1500"; }));
    // The dial counts in thousands: 1500 / 1000 is 1.5, while the caption keeps the text as
    // received.
    EXPECT_FLOAT_EQ(dial->value(), 1.5f);

    // No digit: an empty display text leaves value and caption alone.
    indicator.send("GS kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText.isEmpty(); }));
    EXPECT_FLOAT_EQ(dial->value(), 1.5f);
    EXPECT_EQ(dial->captions().first()->text(), "1500");

    // A comma as decimal separator is a number in every locale.
    indicator.send("GS 12,5kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return dial->captions().first()->text() == "12,5"; }));
    EXPECT_FLOAT_EQ(dial->value(), 0.0125f);

    // On a dial the lock holds value and caption together, so again DisplayText is the sign that
    // the packet was handled.
    engine.ScaleLockWeight->trigger();
    indicator.send("GS 2000kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return engine.DisplayText == "2000"; }));
    EXPECT_FLOAT_EQ(dial->value(), 0.0125f);
    EXPECT_EQ(dial->captions().first()->text(), "12,5");
}

TEST_F(GaugeBindingTest, noDataResetDropsALinearBarToZeroAndBlanksItsCaption)
{
    const quint16 port = freeUdpPort();
    // 300 ms is short enough to wait out, but it still has to cover the check of the value after
    // the packet arrives: later than that, the bar is already back at zero.
    makeDisplayScale("Scale1", {}, udpPort(port, 300));
    TDMScale &engine = assignedEngine("Scale1");
    auto *bar = dynamic_cast<kv::GaugeLinearScale *>(attachGauge(engine, 2, "Scale1"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(engine.GaugeCaption, bar->captions().first());

    UdpIndicator indicator(port);
    indicator.send("GS 40000kg");
    ASSERT_TRUE(kvtest::waitFor([&] { return bar->captions().first()->text() == "40000"; }));
    EXPECT_FLOAT_EQ(bar->value(), 40.0f);
    ASSERT_TRUE(kvtest::waitFor([&] { return bar->captions().first()->text().isEmpty(); }));
    EXPECT_FLOAT_EQ(bar->value(), 0.0f);
}

TEST_F(GaugeBindingTest, disconnectShowsTheIdleTextOnDigitalAndDial)
{
    const quint16 port = freeUdpPort();
    makeDisplayScale("Scale1", {}, udpPort(port));
    TDMScale &engine = assignedEngine("Scale1");
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(attachGauge(engine, 1, "Scale1"));
    // The gauge is locked first to show that the lock, which holds back weights, does not hold
    // back the idle text.
    engine.ScaleLockWeight->trigger();
    engine.SetIdleText("----");
    engine.PortDisconnect->trigger();
    EXPECT_EQ(digital->value(), "----");

    kv::GaugeControl dialControl;
    // The first engine has closed its input, so a second one on the same scale can use the same
    // port.
    TDMScale &other = assignedEngine("Scale1");
    auto *dial = static_cast<kv::GaugeQuantitativeScale *>(AddGaugeScale(0, &dialControl));
    AddGaugeScaleCaption(dial);
    other.AttachGaugeScale(dial);
    // An idle text that is a number moves the dial like a weight: 250 / 1000 is 0.25. It becomes
    // the caption as well.
    other.SetIdleText("250");
    other.PortDisconnect->trigger();
    EXPECT_FLOAT_EQ(dial->value(), 0.25f);
    EXPECT_EQ(dial->captions().first()->text(), "250");
    other.AttachGaugeScale(nullptr);
}
