/*
 * Checks on a real window which part of a gauge repaints after a change, how often and in which
 * paint pass, and that a partial repaint leaves the right pixels. GaugeWindow holds one gauge over
 * a patterned ground, and its PaintLog notes the paints through event filters. A typical test
 * waits for the first paint, settles, sets a value, waits for the paint, copies the painted region
 * and settles again, because settling clears the log. It then builds a second window directly with
 * the same look and value and expects the same pixels. The last two tests place several gauges in
 * one window and compare pass numbers instead.
 */
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Notes the paints of a gauge control (its own and those of what lies inside
// it), the region they covered and the paint pass they came in (the passes are
// counted on the window). Paints of one pass count once.
class PaintLog : public QObject
{
public:
    // Passes with a paint in the gauge since this was last zeroed; the tests zero it directly,
    // without touching lastPass.
    int paints = 0;
    QRegion painted; // in the gauge's coordinates
    int lastPass = -1;
    // Goes up only in a log that watches a window. It is compared for equality or order and not
    // read as an exact count, so the size of its steps does not matter.
    int passes = 0;
    // The log of the window, which counts the passes for a log on a widget in it.
    const PaintLog *window = nullptr;

    // Counts the paint passes of a window.
    void watchWindow(QWidget *w)
    {
        m_window = w;
        w->installEventFilter(this);
    }
    // The filter sits on the application, not on the gauge, because an object's own filter does
    // not see the events of its children. It therefore receives events for objects all over the
    // program, and eventFilter has to pick out those of m_gauge and its descendants.
    void watchGauge(QWidget *gauge)
    {
        m_gauge = gauge;
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends the window an UpdateRequest before it paints the widgets that are due, so the
        // number has already moved on when the paint events of that pass arrive.
        if (event->type() == QEvent::UpdateRequest && watched == m_window)
            ++passes;
        // The application's filter also sees objects that are not widgets, so the type is tested
        // before the cast below.
        if (event->type() == QEvent::Paint && m_gauge && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w == m_gauge || m_gauge->isAncestorOf(w)) {
                // Logs on two gauges can only be compared if both take their number from the same
                // window log; a log with no window set uses its own.
                const int pass = window ? window->passes : passes;
                // Several widgets inside the gauge may paint in one pass, and that counts once.
                // The test for zero is needed after a reset: lastPass still holds the old number,
                // and a new paint must count even if the number has not changed.
                if (pass != lastPass || paints == 0)
                    ++paints;
                // The region comes in the painting widget's coordinates; mapTo gives that widget's
                // offset in the gauge, which is (0, 0) for the gauge itself.
                painted += static_cast<QPaintEvent *>(event)->region().translated(w->mapTo(m_gauge, QPoint()));
                lastPass = pass;
            }
        }
        // The log only listens: returning true would swallow the event and stop the paint.
        return false;
    }

private:
    QWidget *m_window = nullptr;
    QWidget *m_gauge = nullptr;
};

// What a gauge is set to, apart from its value.
struct Look
{
    kv::GaugeDigitalDisplayMode mode = kv::GaugeDigitalDisplayMode::Segment7;
    bool transparent = true;
    QString style = QStringLiteral("Classic");
    int digits = 6;
};

// A window with a patterned background, so a transparent gauge shows what lies
// under it, holding one gauge control of an odd size (cells fall between pixels).
class GaugeWindow
{
public:
    // `build` adds the control's scales and gives them their looks and values.
    explicit GaugeWindow(const std::function<void(kv::GaugeControl &)> &build)
    {
        window.resize(380, 150);
        // A tiled pattern: a gradient would be drawn a little differently in a part.
        QImage tile(7, 5, QImage::Format_RGB32);
        // The 35 pixels of the tile all differ, so ground redrawn even one pixel out of place
        // shows up in a comparison. The channels stay in range: the last pixel, x = 6 and y = 4,
        // is (212, 224, 84).
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                tile.setPixel(x, y, qRgb(0x20 + 30 * x, 0x40 + 40 * y, 0x90 - 10 * x));
        QPalette pal = window.palette();
        pal.setBrush(QPalette::Window, QBrush(tile));
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        control = new kv::GaugeControl(&window);
        control->setGeometry(11, 13, 347, 119);
        // The scales get their looks and values before the window is shown, so the first paint
        // already has them. The log is attached before show() too, so that this first paint is
        // counted; the tests wait for it.
        build(*control);
        log.watchWindow(&window);
        log.watchGauge(control);
        window.show();
    }

    // Lets every paint that is due happen, and forgets them.
    void settle()
    {
        // Whoever needs the painted region must copy it before calling this. lastPass is kept.
        kvtest::runEventsFor(60);
        log.paints = 0;
        log.painted = QRegion();
    }

    // The pixels on screen where the gauge is.
    QImage pixels() const
    {
        // The whole window is grabbed and then cut to the gauge, whose geometry is in window
        // coordinates. The cut counts in image pixels, so it fits the gauge where one widget unit
        // is one screen pixel.
        return window.screen()->grabWindow(window.winId()).toImage().copy(control->geometry());
    }

    // Declared before log, so log is destroyed first and its filters are gone before the window
    // deletes the gauge it points to.
    QWidget window;
    kv::GaugeControl *control = nullptr;
    PaintLog log;
};

// Sets every field of the look, so a gauge changed step by step and one newly built end with the
// same settings. A transparent look shows the scale's own background with default segment colours;
// an opaque one fills the control with a colour, hides that background and sets both segment
// colours.
void applyLook(kv::GaugeControl &control, kv::GaugeDigitalScale &digital, const Look &look)
{
    digital.setDisplayMode(look.mode);
    digital.setDigitCount(look.digits);
    control.setTransparent(look.transparent);
    control.setColor(look.transparent ? QColor() : QColor(0x10, 0x18, 0x10));
    digital.setShowBackground(look.transparent);
    digital.setSegmentColorOn(look.transparent ? kv::kGaugeDefaultColor : 0xff40ff40u);
    digital.setSegmentColorOff(look.transparent ? kv::kGaugeDefaultColor : 0x30204020u);
    digital.setStyleName(look.style);
}

// A window with a digital gauge; `digital`, when given, receives its scale.
std::unique_ptr<GaugeWindow> digitalWindow(const Look &look, const QString &value,
                                           kv::GaugeDigitalScale **digital = nullptr)
{
    // The function runs inside GaugeWindow's constructor, so the references it captures are still
    // alive and the caller's pointer is filled before this returns.
    return std::make_unique<GaugeWindow>([&](kv::GaugeControl &control) {
        auto *scale = control.addScale<kv::GaugeDigitalScale>();
        applyLook(control, *scale, look);
        scale->setValue(value);
        if (digital)
            *digital = scale;
    });
}

// One change to a gauge that stays on screen. The look carries over from step to step, so a step
// names only what differs from the one before.
struct Step
{
    QString value;
    std::function<void(Look &)> change; // a change of the look before the value, if any
    bool partial;                       // only some cells need paint
};

TEST(GaugeRepaint, partialRepaintsLeaveTheSamePixelsAsAWholePaint)
{
    const auto mode = [](kv::GaugeDigitalDisplayMode m) { return [m](Look &l) { l.mode = m; }; };
    // With six cells, -1234.5 fills them all: a minus and five digits, the point taking no cell of
    // its own. 1234567 needs seven and overflows, while 1234.57 has six digits and fits again.
    const std::vector<Step> steps = {
        {"12.34", {}, true},
        {"12.35", {}, true},
        {"12.45", {}, true},
        {"9.99", {}, true},     // fewer cells lit, the point moves
        {"123.4", {}, true},    // the point moves again
        {"-1234.5", {}, true},  // every cell lit
        {"1234567", {}, true},  // does not fit: the overflow pattern
        {"1234.57", {}, true},  // and back
        {"1234.57", mode(kv::GaugeDigitalDisplayMode::Segment14), false},
        {"1234.58", {}, true},
        {"-0.5", [](Look &l) { l.style = QStringLiteral("DeepFire"); }, false},
        {".5", {}, true},
        {"8.8.8.8", mode(kv::GaugeDigitalDisplayMode::Matrix5x8Dots), false},
        {"8.8.8.9", {}, true},
        {"42", mode(kv::GaugeDigitalDisplayMode::Matrix8x14Squares), false},
        {"43", {}, true},
    };
    for (const bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "transparent over its window" : "opaque with its own colours");
        Look look;
        look.transparent = transparent;
        kv::GaugeDigitalScale *digital = nullptr;
        const auto window = digitalWindow(look, QString(), &digital);
        GaugeWindow &shown = *window;
        // Without this wait the first paint of the whole window could be taken for the paint of
        // the first step.
        ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
        shown.settle();
        for (const Step &step : steps) {
            SCOPED_TRACE(step.value.toStdString());
            if (step.change) {
                step.change(look);
                applyLook(*shown.control, *digital, look);
            }
            digital->setValue(step.value);
            ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
            const QRegion painted = shown.log.painted;
            shown.settle();
            // Taken now: another window coming up may repaint this one whole.
            const QImage got = shown.pixels();
            if (step.partial) {
                // The difference is empty only when the whole gauge was painted, so some part must
                // have been left alone.
                EXPECT_FALSE((QRegion(shown.control->rect()) - painted).isEmpty()) << "a value paints only its cells";
            }

            const auto fresh = digitalWindow(look, step.value);
            ASSERT_TRUE(kvtest::waitFor([&] { return fresh->log.paints > 0; }));
            fresh->settle();
            const QImage want = fresh->pixels();
            // Two failed grabs would both be null images and compare equal.
            ASSERT_FALSE(want.isNull());
            ASSERT_EQ(got, want);
        }
    }
}

TEST(GaugeRepaint, aValueOnAnOpaquePanelPaintsNothingBeneathAndAPanelTurnedOffPaintsAsBefore)
{
    // Counts the paints of the window itself: its background under the gauge.
    struct WindowPaints : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } windowPaints;
    Look look;
    kv::GaugeDigitalScale *digital = nullptr;
    const auto window = digitalWindow(look, QStringLiteral("1.00"), &digital);
    GaugeWindow &shown = *window;
    shown.window.installEventFilter(&windowPaints);
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));

    const struct
    {
        bool panel;
        int windowPaints; // -1: some
    } cases[] = {{true, 0}, {false, -1}, {true, 0}};
    // Runs on through all the cases, so every value is new: 1.01 to 1.03 with the panel, 1.04 to
    // 1.06 without it and 1.07 to 1.09 with it again.
    int step = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.panel ? "panel shown" : "no panel");
        digital->setShowBackground(c.panel);
        for (int i = 0; i < 3; ++i, ++step) {
            // Lets the paints of the panel change or of the previous comparison finish before the
            // count is zeroed, so that they are not charged to this value.
            shown.settle();
            windowPaints.count = 0;
            const QString value = QStringLiteral("1.%1").arg(step, 2, 10, QLatin1Char('0'));
            digital->setValue(value);
            ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
            shown.settle();
            if (i > 0) { // the first value after the change may repaint the whole gauge
                if (c.windowPaints < 0)
                    EXPECT_GT(windowPaints.count, 0) << "what is beneath shows through";
                else
                    EXPECT_EQ(windowPaints.count, c.windowPaints) << value.toStdString();
            }
            const QImage got = shown.pixels();
            const auto fresh = digitalWindow(look, value, &digital);
            kv::GaugeDigitalScale *freshScale = digital;
            freshScale->setShowBackground(c.panel);
            ASSERT_TRUE(kvtest::waitFor([&] { return fresh->log.paints > 0; }));
            fresh->settle();
            ASSERT_EQ(got, fresh->pixels()) << value.toStdString();
            // The call for the fresh window pointed digital at that window's scale, which goes
            // away at the end of this round; the next value must go to the gauge under test.
            digital = static_cast<kv::GaugeDigitalScale *>(shown.control->scale(0));
        }
    }

    // The panel goes inside an update and the window paints before it ends:
    // the gauge shows its new look whole.
    shown.settle();
    shown.control->beginUpdate();
    digital->setShowBackground(false);
    // repaint() paints at once, without waiting for the event loop, so the picture is taken while
    // the update is still open.
    shown.window.repaint();
    const QImage during = shown.pixels();
    shown.control->endUpdate();
    // The value is read from the shown gauge before the call points digital at the new scale, so
    // the next line turns off the panel in the fresh window.
    const auto fresh = digitalWindow(look, digital->value(), &digital);
    digital->setShowBackground(false);
    ASSERT_TRUE(kvtest::waitFor([&] { return fresh->log.paints > 0; }));
    fresh->settle();
    EXPECT_EQ(during, fresh->pixels());
}

TEST(GaugeRepaint, aHiddenGaugeShowsItsLatestValueWhenShownAndPaintsItsChangesAfterwards)
{
    const Look look;
    kv::GaugeDigitalScale *digital = nullptr;
    const auto window = digitalWindow(look, QStringLiteral("1.00"), &digital);
    GaugeWindow &shown = *window;
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();

    // The wait is not asserted here because ASSERT_TRUE needs a function that returns nothing, and
    // this one returns the picture.
    const auto pixelsOf = [&look](const QString &value) {
        const auto fresh = digitalWindow(look, value);
        kvtest::waitFor([&] { return fresh->log.paints > 0; });
        fresh->settle();
        return fresh->pixels();
    };
    shown.control->hide();
    shown.settle();
    // Two values arrive while the gauge is hidden; the comparison after show() expects the second,
    // 2.50.
    digital->setValue(QStringLiteral("2.00"));
    digital->setValue(QStringLiteral("2.50"));
    shown.settle();
    EXPECT_EQ(shown.log.paints, 0) << "hidden";
    shown.control->show();
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();
    EXPECT_EQ(shown.pixels(), pixelsOf(QStringLiteral("2.50")));

    digital->setValue(QStringLiteral("3.75"));
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();
    EXPECT_EQ(shown.pixels(), pixelsOf(QStringLiteral("3.75")));
}

TEST(GaugeRepaint, aNeedleOrBarRepaintsWhereItWasAndIsAndLeavesTheSamePixels)
{
    using Make = kv::GaugeQuantitativeScale *(*)(kv::GaugeControl &);
    const struct
    {
        const char *kind;
        // A plain function pointer, so the functions below capture nothing and spell out their
        // return type: each addScale call gives a pointer to its own kind of scale.
        Make make;
    } kinds[] = {
        {"circular", [](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
             return c.addScale<kv::GaugeCircularScale>();
         }},
        {"wide", [](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
             return c.addScale<kv::GaugeCircularWideScale>();
         }},
        {"quarter right", [](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
             return c.addScale<kv::GaugeCircularQuarterRightScale>();
         }},
        {"linear", [](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
             return c.addScale<kv::GaugeLinearScale>();
         }},
        {"linear upright", [](kv::GaugeControl &c) -> kv::GaugeQuantitativeScale * {
             auto *linear = c.addScale<kv::GaugeLinearScale>();
             linear->setRotationAngle(kv::GaugeLinearRotation::Minus90);
             return linear;
         }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        // Builds the same gauge for the long-lived window and for each fresh one. The caption is
        // fixed content that a partial repaint of the needle must leave intact.
        const auto gauge = [&](float value, kv::GaugeQuantitativeScale **out) {
            return std::make_unique<GaugeWindow>([&](kv::GaugeControl &control) {
                control.setTransparent(true);
                kv::GaugeQuantitativeScale *scale = kind.make(control);
                scale->captions().add()->setText(QStringLiteral("kg"));
                scale->setValue(value);
                if (out)
                    *out = scale;
            });
        };
        kv::GaugeQuantitativeScale *scale = nullptr;
        const auto window = gauge(0.0f, &scale);
        GaugeWindow &shown = *window;
        ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
        shown.settle();
        // Starting from 0, the values take in a small step (12.5 to 13), long jumps both ways (13
        // to 61.7, 99.2 to 0.4) and both ends, so the old and new places of the needle lie close
        // together in some rounds and far apart in others.
        for (const float value : {12.5f, 13.0f, 61.7f, 100.0f, 99.2f, 0.4f, 0.0f}) {
            SCOPED_TRACE(value);
            scale->setValue(value);
            ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
            const QRegion painted = shown.log.painted;
            shown.settle();
            const QImage got = shown.pixels();
            EXPECT_FALSE((QRegion(shown.control->rect()) - painted).isEmpty()) << "a value paints only the needle";

            const auto fresh = gauge(value, nullptr);
            ASSERT_TRUE(kvtest::waitFor([&] { return fresh->log.paints > 0; }));
            fresh->settle();
            ASSERT_EQ(got, fresh->pixels());
        }
        // The loop ended at 0. These three values are set with no events run between them, so the
        // paint awaited below is for the move from 0 to the end.
        scale->setValue(150.0f); // pinned at the end, where 100 left it
        scale->setValue(100.0f);
        scale->setValue(120.0f);
        EXPECT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; })) << "100 after 0 moves the needle";
        shown.settle();
        scale->setValue(130.0f);
        // A condition that is not met makes waitFor run its full time. Unlike settle(), it leaves
        // the log alone, so a paint in that time would still be counted.
        kvtest::waitFor([] { return false; }, 60);
        EXPECT_EQ(shown.log.paints, 0) << "beyond the end the needle stays";
    }
}

TEST(GaugeRepaint, aValueThatShowsTheSameCellsPaintsNothing)
{
    Look look;
    look.digits = 5;
    kv::GaugeDigitalScale *digital = nullptr;
    const auto window = digitalWindow(look, QStringLiteral("12.30"), &digital);
    GaugeWindow &shown = *window;
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();

    digital->setValue(QStringLiteral("12,30")); // a comma lights the same point
    // The scale keeps the text as it was given, even though the cells it lights are the same.
    EXPECT_EQ(digital->value(), QStringLiteral("12,30"));
    shown.settle();
    // Six digits are too many for the five cells of this look, so this value and the next one both
    // give the overflow pattern.
    digital->setValue(QStringLiteral("123456"));
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();
    digital->setValue(QStringLiteral("654321")); // overflows as well
    shown.settle();
    EXPECT_EQ(shown.log.paints, 0);
    kvtest::waitFor([] { return false; }, 60);
    EXPECT_EQ(shown.log.paints, 0);

    // A hidden scale shows nothing, so its values paint nothing either.
    digital->setVisible(false);
    shown.settle();
    digital->setValue(QStringLiteral("1"));
    kvtest::waitFor([] { return false; }, 60);
    EXPECT_EQ(shown.log.paints, 0);
}

TEST(GaugeRepaint, aNewLastDigitPaintsOnlyAroundTheLastCell)
{
    kv::GaugeDigitalScale *digital = nullptr;
    const auto window = digitalWindow(Look{}, QStringLiteral("1234.56"), &digital);
    GaugeWindow &shown = *window;
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    shown.settle();
    digital->setValue(QStringLiteral("1234.57"));
    ASSERT_TRUE(kvtest::waitFor([&] { return shown.log.paints > 0; }));
    const QRect painted = shown.log.painted.boundingRect();
    const QRectF box = digital->bounds(shown.control->rect());
    // Six equal cells would each take about 0.17 of the width, the last starting at about 0.83.
    // The limits of 0.7 and 0.3 leave room for a margin around that cell but not for a repaint of
    // the whole row.
    EXPECT_GT(painted.left(), box.left() + box.width() * 0.7);
    EXPECT_LT(painted.width(), box.width() * 0.3);
}

TEST(GaugeRepaint, gaugesChangedInOneFramePaintInOnePass)
{
    // Two gauges in one window, with a long frame so the steps below fall in one.
    QWidget window;
    window.resize(400, 120);
    PaintLog windowLog, firstLog, secondLog;
    windowLog.watchWindow(&window);
    // The gauges' logs watch no window themselves, so without this their own pass number would
    // stay at 0 and prove nothing.
    firstLog.window = secondLog.window = &windowLog;
    std::vector<kv::GaugeDigitalScale *> scales;
    std::vector<kv::GaugeControl *> controls;
    for (int i = 0; i < 2; ++i) {
        auto *control = new kv::GaugeControl(&window);
        control->setGeometry(i * 200, 0, 200, 120);
        control->setFrameInterval(400);
        (i == 0 ? firstLog : secondLog).watchGauge(control);
        controls.push_back(control);
        scales.push_back(control->addScale<kv::GaugeDigitalScale>());
    }
    window.show();
    ASSERT_TRUE(kvtest::waitFor([&] { return firstLog.paints > 0 && secondLog.paints > 0; }));
    // Longer than the frame of 400, so that paints left over from showing the window are done
    // before the first values.
    kvtest::runEventsFor(450);

    scales[0]->setValue(QStringLiteral("1"));
    scales[1]->setValue(QStringLiteral("1"));
    ASSERT_TRUE(kvtest::waitFor([&] { return firstLog.paints > 1 && secondLog.paints > 1; }));
    EXPECT_EQ(firstLog.lastPass, secondLog.lastPass);
    firstLog.paints = secondLog.paints = 0;

    // Changes at different moments of the next frame still paint together, once, with the latest.
    scales[0]->setValue(QStringLiteral("2"));
    // Running the events here gives a paint that does not wait for the frame the chance to happen,
    // and the check for zero below would catch it.
    QCoreApplication::processEvents();
    scales[1]->setValue(QStringLiteral("2"));
    QCoreApplication::processEvents();
    scales[0]->setValue(QStringLiteral("3"));
    EXPECT_EQ(firstLog.paints + secondLog.paints, 0) << "the frame is not over";
    ASSERT_TRUE(kvtest::waitFor([&] { return firstLog.paints > 0 && secondLog.paints > 0; }));
    // Waits on after the first paint, so that a second one would raise a count above 1.
    kvtest::waitFor([] { return false; }, 60);
    EXPECT_EQ(firstLog.paints, 1);
    EXPECT_EQ(secondLog.paints, 1);
    EXPECT_EQ(firstLog.lastPass, secondLog.lastPass);
}

TEST(GaugeRepaint, aFrameHandsAtMostSixtyFourGaugesToOnePassAndTheRestToTheNext)
{
    // A paint pass of every gauge at once would hold up the packets behind it.
    QWidget window;
    window.resize(1000, 200);
    const int count = 100;
    // Held by pointer because a QObject can be neither copied nor moved, and the filters need its
    // address to stay the same while the vector grows.
    std::vector<std::unique_ptr<PaintLog>> logs;
    std::vector<kv::GaugeDigitalScale *> scales;
    PaintLog windowLog;
    windowLog.watchWindow(&window);
    for (int i = 0; i < count; ++i) {
        auto *control = new kv::GaugeControl(&window);
        // Twenty to a row and five rows fill the window exactly without overlap: gauge 99 lies at
        // (950, 160) and is 50 by 40.
        control->setGeometry((i % 20) * 50, (i / 20) * 40, 50, 40);
        control->setFrameInterval(200);
        logs.push_back(std::make_unique<PaintLog>());
        logs.back()->window = &windowLog;
        logs.back()->watchGauge(control);
        scales.push_back(control->addScale<kv::GaugeDigitalScale>());
    }
    window.show();
    ASSERT_TRUE(kvtest::waitFor([&] {
        return std::all_of(logs.begin(), logs.end(), [](const auto &l) { return l->paints > 0; });
    }));
    kvtest::runEventsFor(250);
    for (auto &l : logs)
        l->paints = 0;

    for (int i = 0; i < count; ++i)
        scales[std::size_t(i)]->setValue(QStringLiteral("1"));
    // The second round comes before any events run. Each gauge must still paint once, and the
    // order of the first round, 0 to 99, decides the pass.
    for (int i = 0; i < count; ++i)
        scales[std::size_t(i)]->setValue(QStringLiteral("2"));
    ASSERT_TRUE(kvtest::waitFor([&] {
        return std::all_of(logs.begin(), logs.end(), [](const auto &l) { return l->paints > 0; });
    }));
    kvtest::waitFor([] { return false; }, 250);
    // Gauges 0 to 63 must share this pass; the other 36 must have a later one.
    const int firstPass = logs.front()->lastPass;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(logs[std::size_t(i)]->paints, 1) << i;
        if (i < 64)
            EXPECT_EQ(logs[std::size_t(i)]->lastPass, firstPass) << i;
        else
            EXPECT_GT(logs[std::size_t(i)]->lastPass, firstPass) << i;
    }
    EXPECT_EQ(scales.back()->value(), QStringLiteral("2"));
}

} // namespace
