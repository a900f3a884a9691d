#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// How a digital gauge looks, apart from its value.
struct Look
{
    const char *name;
    kv::GaugeDigitalDisplayMode mode;
    bool panel;       // the style's panel shown
    bool transparent; // the control paints no background of its own
    kv::GaugeAlphaColor on;
    kv::GaugeAlphaColor off;
    QSize size;
};

// A value and the next one, which changes only the last cell.
struct Change
{
    const char *from;
    const char *to;
};

// Where a repaint falls, as fractions of the scale's box; empty: the whole control.
struct Exposed
{
    const char *name;
    QRectF part;
};

// A patterned picture, so what a transparent gauge lets through shows.
QImage pattern(const QSize &logical, qreal dpr, QImage::Format format)
{
    QImage image((QSizeF(logical) * dpr).toSize(), format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(0x20 + 30 * (x % 7), 0x40 + 40 * (y % 5), 0x90 - 10 * (x % 7)));
    image.setDevicePixelRatio(dpr);
    return image;
}

class Gauge
{
public:
    explicit Gauge(const Look &look)
    {
        control.resize(look.size);
        control.setTransparent(look.transparent);
        control.setColor(QColor(0x10, 0x18, 0x10));
        digital = control.addScale<kv::GaugeDigitalScale>();
        digital->setDigitCount(6);
        digital->setDisplayMode(look.mode);
        digital->setShowBackground(look.panel);
        digital->setSegmentColorOn(look.on);
        digital->setSegmentColorOff(look.off);
    }

    // Paints `part` of the control over `image` as a repaint would: what lies
    // under the control first, then the control.
    void paint(QImage &image, const QImage &under, const QRect &part)
    {
        {
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRect(part);
            p.drawImage(QPoint(0, 0), under);
        }
        control.render(&image, part.topLeft(), QRegion(part), QWidget::DrawChildren);
    }

    // The pixels of a part, in whole logical pixels, at even coordinates so a
    // ratio of 1.5 maps it onto whole device pixels too.
    QRect partOf(const QRectF &fraction) const
    {
        if (fraction.isEmpty())
            return control.rect();
        const QRectF box = digital->bounds(control.rect());
        const auto even = [](double v) { return 2 * int(v / 2); };
        return QRect(QPoint(even(box.left() + fraction.left() * box.width()),
                            even(box.top() + fraction.top() * box.height())),
                     QPoint(even(box.left() + fraction.right() * box.width()),
                            even(box.top() + fraction.bottom() * box.height())) -
                         QPoint(1, 1));
    }

    kv::GaugeControl control;
    kv::GaugeDigitalScale *digital = nullptr;
};

const Look kLooks[] = {
    {"slanted segments on the panel", kv::GaugeDigitalDisplayMode::Segment7, true, true,
     kv::kGaugeDefaultColor, kv::kGaugeDefaultColor, QSize(347, 119)},
    {"large slanted segments on the panel", kv::GaugeDigitalDisplayMode::Segment7, true, true,
     kv::kGaugeDefaultColor, kv::kGaugeDefaultColor, QSize(803, 201)},
    {"fourteen segments on the panel", kv::GaugeDigitalDisplayMode::Segment14, true, true,
     kv::kGaugeDefaultColor, kv::kGaugeDefaultColor, QSize(211, 67)},
    {"dots on the panel", kv::GaugeDigitalDisplayMode::Matrix5x8Dots, true, true, kv::kGaugeDefaultColor,
     kv::kGaugeDefaultColor, QSize(183, 61)},
    {"squares on the panel, see-through lit colour", kv::GaugeDigitalDisplayMode::Matrix8x14Squares, true,
     true, 0x80ff4020u, kv::kGaugeDefaultColor, QSize(251, 77)},
    {"small slanted cells that overlap", kv::GaugeDigitalDisplayMode::Segment7, true, true, 0xff40ff40u,
     kv::kGaugeTransparentColor, QSize(97, 27)},
    {"no panel over the window", kv::GaugeDigitalDisplayMode::Segment7, false, true, kv::kGaugeDefaultColor,
     kv::kGaugeDefaultColor, QSize(201, 71)},
    {"no panel on the control's colour", kv::GaugeDigitalDisplayMode::Segment14, false, false, 0xff40ff40u,
     0x30204020u, QSize(201, 71)},
    {"panel on the control's colour", kv::GaugeDigitalDisplayMode::Segment7, true, false,
     kv::kGaugeDefaultColor, kv::kGaugeDefaultColor, QSize(161, 53)},
};

const Change kChanges[] = {
    {"188.88", "188.89"},
    {"8.8.8.8.8.8", "8.8.8.8.8.9"}, // lit neighbours, points included
    {"-1.2", "-1.3."},
    {"1234567", "123456"}, // from the overflow pattern
    {"", "8"},
};

const Exposed kExposed[] = {
    {"the whole control", QRectF()},
    {"the last cell, inside the panel", QRectF(0.78, 0.1, 0.2, 0.8)},
    {"the right end, over the panel's edge", QRectF(0.7, -0.1, 0.4, 1.2)},
    {"a few pixels of the last cell", QRectF(0.85, 0.45, 0.06, 0.12)},
};

// Paints blend every layer while it lives, as if nothing were opaque.
class BlendOnly
{
public:
    BlendOnly() { kv::GaugeDigitalScale::setOpaqueCopies(false); }
    ~BlendOnly() { kv::GaugeDigitalScale::setOpaqueCopies(true); }
    BlendOnly(const BlendOnly &) = delete;
    BlendOnly &operator=(const BlendOnly &) = delete;
};

// Where the panel is opaque, the panel and the lit glyphs on it are copied;
// a repaint of any part must leave the pixels of blending it all afresh. The
// pictures' pixel ratios, and the screen's (the same test runs again at 1.5
// and 2), decide whether copies are made at all.
TEST(GaugeDigitalPaint, repaintsLeaveThePixelsOfAWholeBlendedPaint)
{
    for (const Look &look : kLooks) {
        for (const qreal dpr : {1.0, 1.5, 2.0}) {
            for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                SCOPED_TRACE(testing::Message() << look.name << ", ratio " << dpr << ", format " << format);
                const QImage under = pattern(look.size, dpr, format);
                for (const Change &change : kChanges) {
                    SCOPED_TRACE(testing::Message() << change.from << " -> " << change.to);
                    Gauge fresh(look);
                    fresh.digital->setValue(QString::fromLatin1(change.to));
                    QImage want = under;
                    {
                        const BlendOnly blend;
                        fresh.paint(want, under, fresh.control.rect());
                    }

                    Gauge gauge(look);
                    QImage got = under;
                    gauge.digital->setValue(QString::fromLatin1(change.from));
                    gauge.paint(got, under, gauge.control.rect());
                    gauge.digital->setValue(QString::fromLatin1(change.to));
                    for (const Exposed &exposed : kExposed) {
                        SCOPED_TRACE(exposed.name);
                        const QRect part = gauge.partOf(exposed.part);
                        QImage again = got;
                        gauge.paint(again, under, part);
                        // The part as a whole paint of the new value, the rest as it was.
                        QImage expected = got;
                        {
                            QPainter p(&expected);
                            p.setCompositionMode(QPainter::CompositionMode_Source);
                            p.setClipRect(part);
                            p.drawImage(QPoint(0, 0), want);
                        }
                        ASSERT_EQ(again, expected);
                    }
                }
            }
        }
    }
}

TEST(GaugeDigitalPaint, aScaleThatMovesInItsControlShowsItsGlyphsWhereItIs)
{
    // A wider control, its height the limit, moves the scale but keeps its
    // size; so does a higher one, its width the limit.
    const Look &look = kLooks[0];
    const QSize sizes[] = {QSize(600, 100), QSize(700, 100), QSize(641, 100), QSize(347, 119),
                           QSize(347, 151)};
    Gauge gauge(look);
    gauge.digital->setValue(QStringLiteral("-12.34"));
    for (const QSize &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        gauge.control.resize(size);
        const QImage under = pattern(size, 1.0, QImage::Format_RGB32);
        QImage got = under;
        gauge.paint(got, under, gauge.control.rect());

        Gauge fresh(look);
        fresh.control.resize(size);
        fresh.digital->setValue(QStringLiteral("-12.34"));
        QImage want = under;
        const BlendOnly blend;
        fresh.paint(want, under, fresh.control.rect());
        ASSERT_EQ(got, want);
    }
}

TEST(GaugeDigitalPaint, gaugesOfOneSizeShareOnlyWhatLooksTheSame)
{
    // Each differs from the first in one thing that changes its panel or its glyphs.
    const std::function<void(kv::GaugeDigitalScale &)> changes[] = {
        [](kv::GaugeDigitalScale &) {},
        [](kv::GaugeDigitalScale &d) { d.setStyleName(QStringLiteral("DeepFire")); },
        [](kv::GaugeDigitalScale &d) { d.setShowBackground(false); },
        [](kv::GaugeDigitalScale &d) { d.setSegmentColorOff(kv::kGaugeTransparentColor); },
        [](kv::GaugeDigitalScale &d) { d.setSegmentColorOn(0xffff2020u); },
        [](kv::GaugeDigitalScale &d) { d.setDisplayMode(kv::GaugeDigitalDisplayMode::Segment14); },
        [](kv::GaugeDigitalScale &d) { d.setDigitCount(7); },
    };
    const Look &look = kLooks[0];
    const QImage under = pattern(look.size, 1.0, QImage::Format_RGB32);
    const auto paint = [&](Gauge &gauge) {
        QImage image = under;
        gauge.paint(image, under, gauge.control.rect());
        return image;
    };
    std::vector<QImage> alone;
    for (const auto &change : changes) {
        Gauge gauge(look);
        change(*gauge.digital);
        gauge.digital->setValue(QStringLiteral("-8.8.8"));
        alone.push_back(paint(gauge));
    }
    std::vector<std::unique_ptr<Gauge>> together;
    for (const auto &change : changes) {
        together.push_back(std::make_unique<Gauge>(look));
        change(*together.back()->digital);
        together.back()->digital->setValue(QStringLiteral("-8.8.8"));
    }
    for (std::size_t i = 0; i < together.size(); ++i)
        EXPECT_EQ(paint(*together[i]), alone[i]) << "look " << i;
    for (std::size_t i = 1; i < alone.size(); ++i)
        EXPECT_NE(alone[i], alone[0]) << "look " << i << " looks like the first";
}

} // namespace
