// Every dial and linear scale drawn whole inside its area, and a weight of six
// digits on its face, clear of the bezel and the numbers, at the size of the
// scale settings page's preview and at the size of the display.
#include "KvGaugeDrawing.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using kv::GaugeLinearRotation;
using kvtest::gauge::describe;

// The gauge's control on the scale page and on the display at the size the
// program first opens with, and the font a new scale's caption row gets there.
const QSize kPreviewSize(306, 200);
const QSize kDisplaySize(1012, 758);
const char kFontFamily[] = "DejaVu Sans";
constexpr int kFontPoints = 9;

struct FitCase
{
    const char *name;
    std::function<kv::GaugeQuantitativeScale *(kv::GaugeControl &)> make;
    QSize size;
    GaugeLinearRotation rotation = GaugeLinearRotation::None;
};

template <class T> std::function<kv::GaugeQuantitativeScale *(kv::GaugeControl &)> kind()
{
    return [](kv::GaugeControl &control) { return control.addScale<T>(); };
}

class GaugeFitTest : public ::testing::TestWithParam<FitCase>
{
protected:
    void SetUp() override
    {
        const FitCase &c = GetParam();
        control = std::make_unique<kv::GaugeControl>();
        control->resize(c.size);
        scale = c.make(*control);
        if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(scale))
            linear->setRotationAngle(c.rotation);
        scale->setValue(scale->minValue());
        // A new scale's stored caption: the middle, the window's font.
        caption = scale->captions().add();
        caption->setUseOwnFont(true);
        caption->setFont(QFont(QString::fromLatin1(kFontFamily), kFontPoints));
        caption->setFontColor(Qt::black);
        caption->setCenterPositionFactorX(0.5f);
        caption->setCenterPositionFactorY(0.5f);
    }

    QRectF area() const { return QRectF(QPointF(0, 0), QSizeF(GetParam().size)); }

    QImage render(const char *style, bool background, const QString &text)
    {
        scale->setStyleName(QLatin1String(style));
        scale->setShowBackground(background);
        caption->setText(text);
        QImage image(GetParam().size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scale->paint(painter, area());
        return image;
    }

    // Where the six digits are drawn.
    QRectF textRect()
    {
        caption->setText(QStringLiteral("123456"));
        return caption->textRect(scale->bounds(area()));
    }

    std::unique_ptr<kv::GaugeControl> control;
    kv::GaugeQuantitativeScale *scale = nullptr;
    kv::GaugeScaleCaption *caption = nullptr;
};

} // namespace

// A bezel cut short by the box shows as a straight run of solid pixels along
// the box's edge; a scale drawn whole leaves the edge clear.
TEST_P(GaugeFitTest, theWholeScaleIsDrawnInsideItsArea)
{
    const QRect box = scale->bounds(area()).toRect();
    EXPECT_TRUE(area().toRect().contains(box)) << describe(box);
    const QImage image = render("Retro", true, QString());
    const auto solid = [&image](int x, int y) { return qAlpha(image.pixel(x, y)) >= 192; };
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
        top += solid(x, box.top());
        bottom += solid(x, box.bottom());
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        left += solid(box.left(), y);
        right += solid(box.right(), y);
    }
    EXPECT_EQ(top, 0) << "solid pixels along the top of " << describe(box);
    EXPECT_EQ(bottom, 0) << "along the bottom";
    EXPECT_EQ(left, 0) << "along the left side";
    EXPECT_EQ(right, 0) << "along the right side";
}

TEST_P(GaugeFitTest, theSixDigitWeightLiesOnTheFaceClearOfTheBezelAndTheNumbers)
{
    const QRectF text = textRect();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(area().contains(text)) << describe(text);

    // The digits are drawn where the caption says: two texts of the same width
    // differ where their black ink is (a dial's plate under them may differ a
    // little at its ends, but in a light colour).
    const QImage ones = render("Retro", true, QStringLiteral("123456"));
    const QImage eights = render("Retro", true, QStringLiteral("888888"));
    QRect ink;
    for (int y = 0; y < ones.height(); ++y)
        for (int x = 0; x < ones.width(); ++x) {
            const QRgb p = ones.pixel(x, y);
            if (p != eights.pixel(x, y) && qGreen(p) + qBlue(p) < 150)
                ink |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(text.adjusted(-1, -1, 1, 1).contains(QRectF(ink)))
        << "ink " << describe(ink) << ", text " << describe(text);

    for (const QRect &number : kvtest::gauge::numberRects(*scale, GetParam().size))
        EXPECT_FALSE(text.intersects(QRectF(number).adjusted(-1, -1, 1, 1)))
            << "text " << describe(text) << " on the number at " << describe(number);

    // Under the text, wherever no mark, number or needle is drawn, lies the face.
    int off = 0;
    const QRect offRect = kvtest::gauge::offTheFace(*scale, GetParam().size, text, &off);
    EXPECT_EQ(off, 0) << "pixels of the text's box off the face, in " << describe(offRect) << ", text "
                      << describe(text);
}

// Where the caption was placed is kept; at the display's size the text keeps its size.
TEST_P(GaugeFitTest, theStoredPlaceStaysAndTheDisplayShowsTheTextAtItsSize)
{
    const QRectF text = textRect();
    render("Retro", true, QStringLiteral("123456"));
    EXPECT_EQ(caption->centerPositionFactorX(), 0.5f);
    EXPECT_EQ(caption->centerPositionFactorY(), 0.5f);
    if (GetParam().size == kDisplaySize) {
        EXPECT_NEAR(text.height(), QFontMetricsF(caption->font()).height(), 1.0);
    }
}

namespace {

std::string caseName(const ::testing::TestParamInfo<FitCase> &p)
{
    return std::string(p.param.name);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    EveryKind, GaugeFitTest,
    ::testing::Values(
        FitCase{"circularPreview", kind<kv::GaugeCircularScale>(), kPreviewSize},
        FitCase{"circularDisplay", kind<kv::GaugeCircularScale>(), kDisplaySize},
        FitCase{"linearPreview", kind<kv::GaugeLinearScale>(), kPreviewSize},
        FitCase{"linearDisplay", kind<kv::GaugeLinearScale>(), kDisplaySize},
        // A new scale's linear gauge stands turned minus 90 degrees.
        FitCase{"linearMinus90Preview", kind<kv::GaugeLinearScale>(), kPreviewSize,
                GaugeLinearRotation::Minus90},
        FitCase{"linearMinus90Display", kind<kv::GaugeLinearScale>(), kDisplaySize,
                GaugeLinearRotation::Minus90},
        FitCase{"linearPlus90Preview", kind<kv::GaugeLinearScale>(), kPreviewSize,
                GaugeLinearRotation::Plus90},
        FitCase{"halfPreview", kind<kv::GaugeCircularHalfScale>(), kPreviewSize},
        FitCase{"halfDisplay", kind<kv::GaugeCircularHalfScale>(), kDisplaySize},
        FitCase{"quarterLeftPreview", kind<kv::GaugeCircularQuarterLeftScale>(), kPreviewSize},
        FitCase{"quarterLeftDisplay", kind<kv::GaugeCircularQuarterLeftScale>(), kDisplaySize},
        FitCase{"quarterRightPreview", kind<kv::GaugeCircularQuarterRightScale>(), kPreviewSize},
        FitCase{"quarterRightDisplay", kind<kv::GaugeCircularQuarterRightScale>(), kDisplaySize},
        FitCase{"threeFourthPreview", kind<kv::GaugeCircularThreeFourthScale>(), kPreviewSize},
        FitCase{"threeFourthDisplay", kind<kv::GaugeCircularThreeFourthScale>(), kDisplaySize},
        FitCase{"widePreview", kind<kv::GaugeCircularWideScale>(), kPreviewSize},
        FitCase{"wideDisplay", kind<kv::GaugeCircularWideScale>(), kDisplaySize}),
    caseName);
