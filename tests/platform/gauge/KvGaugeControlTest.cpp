/*
 * Checks when a gauge control repaints and how its scales treat values, turns and layouts. For the
 * repaint tests a counter filters the application's events while a shown gauge runs in a real
 * event loop; the fixture lets the first paints pass and clears the count, then each test changes
 * the scales, runs events and compares the number of paints. The remaining tests never show the
 * control: they render it into a picture or ask a scale for its bounds.
 */
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include "KvTestSupport.h"

#include <QEvent>
#include <QImage>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Counts the paint passes in which a gauge painted, itself or what lies inside it.
class PaintCounter : public QObject
{
public:
    int paints = 0;

    // Filtering on the application rather than the gauge lets the counter see paints of widgets
    // inside the gauge as well. The application object must already exist, and the gauge must be a
    // top-level widget, since Qt sends update requests to the window.
    void watch(QWidget *gauge)
    {
        m_gauge = gauge;
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == m_gauge)
            ++m_passes;
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // A gauge and its children painting in one pass count once. If an update request makes
            // m_passes 3, the first paint stores 3 in m_counted, and further paints find the two
            // equal until the next request.
            if ((w == m_gauge || m_gauge->isAncestorOf(w)) && m_passes != m_counted) {
                m_counted = m_passes;
                ++paints;
            }
        }
        // The event is only observed; returning true would keep it from reaching its widget.
        return false;
    }

private:
    QWidget *m_gauge = nullptr;
    int m_passes = 0;
    // Differs from the initial m_passes, so a paint that comes before any update request is
    // counted too.
    int m_counted = -1;
};

// A shown gauge whose paints are counted, settled after its first paint.
class ShownGauge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.resize(300, 200);
        // Must come before show(), or the first paint that SetUp waits for could be missed.
        counter.watch(&control);
        circular = control.addScale<kv::GaugeCircularScale>();
        digital = control.addScale<kv::GaugeDigitalScale>();
        control.show();
        ASSERT_TRUE(kvtest::waitFor([this] { return counter.paints > 0; }));
        settle();
    }

    // Lets every posted paint happen, then starts counting afresh.
    void settle()
    {
        kvtest::runEventsFor(50);
        counter.paints = 0;
    }
    // The paints since the last count, once pending events have run.
    int paintsAfterEvents()
    {
        kvtest::runEventsFor(50);
        const int n = counter.paints;
        counter.paints = 0;
        return n;
    }

    // Members are destroyed in reverse order, so the counter goes first and Qt drops it as an
    // event filter before the gauge it points to is gone.
    kv::GaugeControl control;
    PaintCounter counter;
    kv::GaugeCircularScale *circular = nullptr;
    kv::GaugeDigitalScale *digital = nullptr;
};

TEST_F(ShownGauge, settingTheSameValuesAgainDoesNotRepaint)
{
    circular->setValue(12.5f);
    digital->setValue(QStringLiteral("12.5"));
    circular->captions().add()->setText(QStringLiteral("12.5"));
    // Discards the paints of the first round, so the count below belongs to the repeated values
    // alone.
    settle();

    circular->setValue(12.5f);
    digital->setValue(QStringLiteral("12.5"));
    circular->captions().first()->setText(QStringLiteral("12.5"));
    digital->setStyleName(digital->styleName());
    EXPECT_EQ(paintsAfterEvents(), 0);
}

TEST_F(ShownGauge, manyValuesBetweenTwoFramesPaintOnce)
{
    // The loop never returns to the event loop, so 400 changes are pending together. The last
    // value lies above the default maximum of 100, yet value() still reports 200.
    for (int i = 1; i <= 200; ++i) {
        circular->setValue(float(i));
        digital->setValue(QString::number(i));
    }
    EXPECT_EQ(paintsAfterEvents(), 1);
    EXPECT_EQ(circular->value(), 200.0f);
}

TEST_F(ShownGauge, valuesInEveryTurnOfTheLoopPaintOnceAFrameWithTheLatest)
{
    // A long frame, so that the turns below all fall inside one.
    control.setFrameInterval(1000);
    // This paint starts the long frame. The 29 changes that follow each get a turn of the event
    // loop but must wait for the frame to end, and then share one paint.
    digital->setValue(QStringLiteral("1"));
    ASSERT_TRUE(kvtest::waitFor([this] { return counter.paints == 1; }));
    counter.paints = 0;
    for (int i = 2; i <= 30; ++i) {
        digital->setValue(QString::number(i));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0) << "the next paint waits for the frame";
    ASSERT_TRUE(kvtest::waitFor([this] { return counter.paints == 1; }));
    EXPECT_EQ(digital->value(), "30");
}

TEST_F(ShownGauge, changesInsideAnUpdatePaintOnceAtItsEnd)
{
    // Updates nest: after two calls to beginUpdate() the first endUpdate() releases nothing, and
    // only the second lets the changes through as one paint.
    control.beginUpdate();
    control.beginUpdate();
    circular->setValue(30.0f);
    digital->setDigitCount(8);
    control.endUpdate();
    EXPECT_EQ(paintsAfterEvents(), 0) << "still inside the outer update";
    control.endUpdate();
    EXPECT_EQ(paintsAfterEvents(), 1);

    control.beginUpdate();
    control.endUpdate();
    EXPECT_EQ(paintsAfterEvents(), 0) << "an update without changes paints nothing";
}

TEST_F(ShownGauge, nonFiniteNumbersAreIgnored)
{
    circular->setValue(7.0f);
    settle();
    // NaN is unequal to everything, itself included, so a plain comparison with the stored value
    // would take it for a change each time.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        circular->setValue(bad);
        circular->setMaxValue(bad);
        circular->arcLayout().setCenterPositionFactorX(bad);
    }
    EXPECT_EQ(circular->value(), 7.0f);
    // The maximum and the centre were never set here, so these are their defaults, left untouched
    // by the refused numbers.
    EXPECT_EQ(circular->maxValue(), 100.0f);
    EXPECT_EQ(circular->arcLayout().centerPositionFactorX(), 0.5f);
    EXPECT_EQ(paintsAfterEvents(), 0);
}

// Works on a control that was never shown. The transparent start makes two pictures differ only
// where the gauge drew differently.
QImage renderOf(kv::GaugeControl &control)
{
    QImage img(control.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    control.render(&img);
    return img;
}

TEST(GaugeQuantitativeScale, aValueOutsideTheRangeDrawsAtTheRangesEnd)
{
    // The plus turns each lambda into a plain function pointer. Both then have one type, which the
    // braced list needs for its element type to be deduced.
    for (auto makeScale : {+[](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
                               return c.addScale<kv::GaugeCircularScale>();
                           },
                           +[](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
                               return c.addScale<kv::GaugeLinearScale>();
                           }}) {
        kv::GaugeControl control;
        control.resize(240, 160);
        kv::GaugeQuantitativeScale *scale = makeScale(control);
        scale->setValue(100.0f);
        const QImage atMax = renderOf(control);
        scale->setValue(250.0f);
        EXPECT_EQ(renderOf(control), atMax);
        EXPECT_EQ(scale->value(), 250.0f) << "the value itself is kept";
        scale->setValue(40.0f);
        // Shows that the picture does depend on the value; without this the equality above would
        // hold for a scale that draws no value at all.
        EXPECT_NE(renderOf(control), atMax);
    }
}

TEST(GaugeLinearScale, aQuarterTurnStandsTheScaleUpright)
{
    kv::GaugeControl control;
    control.resize(400, 400);
    auto *linear = control.addScale<kv::GaugeLinearScale>();
    // The control is square, so whether the bounds are wide or high comes from the scale and not
    // from the control.
    const QRectF flat = linear->bounds(control.rect());
    EXPECT_GT(flat.width(), flat.height());
    EXPECT_TRUE(linear->setRotationAngleOrdinal(1));
    const QRectF upright = linear->bounds(control.rect());
    EXPECT_LT(upright.width(), upright.height());
    // A refused ordinal returns false and leaves the earlier turn in place.
    EXPECT_FALSE(linear->setRotationAngleOrdinal(4));
    EXPECT_EQ(linear->rotationAngle(), kv::GaugeLinearRotation::Plus90);
}

TEST(GaugeLayout, aStretchedRectangularScaleFillsTheControlAndADialKeepsItsShape)
{
    kv::GaugeControl control;
    control.resize(500, 100);
    auto *digital = control.addScale<kv::GaugeDigitalScale>();
    auto *dial = control.addScale<kv::GaugeCircularScale>();
    // Unstretched, the digital scale keeps its proportions and the height of 100 limits its width;
    // stretched, it gives them up and takes the whole control. The dial offers no rectangular
    // layout, hence the null pointer below.
    EXPECT_LT(digital->bounds(control.rect()).width(), 500);
    digital->rectangularLayout()->setStretch(true);
    EXPECT_EQ(digital->bounds(control.rect()), QRectF(0, 0, 500, 100));
    const QRectF d = dial->bounds(control.rect());
    EXPECT_EQ(d.width(), d.height());
    EXPECT_EQ(dial->rectangularLayout(), nullptr);
}

} // namespace
