#include "codecs/format_registry.h"

#include <gtest/gtest.h>

#include <set>

namespace vistorra {
namespace {

TEST(FormatRegistry, HasThirtyNineDistinctRowsEachWithADecoder)
{
    std::set<std::string_view> extensions;
    for (const FormatRow& row : formatRegistry()) {
        EXPECT_NE(row.decode, nullptr) << row.extension;
        extensions.insert(row.extension);
    }
    EXPECT_EQ(extensions.size(), kFormatCount);
    EXPECT_EQ(extensions.count("gif"), 0u);
}

TEST(FormatRegistry, DrawablesAreJpegIconsAndMetafiles)
{
    for (const FormatRow& row : formatRegistry()) {
        const bool drawable =
            std::set<std::string_view>{"jpg", "jpeg", "jpe", "jfif", "ico", "wmf", "emf"}.count(row.extension) == 1;
        EXPECT_EQ(row.kind == PictureKind::Drawable, drawable) << row.extension;
    }
}

TEST(FormatRegistry, FindsRowsRegardlessOfCase)
{
    ASSERT_NE(findFormat("JPG"), nullptr);
    EXPECT_EQ(findFormat("JPG")->extension, "jpg");
    EXPECT_EQ(findFormat("Tiff")->extension, "tiff");
    EXPECT_EQ(findFormat("gif"), nullptr);
    EXPECT_EQ(findFormat(""), nullptr);
}

} // namespace
} // namespace vistorra
