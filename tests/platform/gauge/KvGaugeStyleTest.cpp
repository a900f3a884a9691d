/*
 * Checks the gauge style catalogue and the colour conversions. The style tests take the predefined
 * names of each type in kTypes and look them up with gaugeStyleColors(), which answers an unknown
 * name with the type's default style instead of failing. A scale keeps the name it was given and
 * applies that fallback when style() is asked. The colour test goes from platform integers to
 * alpha colours and on to QColor.
 */
#include "platform/gauge/KvGaugeStyle.h"
#include "platform/gauge/KvGaugeColor.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/gauge/KvGaugeQuantitativeScale.h"

#include <gtest/gtest.h>

namespace {

using kv::GaugeScaleType;

// The two catalogue loops cover just the types listed here.
const GaugeScaleType kTypes[] = {GaugeScaleType::Circular,
                                 GaugeScaleType::Digital,
                                 GaugeScaleType::Linear,
                                 GaugeScaleType::CircularHalf,
                                 GaugeScaleType::CircularQuarterLeft,
                                 GaugeScaleType::CircularQuarterRight,
                                 GaugeScaleType::CircularThreeFourth,
                                 GaugeScaleType::CircularWide};

TEST(GaugeStyle, everyCatalogueNameHasItsOwnSchemeForItsType)
{
    for (const GaugeScaleType type : kTypes) {
        const QStringList names = kv::gaugePredefinedStyleNames(type);
        ASSERT_FALSE(names.isEmpty());
        QSet<QRgb> faces;
        for (const QString &name : names) {
            const kv::GaugeStyleColors &s = kv::gaugeStyleColors(type, name);
            // A name without a scheme would come back as the type's default style, so comparing
            // names exposes the fallback.
            EXPECT_EQ(s.name, name) << int(type);
            EXPECT_TRUE(s.face.isValid() && s.needle.isValid() && s.segmentOn.isValid()) << qPrintable(name);
            // XOR ignores order: a style that merely swaps another's face and needle colours gives
            // the same value and fails the count below.
            faces.insert(s.face.rgb() ^ s.needle.rgb() ^ s.segmentOn.rgb());
        }
        EXPECT_EQ(faces.size(), names.size()) << "no two styles of a type look the same";
    }
}

TEST(GaugeStyle, anUnknownNameGivesTheTypesDefaultStyle)
{
    for (const GaugeScaleType type : kTypes) {
        const QString fallback = kv::gaugeDefaultStyleName(type);
        EXPECT_TRUE(kv::gaugePredefinedStyleNames(type).contains(fallback));
        EXPECT_EQ(kv::gaugeStyleColors(type, QStringLiteral("NoSuchStyle")).name, fallback);
        EXPECT_EQ(kv::gaugeStyleColors(type, QString()).name, fallback);
    }
    // A new display row's style on a wide dial, which has no such style.
    EXPECT_EQ(kv::gaugeStyleColors(GaugeScaleType::CircularWide, QStringLiteral("Classic")).name,
              kv::gaugeDefaultStyleName(GaugeScaleType::CircularWide));
    // The variants belong to their own types only.
    EXPECT_EQ(kv::gaugeStyleColors(GaugeScaleType::Circular, QStringLiteral("SilverBlur")).name,
              QStringLiteral("Classic"));
    EXPECT_EQ(kv::gaugeStyleColors(GaugeScaleType::Linear, QStringLiteral("sportcar")).name,
              QStringLiteral("Classic"));
    // The lookup ignores case but wants the whole name: "sportcar" falls back, "linearsportcar"
    // matches and returns the catalogue's spelling.
    EXPECT_EQ(kv::gaugeStyleColors(GaugeScaleType::Linear, QStringLiteral("linearsportcar")).name,
              QStringLiteral("LinearSportCar"));
}

TEST(GaugeStyle, aScaleKeepsTheStoredNameAndShowsTheFallback)
{
    kv::GaugeControl control;
    auto *wide = control.addScale<kv::GaugeCircularWideScale>();
    wide->setStyleName(QStringLiteral("Classic"));
    EXPECT_EQ(wide->styleName(), QStringLiteral("Classic"));
    EXPECT_EQ(wide->style().name, QStringLiteral("White"));
}

TEST(GaugeColor, platformValuesBecomeAlphaColours)
{
    struct Case
    {
        qint32 platform;
        kv::GaugeAlphaColor alpha;
    };
    // Platform values hold red in the low byte, alpha colours in bits 16 to 23: 0x123456 has red
    // 56, green 34 and blue 12, so it becomes 0xFF563412. The two named values skip this swap.
    const Case cases[] = {
        {0x000000, 0xFF000000u},      {0x00FF00, 0xFF00FF00u},
        {0x0000FF, 0xFFFF0000u},      {0xFF0000, 0xFF0000FFu},
        {0x003300, 0xFF003300u},      {0x123456, 0xFF563412u},
        {kv::kPlatformColorNone, 0u}, {kv::kPlatformColorDefault, kv::kGaugeDefaultColor},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv::gaugeAlphaColorFromPlatform(c.platform), c.alpha) << std::hex << c.platform;
    // A system colour is resolved to an opaque colour.
    EXPECT_EQ(kv::gaugeAlphaColorFromPlatform(qint32(0xFF00000F)) >> 24, 0xFFu);

    // The second argument replaces the default marker only; 0xFF112233 below ignores the green.
    EXPECT_EQ(kv::colorFromGaugeAlpha(kv::kGaugeDefaultColor, Qt::green), QColor(Qt::green));
    EXPECT_EQ(kv::colorFromGaugeAlpha(0xFF112233u, Qt::green), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(kv::colorFromGaugeAlpha(kv::kGaugeTransparentColor, Qt::green).alpha(), 0);
    EXPECT_EQ(kv::colorFromPlatform(0x0000FF), QColor(255, 0, 0));
}

} // namespace
