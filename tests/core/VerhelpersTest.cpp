/*
 * Checks the texts read from the program's version block, both from the built-in block and from
 * replacements. ScopedVersionInfoSource swaps the source for one scope, and the helpers ask the
 * source on each call, so a swap shows at once and ends with the scope.
 */
#include "core/Verhelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionHelpers, theBuiltInBlockNamesTheProductAndItsVersions)
{
    EXPECT_EQ(GetProductName(), QStringLiteral("Kilvora"));
    EXPECT_EQ(GetProductVersion(), QStringLiteral("1.2"));
    EXPECT_EQ(GetProductNameAndVersion(), QStringLiteral("Kilvora 1.2"));
    const auto block = LoadVersionInfo();
    ASSERT_TRUE(block);
    EXPECT_EQ(VersionInfoValue(block.get(), QStringLiteral("FileVersion")), QStringLiteral("1.2.23.220"));
    // A missing key, an empty key and a null block all give empty text.
    EXPECT_EQ(VersionInfoValue(block.get(), QStringLiteral("NoSuchKey")), QString());
    EXPECT_EQ(VersionInfoValue(block.get(), QString()), QString());
    EXPECT_EQ(VersionInfoValue(nullptr, QStringLiteral("ProductName")), QString());
}

TEST(VersionHelpers, withoutABlockEveryTextIsEmptyNotALoneBlank)
{
    ScopedVersionInfoSource none([] { return std::unique_ptr<VersionInfoBlock>(); });
    EXPECT_EQ(LoadVersionInfo(), nullptr);
    EXPECT_EQ(GetProductName(), QString());
    EXPECT_EQ(GetProductVersion(), QString());
    EXPECT_EQ(GetProductNameAndVersion(), QString());
}

TEST(VersionHelpers, eachCallReadsTheBlockAgain)
{
    {
        ScopedVersionInfoSource other([] {
            auto b = std::make_unique<VersionInfoBlock>();
            b->strings.insert(QStringLiteral("ProductName"), QStringLiteral("Other"));
            return b;
        });
        // The block has a name but no version, so the joining blank stays: "Other" + " " + "".
        // Only without a block is the blank dropped too.
        EXPECT_EQ(GetProductNameAndVersion(), QStringLiteral("Other "));
    }
    EXPECT_EQ(GetProductNameAndVersion(), QStringLiteral("Kilvora 1.2"));
}

} // namespace
