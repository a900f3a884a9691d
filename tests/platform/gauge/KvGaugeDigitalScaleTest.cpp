/*
 * Checks how a digital scale divides text into cells, what it shows when the text does not fit,
 * and which colours and display modes it takes. The fixture puts one scale of six cells on a
 * control; the tests change it and then either ask it directly or render the control and compare
 * pictures or count pixels of one colour.
 */
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeControl.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

class DigitalGauge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.resize(420, 110);
        digital = control.addScale<kv::GaugeDigitalScale>();
        digital->setDigitCount(6);
    }
    // Draws without the DrawWindowBackground flag, so the black fill remains wherever the control
    // and its scale paint nothing.
    QImage render()
    {
        QImage img(control.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        control.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    // Counts exact matches only: antialiased edge pixels, blended with what is beneath, are left
    // out. The colour needs full alpha, as qRgb() gives it.
    int pixelsOf(const QImage &img, QRgb colour)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == colour;
        return n;
    }

    kv::GaugeControl control;
    kv::GaugeDigitalScale *digital = nullptr;
};

TEST_F(DigitalGauge, pointsShareTheCellOfTheDigitBeforeThem)
{
    struct Case
    {
        const char *text;
        bool overflow;
    };
    // A point joins the digit before it, but a second point in a row takes a cell of its own. So
    // "1234..5" fills six cells and fits, while "12345..6" needs seven and overflows. A minus sign
    // takes a cell as well.
    const Case cases[] = {
        {"123456", false},      {"1234567", true}, {"-1234.5", false}, {"-12345.6", true}, {"0.000", false},
        {"1.2.3.4.5.6", false}, {"..", false},     {"", false},        {"1234..5", false}, {"12345..6", true},
    };
    for (const Case &c : cases) {
        digital->setValue(QString::fromLatin1(c.text));
        EXPECT_EQ(digital->isOverflow(), c.overflow) << c.text;
    }
}

TEST_F(DigitalGauge, anOverlongValueShowsTheOverflowPatternNotItsLastDigits)
{
    for (const auto mode :
         {kv::GaugeDigitalDisplayMode::Segment14, kv::GaugeDigitalDisplayMode::Segment7,
          kv::GaugeDigitalDisplayMode::Matrix5x8Dots, kv::GaugeDigitalDisplayMode::Matrix5x8Squares,
          kv::GaugeDigitalDisplayMode::Matrix8x14Dots, kv::GaugeDigitalDisplayMode::Matrix8x14Squares}) {
        digital->setDisplayMode(mode);
        digital->setValue(QStringLiteral("1234567"));
        const QImage overflow = render();
        digital->setValue(QStringLiteral("9876543"));
        EXPECT_EQ(render(), overflow) << "mode " << int(mode) << ": no digit of an overlong value shows";
        // These are the last six digits of the first overlong value, so a scale that merely cut
        // off the leading digit would draw the same picture and fail here.
        digital->setValue(QStringLiteral("234567"));
        EXPECT_NE(render(), overflow) << "mode " << int(mode);
        digital->setValue(QStringLiteral("987654"));
        const QImage fits = render();
        digital->setValue(QStringLiteral("234567"));
        EXPECT_NE(render(), fits) << "mode " << int(mode) << ": values that fit are shown";
    }
}

TEST_F(DigitalGauge, aDigitCountOfZeroGivesTheTextAsManyCellsAsItNeeds)
{
    digital->setDigitCount(0);
    digital->setValue(QStringLiteral("123456789012.5"));
    EXPECT_FALSE(digital->isOverflow());
    // The box is so wide that its height sets the scale's size, and the width then follows the
    // number of cells. The text needs 13 cells, the point sharing one, against a single cell for
    // "1".
    const double wide = digital->bounds(QRectF(0, 0, 10000, 100)).width();
    digital->setValue(QStringLiteral("1"));
    EXPECT_LT(digital->bounds(QRectF(0, 0, 10000, 100)).width(), wide / 5);
    // A negative count is stored as zero, so it also means as many cells as the text needs.
    digital->setDigitCount(-3);
    EXPECT_EQ(digital->digitCount(), 0);
}

TEST_F(DigitalGauge, segmentColoursReplaceTheStylesColours)
{
    control.setColor(Qt::black);
    digital->setShowBackground(false);
    digital->setValue(QStringLiteral("888888"));
    const QRgb red = qRgb(255, 0, 0);
    // The style's own colours give no pure red, so any red counted later comes from the colour set
    // below.
    EXPECT_EQ(pixelsOf(render(), red), 0);

    digital->setSegmentColorOn(kv::gaugeAlphaColorFromPlatform(0x0000FF)); // 0x00BBGGRR: pure red
    digital->setSegmentColorOff(kv::kGaugeTransparentColor);
    const QImage lit = render();
    EXPECT_GT(pixelsOf(lit, red), 1000);

    digital->setValue(QStringLiteral("      "));
    EXPECT_EQ(pixelsOf(render(), red), 0) << "blank cells with transparent unlit segments draw nothing";
    // The panel is hidden and the control is black, so with nothing lit every pixel must be black.
    EXPECT_EQ(pixelsOf(render(), qRgb(0, 0, 0)), control.width() * control.height());
}

TEST_F(DigitalGauge, displayModeOrdinalsOutsideTheModesAreRefused)
{
    for (int ordinal = 0; ordinal <= 5; ++ordinal) {
        EXPECT_TRUE(digital->setDisplayModeOrdinal(ordinal));
        EXPECT_EQ(int(digital->displayMode()), ordinal);
    }
    EXPECT_FALSE(digital->setDisplayModeOrdinal(6));
    EXPECT_FALSE(digital->setDisplayModeOrdinal(-1));
    // The last accepted ordinal was 5, and the two refused ones must leave its mode in place.
    EXPECT_EQ(digital->displayMode(), kv::GaugeDigitalDisplayMode::Matrix8x14Squares);
}

} // namespace
