/*
 * Builds gauge scales from a numeric kind and checks what the helper functions attach to them: the
 * scale's class, its caption, its rectangular layout, its style names and its value. Control comes
 * first, then the scale added to it, then the caption added to that scale, because each helper
 * takes the object the step before returned. One table drives the build test over the kinds, and
 * the remaining tests cover null arguments, the caption font, the style lists and setting a value.
 */
#include "scale/GaugeControlHelpers.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using kv::GaugeScaleType;

// One row per kind. The two factors are read only when a caption is expected, so the zeros in the
// digital rows are fillers and not positions.
struct KindCase
{
    int kind;
    GaugeScaleType type;
    bool caption;
    float factorX; // 0.5 is a new caption's own factor
    float factorY;
    bool rectangular;
};

// Kinds 1, 8 and 255 all give a digital scale, so a number without a dial of its own still yields
// a usable scale instead of null. Kind 2 is the one row with both a caption and a rectangular
// layout.
const KindCase kKinds[] = {
    {0, GaugeScaleType::Circular, true, 0.5f, 0.75f, false},
    {1, GaugeScaleType::Digital, false, 0, 0, true},
    {2, GaugeScaleType::Linear, true, 0.5f, 0.6f, true},
    {3, GaugeScaleType::CircularHalf, true, 0.1f, 0.1f, false},
    {4, GaugeScaleType::CircularQuarterLeft, true, 0.0f, 0.2f, false},
    {5, GaugeScaleType::CircularQuarterRight, true, 1.0f, 0.2f, false},
    {6, GaugeScaleType::CircularThreeFourth, true, 0.5f, 0.75f, false},
    {7, GaugeScaleType::CircularWide, true, 0.5f, 0.7f, false},
    {8, GaugeScaleType::Digital, false, 0, 0, true},
    {255, GaugeScaleType::Digital, false, 0, 0, true},
};

TEST(GaugeControlHelpers, eachKindBuildsItsScaleCaptionAndLayout)
{
    for (const KindCase &k : kKinds) {
        SCOPED_TRACE(k.kind);
        kv::GaugeControl control;
        kv::GaugeScale *scale = AddGaugeScale(GaugeScaleKind(k.kind), &control);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->scaleType(), k.type);
        EXPECT_EQ(control.scaleCount(), 1);
        EXPECT_EQ(control.scale(0), scale);
        // Comparing the cast with a bool checks both directions: a digital kind must have the
        // digital class, and another kind must not have it. The next check does the same for the
        // quantitative class, so the type value and the real class cannot drift apart.
        EXPECT_EQ(dynamic_cast<kv::GaugeDigitalScale *>(scale) != nullptr, k.type == GaugeScaleType::Digital);
        EXPECT_EQ(dynamic_cast<kv::GaugeQuantitativeScale *>(scale) != nullptr,
                  k.type != GaugeScaleType::Digital);

        kv::GaugeScaleCaption *caption = AddGaugeScaleCaption(scale);
        EXPECT_FALSE(control.isUpdateLocked()) << "the update is ended whatever the kind";
        EXPECT_EQ(caption != nullptr, k.caption);
        EXPECT_EQ(GetGaugeScaleCaptions(scale)->count(), k.caption ? 1 : 0);
        if (caption) {
            EXPECT_EQ(caption, GetGaugeScaleCaptions(scale)->first());
            EXPECT_NE(dynamic_cast<kv::GaugeQuantitativeScaleCaption *>(caption), nullptr);
            // The quarter dials mirror each other: kind 4 has its caption at 0.0 and kind 5 at 1.0
            // across, both at 0.2 down.
            EXPECT_FLOAT_EQ(caption->centerPositionFactorX(), k.factorX);
            EXPECT_FLOAT_EQ(caption->centerPositionFactorY(), k.factorY);
        }
        EXPECT_EQ(GetGaugeScaleRectangularLayout(scale) != nullptr, k.rectangular);
    }
}

TEST(GaugeControlHelpers, nullControlsAndScalesGiveNull)
{
    EXPECT_EQ(AddGaugeScale(0, nullptr), nullptr);
    EXPECT_EQ(AddGaugeScaleCaption(nullptr), nullptr);
    EXPECT_EQ(GetGaugeScaleCaptions(nullptr), nullptr);
    EXPECT_EQ(GetGaugeScaleRectangularLayout(nullptr), nullptr);
    // There is no result to compare, so the test passes here when the call simply returns.
    SetGaugeScaleValue(nullptr, 1.0f);
}

TEST(GaugeControlHelpers, theCaptionFontGrowsByAQuarterInWholePoints)
{
    // The size is multiplied by 1.25 and the fraction dropped, not rounded: 11 gives 13.75 and so
    // 13, while 8 and 12 come out even at 10 and 15. At 1 the result 1.25 falls back to 1, so the
    // font does not grow.
    const std::pair<int, int> sizes[] = {{8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 15}, {1, 1}};
    const QFont saved = QApplication::font();
    for (const auto &[before, after] : sizes) {
        QFont font = saved;
        font.setPointSize(before);
        kv::GaugeControl control;
        // The control gets its font before the scale and the caption exist, so the caption can
        // take its family and enlarged size from it on creation.
        control.setFont(font);
        kv::GaugeScale *dial = AddGaugeScale(5, &control);
        kv::GaugeScaleCaption *caption = AddGaugeScaleCaption(dial);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->font().pointSize(), after) << before;
        EXPECT_EQ(caption->font().family(), font.family());
    }
}

TEST(GaugeControlHelpers, styleListsFollowTheKind)
{
    // The same list goes through every call, starting with a foreign entry, to show that each call
    // replaces the contents and does not append.
    QStringList list = {QStringLiteral("left over")};
    for (int kind = 0; kind <= 6; ++kind) {
        GetGaugeStyleNames(GaugeScaleKind(kind), list);
        EXPECT_EQ(list.size(), 22) << kind;
        EXPECT_TRUE(list.contains(QStringLiteral("Classic"))) << kind;
        EXPECT_FALSE(list.contains(QStringLiteral("left over")));
        EXPECT_EQ(list.first(), QStringLiteral("AfricaSunset"));
        EXPECT_EQ(list.last(), QStringLiteral("YellowSubmarine"));
    }
    GetGaugeStyleNames(7, list);
    EXPECT_EQ(list.size(), 13);
    EXPECT_FALSE(list.contains(QStringLiteral("Classic")));

    GetGaugeStyleNames(0, list);
    EXPECT_TRUE(list.contains(QStringLiteral("SilverBlue")));
    EXPECT_FALSE(list.contains(QStringLiteral("SilverBlur")));
    EXPECT_EQ(list.indexOf(QStringLiteral("SilverBlue")), 17);
    // The linear kind has LinearSportCar where a plain SportCar might be expected, so a style name
    // valid for one kind need not exist for another.
    GetGaugeStyleNames(2, list);
    EXPECT_EQ(list.indexOf(QStringLiteral("LinearSportCar")), 19);
    EXPECT_FALSE(list.contains(QStringLiteral("SportCar")));
    GetGaugeStyleNames(1, list);
    EXPECT_EQ(list.indexOf(QStringLiteral("iStyle")), 11) << "catalogue order, not case order";

    GetGaugeStyleNames(8, list);
    EXPECT_TRUE(list.isEmpty()) << "the container has no styles";
}

TEST(GaugeControlHelpers, setGaugeScaleValueSetsTheDialsValue)
{
    kv::GaugeControl control;
    // The value is read through the quantitative class, so the returned scale is cast first and
    // checked before use.
    auto *dial = dynamic_cast<kv::GaugeQuantitativeScale *>(AddGaugeScale(0, &control));
    ASSERT_NE(dial, nullptr);
    SetGaugeScaleValue(dial, 12.345f);
    EXPECT_FLOAT_EQ(dial->value(), 12.345f);
}

} // namespace
