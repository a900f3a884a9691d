// The weight caption over a dial or linear scale: readable where it is
// placed, whatever lies beneath it, and never over the linear scale's bar,
// marks or numbers.
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using kv::GaugeLinearRotation;

// Relative luminance of an sRGB colour by the WCAG formula, from 0 for black to 1 for white. The
// three weights add up to 1, and alpha is ignored, so the pixels compared should be opaque.
double luminance(QRgb rgb)
{
    // Undoes the sRGB gamma curve before the channels are weighted. Dark values take the straight
    // part: 10 gives 0.0392 and is divided by 12.92, while 11 gives 0.0431 and goes through the
    // power.
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// WCAG contrast ratio, the same whichever colour comes first. It runs from 1 for equal colours to
// 21 for black on white (1.05 / 0.05); the added 0.05 also keeps black from dividing by zero.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct CaptionCase
{
    const char *name;
    // Adds the scale under test to the control passed in. The fixture keeps the returned pointer
    // only to use it and never deletes it.
    std::function<kv::GaugeQuantitativeScale *(kv::GaugeControl &)> make;
    const char *style;
    QSize size;
    // Read only when the scale turns out to be linear, so the dial cases leave it out.
    GaugeLinearRotation rotation = GaugeLinearRotation::None;
};

// Turns a scale type into a value that a case can store. The lambda's T pointer converts to the
// common base pointer, so one fixture serves every kind of scale.
template <class T> std::function<kv::GaugeQuantitativeScale *(kv::GaugeControl &)> kind()
{
    return [](kv::GaugeControl &control) { return control.addScale<T>(); };
}

class GaugeCaptionTest : public ::testing::TestWithParam<CaptionCase>
{
protected:
    void SetUp() override
    {
        const CaptionCase &c = GetParam();
        control = std::make_unique<kv::GaugeControl>();
        control->resize(c.size);
        scale = c.make(*control);
        scale->setStyleName(QLatin1String(c.style));
        // For a dial the cast gives null and the rotation is skipped.
        if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(scale))
            linear->setRotationAngle(c.rotation);
        scale->setValue(0.05f); // 50 kg, shown in tonnes
        // A new scale's stored caption: the middle, the window's black text.
        caption = scale->captions().add();
        caption->setUseOwnFont(true);
        caption->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        caption->setFontColor(Qt::black);
        caption->setCenterPositionFactorX(0.5f);
        caption->setCenterPositionFactorY(0.5f);
    }

    // The same rectangle goes to paint() and to bounds(), so the text box lines up with the pixels
    // of the rendered picture.
    QRectF area() const { return QRectF(QPointF(0, 0), QSizeF(GetParam().size)); }

    // Paints the scale straight into a fresh picture, without the control, over one flat colour.
    // The text stays set on the caption afterwards, so a later textRect() measures whatever was
    // rendered last.
    QImage render(const QString &text, const QColor &under = QColor(0xf0, 0xf0, 0xf0))
    {
        caption->setText(text);
        QImage image(GetParam().size, QImage::Format_ARGB32_Premultiplied);
        image.fill(under);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scale->paint(painter, area());
        return image;
    }

    std::unique_ptr<kv::GaugeControl> control;
    kv::GaugeQuantitativeScale *scale = nullptr;
    kv::GaugeScaleCaption *caption = nullptr;
};

} // namespace

// Two texts of the same width: where one has ink and the other has not, the
// two pictures hold the text's colour and what lies behind it. Every part of
// the text must stand out from what is behind it there.
TEST_P(GaugeCaptionTest, everyPartOfTheWeightTextStandsOutFromWhatIsBehindIt)
{
    const QImage weight = render(QStringLiteral("0050.00"));
    const QImage other = render(QStringLiteral("8888.88"));
    // Measured while the caption still holds "8888.88" from the second render. The box is rounded
    // outwards to whole pixels and then cut to the picture, so that pixel() below is never asked
    // for a point outside it.
    const QRect text = caption->textRect(scale->bounds(area())).toAlignedRect() & weight.rect();
    ASSERT_FALSE(text.isEmpty());
    // Both texts have seven characters, but the parts are equal slices of the box, not the exact
    // bounds of each glyph.
    constexpr int parts = 7;
    int inked = 0;
    for (int part = 0; part < parts; ++part) {
        // Multiplying before dividing makes the slices meet without gaps and end at the box's
        // edge: a width of 50 gives offsets 0, 7, 14 and so on up to 42, and the last slice ends
        // at 50.
        const int left = text.left() + text.width() * part / parts;
        const int right = text.left() + text.width() * (part + 1) / parts;
        double best = 0;
        bool changed = false;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = left; x < right; ++x) {
                const QRgb a = weight.pixel(x, y), b = other.pixel(x, y);
                if (a == b)
                    continue;
                changed = true;
                // The best pixel counts, not the average, because antialiased edges mix ink and
                // background and would pull the result down even for clear text.
                best = std::max(best, contrast(a, b));
            }
        if (!changed)
            continue;
        ++inked;
        EXPECT_GE(best, 3.0) << "part " << part + 1 << " of " << parts << " of the text in " << text.x() << ","
                             << text.y() << " " << text.width() << "x" << text.height();
    }
    // One slice may show no difference: the point is the fifth character in both texts, so its ink
    // can fall on the same pixels and cancel out.
    EXPECT_GE(inked, parts - 1) << "the text is drawn across its box";
}

namespace {
// A fixture of its own, so that the test below runs for the linear cases and not for the dials,
// which are instantiated for the base fixture only.
class LinearCaptionTest : public GaugeCaptionTest
{};
} // namespace

// The bar, its marks and numbers as drawn, without a face: the caption keeps clear of them.
TEST_P(LinearCaptionTest, theWeightTextStaysClearOfTheBarMarksAndNumbers)
{
    // With no face, no text and a transparent picture beneath, any pixel with alpha left must come
    // from the scale itself.
    scale->setShowBackground(false);
    const QImage marks = render(QString(), Qt::transparent);
    QRect drawn;
    // Unites the drawn pixels into one bounding box. This is stricter than comparing pixels: text
    // lying in a gap between two marks would still count as touching the scale.
    for (int y = 0; y < marks.height(); ++y)
        for (int x = 0; x < marks.width(); ++x)
            if (qAlpha(marks.pixel(x, y)) > 0)
                drawn |= QRect(x, y, 1, 1);
    // An empty box intersects nothing, so without this check a scale that drew nothing would pass.
    ASSERT_FALSE(drawn.isEmpty());
    // The render above left the caption empty; the text must be set again before its box is
    // measured.
    caption->setText(QStringLiteral("0050.00"));
    const QRectF text = caption->textRect(scale->bounds(area()));
    EXPECT_FALSE(text.intersects(QRectF(drawn)))
        << "text " << text.x() << "," << text.y() << " " << text.width() << "x" << text.height() << ", scale "
        << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
    EXPECT_TRUE(area().contains(text)) << "the text stays on the control";
    // Where the caption was placed is kept; only the drawing moves.
    EXPECT_EQ(caption->centerPositionFactorX(), 0.5f);
    EXPECT_EQ(caption->centerPositionFactorY(), 0.5f);
}

namespace {

// Used for both fixtures below, so each linear case is tested for legibility and for clearance.
// The quarter turns get a control that is higher than wide.
const CaptionCase kLinearCases[] = {
    {"linearClassic", kind<kv::GaugeLinearScale>(), "Classic", QSize(480, 240)},
    {"linearClassicMinus90", kind<kv::GaugeLinearScale>(), "Classic", QSize(240, 480), GaugeLinearRotation::Minus90},
    {"linearDarkNightPlus90", kind<kv::GaugeLinearScale>(), "DarkNight", QSize(240, 480),
     GaugeLinearRotation::Plus90},
    {"linearDiscoTurned", kind<kv::GaugeLinearScale>(), "Disco", QSize(480, 240), GaugeLinearRotation::Rotate180},
};

// GoogleTest builds test names from this, so each case name must be unique within its suite and
// hold only letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<CaptionCase> &p)
{
    return std::string(p.param.name);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Dials, GaugeCaptionTest,
    ::testing::Values(
        CaptionCase{"circularClassic", kind<kv::GaugeCircularScale>(), "Classic", QSize(400, 400)},
        CaptionCase{"circularDarkNight", kind<kv::GaugeCircularScale>(), "DarkNight", QSize(400, 400)},
        CaptionCase{"circularSmall", kind<kv::GaugeCircularScale>(), "Classic", QSize(160, 160)},
        CaptionCase{"halfClassic", kind<kv::GaugeCircularHalfScale>(), "Classic", QSize(400, 260)},
        CaptionCase{"quarterLeftCosmic", kind<kv::GaugeCircularQuarterLeftScale>(), "Cosmic", QSize(300, 300)},
        CaptionCase{"quarterRightClassic", kind<kv::GaugeCircularQuarterRightScale>(), "Classic",
                    QSize(300, 300)},
        CaptionCase{"threeFourthClassic", kind<kv::GaugeCircularThreeFourthScale>(), "Classic",
                    QSize(400, 392)},
        CaptionCase{"threeFourthSportCar", kind<kv::GaugeCircularThreeFourthScale>(), "SportCar",
                    QSize(400, 392)},
        CaptionCase{"wideWhite", kind<kv::GaugeCircularWideScale>(), "White", QSize(480, 248)},
        CaptionCase{"wideDarkNight", kind<kv::GaugeCircularWideScale>(), "DarkNight", QSize(480, 248)}),
    caseName);
INSTANTIATE_TEST_SUITE_P(Linear, GaugeCaptionTest, ::testing::ValuesIn(kLinearCases), caseName);
// The prefix can be used twice because the fixture's name is part of the full suite name.
INSTANTIATE_TEST_SUITE_P(Linear, LinearCaptionTest, ::testing::ValuesIn(kLinearCases), caseName);
