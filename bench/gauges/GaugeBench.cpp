// Paint cost of the gauges, and with --png DIR pictures of every kind, style
// and display mode for a look by eye.
//
//   kv_bench_gauges            prints the figures
//   kv_bench_gauges --many N,HZ  only N digital gauges at HZ each (for a profile)
//   kv_bench_gauges --png DIR  writes the pictures into DIR

#include "scale/GaugeControlHelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Indexed by the number that is cast to GaugeScaleKind, so the order must follow that enum. The
// loops over kinds run to 8, the length of this list.
const char *const kKindNames[] = {"circular",     "digital",       "linear",       "half",
                                  "quarter-left", "quarter-right", "three-fourth", "wide"};
// Indexed by the number cast to GaugeDigitalDisplayMode. The names go into file names only, and
// the loops over modes run to 6.
const char *const kModeNames[] = {"14-segment",  "7-segment", "5x8-dots",
                                  "5x8-squares", "8x14-dots", "8x14-squares"};

// Builds a gauge the way the display frame does and gives it a reading.
std::unique_ptr<kv::GaugeControl> makeGauge(int kind, const QSize &size, const QString &reading = "42.5")
{
    auto control = std::make_unique<kv::GaugeControl>();
    control->resize(size);
    control->setColor(QColor(0x30, 0x30, 0x30));
    kv::GaugeScale *scale = AddGaugeScale(GaugeScaleKind(kind), control.get());
    // The two families take a reading differently. A quantitative scale gets it as a number and
    // shows the text in a caption, so "42.5" sets 42.5 and captions "42.5". A digital scale gets
    // the text itself, which lets the callers pass things like "12 kg".
    if (auto *q = dynamic_cast<kv::GaugeQuantitativeScale *>(scale)) {
        AddGaugeScaleCaption(scale);
        SetGaugeScaleValue(q, reading.toFloat());
        q->captions().first()->setText(reading);
    } else if (auto *d = dynamic_cast<kv::GaugeDigitalScale *>(scale)) {
        // Six digits is the width the callers' readings are chosen against: "1234567" is one
        // character too long on purpose.
        d->setDigitCount(6);
        d->setValue(reading);
    }
    return control;
}

// Draws the widget without showing it. A new QImage has undefined contents, so it is cleared
// first; otherwise stray pixels would show wherever the widget leaves its background unpainted.
QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

// Writes three groups: each kind alone at two sizes, a sheet of styles per kind, and the digital
// display modes. Files of the same name from an earlier run are overwritten.
void savePictures(const QString &dir)
{
    QDir().mkpath(dir);
    // Every kind at two sizes.
    for (int kind = 0; kind < 8; ++kind)
        for (const QSize size : {QSize(300, 200), QSize(1200, 800)}) {
            auto g = makeGauge(kind, size);
            render(*g).save(QStringLiteral("%1/kind%2-%3-%4x%5.png")
                                .arg(dir)
                                .arg(kind)
                                .arg(kKindNames[kind])
                                .arg(size.width())
                                .arg(size.height()));
        }
    // One sheet per kind with every style of the kind, background on and off.
    for (int kind = 0; kind < 8; ++kind) {
        QStringList styles;
        GetGaugeStyleNames(GaugeScaleKind(kind), styles);
        const QSize cell(240, 160);
        const int cols = 6;
        // Rounds up so that a last, partly filled row gets its space: 13 styles in 6 columns give
        // 18 / 6 = 3 rows.
        const int rows = int((styles.size() + cols - 1) / cols);
        for (const bool background : {true, false}) {
            // Each row is 16 pixels taller than its cell, to hold the style's name under the
            // picture.
            QImage sheet(cols * cell.width(), rows * (cell.height() + 16),
                         QImage::Format_ARGB32_Premultiplied);
            sheet.fill(QColor(0x80, 0x80, 0x80));
            QPainter p(&sheet);
            for (int i = 0; i < styles.size(); ++i) {
                // The digital kind gets a reading with a sign and a decimal point, which take
                // their own place in its display.
                auto g = makeGauge(kind, cell, kind == 1 ? "-1234.5" : "63.2");
                g->scale(0)->setStyleName(styles[i]);
                g->scale(0)->setShowBackground(background);
                // The control's transparency follows the scale's background: it is on for the
                // first sheet and off for the one without backgrounds.
                g->setTransparent(background);
                // Fills the sheet row by row. Style 7 lands in column 1 of row 1, at x 240 and y
                // 176.
                const QPoint at((i % cols) * cell.width(), (i / cols) * (cell.height() + 16));
                p.drawImage(at, render(*g));
                p.setPen(Qt::white);
                p.drawText(QRect(at.x(), at.y() + cell.height(), cell.width(), 16), Qt::AlignCenter,
                           styles[i]);
            }
            p.end();
            // The suffix keeps the second sheet of a kind from overwriting the first.
            sheet.save(QStringLiteral("%1/styles-kind%2-%3%4.png")
                           .arg(dir)
                           .arg(kind)
                           .arg(kKindNames[kind])
                           .arg(background ? "" : "-nobackground"));
        }
    }
    // Every display mode with a normal value, a text, and an overflow.
    {
        const QSize cell(420, 110);
        const QStringList values = {"-1234.5", "0.000", "12 kg", "1234567"};
        // One column per value and one row per mode, 1680 by 660 pixels in all.
        QImage sheet(values.size() * cell.width(), 6 * cell.height(), QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter p(&sheet);
        for (int mode = 0; mode < 6; ++mode)
            for (int v = 0; v < values.size(); ++v) {
                auto g = makeGauge(1, cell, values[v]);
                // Kind 1 is the digital one, and the unchecked cast depends on it.
                auto *d = static_cast<kv::GaugeDigitalScale *>(g->scale(0));
                d->setDisplayMode(kv::GaugeDigitalDisplayMode(mode));
                if (v == 2) { // the way a scale without background is coloured
                    d->setShowBackground(false);
                    g->setColor(Qt::black);
                    d->setSegmentColorOn(kv::gaugeAlphaColorFromPlatform(65280));
                    d->setSegmentColorOff(kv::gaugeAlphaColorFromPlatform(13056));
                }
                p.drawImage(QPoint(v * cell.width(), mode * cell.height()), render(*g));
            }
        p.end();
        sheet.save(QStringLiteral("%1/digital-modes.png").arg(dir));
        // The same modes once more, each large in a file of its own, where the shape of single
        // dots and segments can be judged.
        for (int mode = 0; mode < 6; ++mode) {
            auto g = makeGauge(1, QSize(1200, 300), "-1234.5");
            static_cast<kv::GaugeDigitalScale *>(g->scale(0))
                ->setDisplayMode(kv::GaugeDigitalDisplayMode(mode));
            render(*g).save(QStringLiteral("%1/digital-%2.png").arg(dir).arg(kModeNames[mode]));
        }
    }
    std::printf("pictures written to %s\n", qPrintable(dir));
}

// Counts the paints of the widgets in a window (the gauges and the parts
// inside them) and the window's paint passes.
class PaintCounter : public QObject
{
public:
    // Both counters only ever rise here; a benchmark sets them to 0 when its measured time begins.
    int paints = 0;
    int passes = 0;

    // The filter sits on the application, so it sees the events of all widgets without being
    // installed on each gauge. The window is kept as a plain pointer and must outlive the counter.
    // m_window is set first because events reach the filter as soon as it is installed.
    void watch(QWidget *window)
    {
        m_window = window;
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The window's own paint is left out, and so are widgets outside it. The widget check must
        // come before the cast, since the application's filter also sees objects that aren't
        // widgets. Qt sends the window one UpdateRequest for the areas gathered since the last, so
        // one pass may cover many gauges.
        if (e->type() == QEvent::Paint && watched != m_window && watched->isWidgetType() &&
            m_window->isAncestorOf(static_cast<QWidget *>(watched)))
            ++paints;
        else if (e->type() == QEvent::UpdateRequest && watched == m_window)
            ++passes;
        // The filter only counts: false lets the event go on to its receiver.
        return false;
    }

private:
    QWidget *m_window = nullptr;
};

// Times the paint directly into an image, without a window or event loop, so no updates are merged
// and every new value is painted.
void benchPaintEachKind()
{
    std::printf("Paint time per kind (ms per paint, mean of repeated paints with a new value each time)\n");
    std::printf("%-14s %10s %10s %16s %16s\n", "kind", "300x200", "1200x800", "first 300x200",
                "first 1200x800");
    for (int kind = 0; kind < 8; ++kind) {
        double perSize[2] = {0, 0};
        double first[2] = {0, 0};
        // Column of the size at hand: 0 for 300x200, 1 for 1200x800. It moves on only once both
        // figures of a size are stored.
        int s = 0;
        for (const QSize size : {QSize(300, 200), QSize(1200, 800)}) {
            auto g = makeGauge(kind, size);
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            QElapsedTimer once;
            once.start();
            // The first paint is timed apart, as it can include pictures that are drawn once and
            // then kept; in the mean they would blur the steady cost.
            g->render(&img);
            first[s] = once.nsecsElapsed() / 1e6;
            // Large pictures are repeated less often to keep the run short; the division by n
            // below makes the two columns comparable.
            const int n = size.width() > 600 ? 100 : 400;
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < n; ++i) {
                // A new value each time keeps the paint from repeating an unchanged picture.
                // Setting it is part of the measured time. Quantitative scales run through 0 to
                // 99, digital ones count up from 1000.
                if (auto *q = dynamic_cast<kv::GaugeQuantitativeScale *>(g->scale(0)))
                    q->setValue(float(i % 100));
                else
                    static_cast<kv::GaugeDigitalScale *>(g->scale(0))->setValue(QString::number(1000 + i));
                // Draws over the last picture without clearing it, so the figure holds no cost for
                // filling the image.
                g->render(&img);
            }
            perSize[s++] = t.nsecsElapsed() / 1e6 / n;
        }
        std::printf("%-14s %10.3f %10.3f %16.3f %16.3f\n", kKindNames[kind], perSize[0], perSize[1], first[0],
                    first[1]);
    }
}

// `gauges` digital gauges in a grid filling one 1600x900 window, each fed
// its own moving reading `hz` times a second.
void benchManyDigital(int gauges, int hz)
{
    constexpr int kSeconds = 3;
    QWidget window;
    auto *grid = new QGridLayout(&window);
    grid->setSpacing(0);
    // Declared after the window, so it is destroyed first and its filter is gone before the window
    // is.
    PaintCounter counter;
    counter.watch(&window);
    std::vector<kv::GaugeDigitalScale *> scales;
    // The smallest square grid that holds all gauges: 64 give 8 columns, 256 give 16, and 10 give
    // 4 with the last rows not full.
    int columns = 1;
    while (columns * columns < gauges)
        ++columns;
    for (int i = 0; i < gauges; ++i) {
        auto *control = new kv::GaugeControl(&window);
        control->setTransparent(true);
        auto *d = static_cast<kv::GaugeDigitalScale *>(AddGaugeScale(1, control));
        d->setDigitCount(6);
        scales.push_back(d);
        grid->addWidget(control, i / columns, i % columns);
    }
    window.resize(1600, 900);
    window.show();
    // Handles the events of showing the window before any reading arrives.
    QCoreApplication::processEvents();

    std::vector<std::unique_ptr<QTimer>> feeds;
    long long values = 0;
    for (int i = 0; i < gauges; ++i) {
        auto timer = std::make_unique<QTimer>();
        // Qt's default coarse timers may be some percent off, which would blur the rate asked for.
        timer->setTimerType(Qt::PreciseTimer);
        // Whole milliseconds: 50 Hz gives 20 and 200 Hz gives 5. Rates that don't divide 1000 run
        // slightly fast, as 300 Hz becomes 3 ms.
        timer->setInterval(1000 / hz);
        kv::GaugeDigitalScale *d = scales[size_t(i)];
        // The control is the connection's context, so the timer can't call into a scale whose
        // control is gone. The timers are also destroyed before the window, being declared later.
        QObject::connect(timer.get(), &QTimer::timeout, d->control(), [d, &values, i] {
            // All gauges share one counter, so each reading differs from the gauge's last. The
            // first two gauges start with 1000.0 and 1001.1; with 256 gauges the highest is
            // 1354.6, which still fits six digits.
            d->setValue(QString::number(1000.0 + (values++ % 997) / 10.0 + i, 'f', 1));
        });
        timer->start();
        feeds.push_back(std::move(timer));
    }
    // Pictures of the glyphs are drawn on first use: let that pass first.
    {
        QEventLoop warm;
        QTimer::singleShot(1500, &warm, &QEventLoop::quit);
        warm.exec();
    }
    // Everything counted during the warm-up is dropped, so the rates below cover only the measured
    // seconds.
    counter.paints = 0;
    counter.passes = 0;
    values = 0;
    // Processor time of the whole process, all threads included; the share of a core below can
    // therefore pass 100%.
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double secs = clock.nsecsElapsed() / 1e9;
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("\n%d digital gauges at %d Hz each (offscreen, one window of 1600x900, %.1f s):\n", gauges, hz,
                secs);
    std::printf("  values set per second:       %.0f\n", values / secs);
    // Below the values set when several of them were merged into one paint. Parts inside a gauge
    // are counted too, so the figure isn't strictly one per gauge.
    std::printf("  gauge paints per second:     %.0f\n", counter.paints / secs);
    std::printf("  paints per gauge per second: %.1f\n", counter.paints / secs / gauges);
    std::printf("  paint passes per second:     %.1f\n", counter.passes / secs);
    std::printf("  process CPU time:            %.0f%% of one core\n", 100.0 * cpu / secs);
    // Without any paint the figure is 0 rather than a division by zero.
    std::printf("  process CPU per gauge paint: %.1f us\n", counter.paints ? 1e6 * cpu / counter.paints : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application is made, which picks its platform then. A platform set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int png = int(args.indexOf(QStringLiteral("--png")));
    // Place 0 is the program's name and -1 means not given, so only a positive place is the
    // option.
    if (png > 0) {
        if (png + 1 >= args.size()) {
            std::fprintf(stderr, "--png needs a folder\n");
            return 2;
        }
        savePictures(args[png + 1]);
        return 0;
    }
    const int many = int(args.indexOf(QStringLiteral("--many")));
    if (many > 0) {
        // value() gives an empty string past the end, and toInt() turns that or bad text into 0,
        // so a missing or malformed load ends in the same message. "64,50" means 64 gauges at 50
        // Hz.
        const QStringList load = args.value(many + 1).split(QLatin1Char(','));
        const int gauges = load.value(0).toInt(), hz = load.value(1).toInt();
        if (gauges <= 0 || hz <= 0) {
            std::fprintf(stderr, "--many needs GAUGES,HZ\n");
            return 2;
        }
        benchManyDigital(gauges, hz);
        return 0;
    }
    benchPaintEachKind();
    // One fast gauge, then 3200 and 12800 values a second in all, to show how the cost grows with
    // the number of gauges.
    benchManyDigital(1, 200);
    benchManyDigital(64, 50);
    benchManyDigital(256, 50);
    return 0;
}
