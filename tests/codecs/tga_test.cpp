// The TGA decoder: every fixture in tests/data/tga against the picture in expected/ (made by
// ImageMagick or computed from the drawing the file was written from; see make_fixtures.py),
// and the rules that no fixture shows alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "decoded_fixture.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::FixtureCase;
using testing::readBytes;

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "tga";

class TgaFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(TgaFixture, MatchesTheExpectedPicture)
{
    testing::expectDecodesLikeExpected(decodeTga, kData, GetParam());
}

// Alpha composed over white may round one step apart from ImageMagick.
INSTANTIATE_TEST_SUITE_P(
    Tga, TgaFixture,
    ::testing::Values(FixtureCase{"rgb24.tga", 24, 0, 0}, FixtureCase{"rgb24_rle.tga", 24, 0, 0},
                      FixtureCase{"rgb24_top_left.tga", 24, 0, 0}, FixtureCase{"rgb24_top_right.tga", 24, 0, 0},
                      FixtureCase{"rgb24_bottom_right.tga", 24, 0, 0}, FixtureCase{"rgb15.tga", 24, 0, 0},
                      FixtureCase{"rgb16_rle.tga", 24, 0, 0}, FixtureCase{"rgb16_no_attribute.tga", 24, 0, 0},
                      FixtureCase{"rgba32.tga", 24, 0, 1}, FixtureCase{"rgba32_rle.tga", 24, 0, 1},
                      FixtureCase{"rgba32_pamtotga.tga", 24, 0, 1}, FixtureCase{"rgba32_zero_alpha.tga", 24, 0, 0},
                      FixtureCase{"rgba32_attribute_none.tga", 24, 0, 1},
                      FixtureCase{"rgba32_attribute_alpha.tga", 24, 0, 1},
                      FixtureCase{"rgba32_premultiplied.tga", 24, 0, 0}, FixtureCase{"grey8.tga", 8, 256, 0},
                      FixtureCase{"grey8_rle.tga", 8, 256, 0}, FixtureCase{"grey8_pamtotga.tga", 8, 256, 0},
                      FixtureCase{"grey16_alpha.tga", 8, 256, 0}, FixtureCase{"map24.tga", 8, 256, 0},
                      FixtureCase{"map24_rle.tga", 8, 256, 0}, FixtureCase{"map15_pamtotga.tga", 8, 256, 0},
                      FixtureCase{"map15_first_index.tga", 8, 256, 0}, FixtureCase{"map32_alpha.tga", 8, 256, 1},
                      FixtureCase{"map_index_outside.tga", 8, 256, 0}));

// A file cut short anywhere, header, colour map or pixels, is Truncated: never a picture made
// of what happened to be in memory.
TEST(TgaDecoder, EveryShorterPrefixIsTruncated)
{
    for (const char* file : {"rgb24_rle.tga", "rgb16_rle.tga", "map15_pamtotga.tga", "grey16_alpha.tga"}) {
        const std::vector<std::uint8_t> whole = readBytes((kData / file).string());
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            Bitmap bitmap;
            ASSERT_EQ(decodeTga(prefix, {}, bitmap), DecodeStatus::Truncated) << file << " cut to " << size;
            ASSERT_TRUE(bitmap.empty());
        }
    }
}

std::vector<std::uint8_t> tgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                                    std::uint8_t descriptor)
{
    return {0,
            0,
            type,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(height >> 8),
            depth,
            descriptor};
}

std::vector<std::uint8_t> rowOf(const Bitmap& bitmap, std::int32_t y)
{
    const std::uint8_t* row = bitmap.row(y);
    return {row, row + bitmap.width() * bitmap.layout().bitsPerPixel / 8};
}

// One pixel with a little alpha is enough to make the alpha real: only a picture whose every
// alpha is 0 is shown opaque.
TEST(TgaDecoder, AlphaCountsWhenAnyPixelHasSome)
{
    std::vector<std::uint8_t> file = tgaHeader(2, 2, 1, 32, 0x28);
    file.insert(file.end(), {10, 20, 30, 0, 10, 20, 30, 51});
    Bitmap bitmap;
    ASSERT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{255, 255, 255, 206, 208, 210}));
}

// A run-length packet may end past the last pixel; what lies beyond the picture is not read
// into it, and the picture is whole.
TEST(TgaDecoder, PacketRunningPastTheLastPixelIsCutThere)
{
    std::vector<std::uint8_t> file = tgaHeader(11, 3, 2, 8, 0x20);
    file.insert(file.end(), {0x83, 7, 0x84, 9}); // 4 of 7, then 5 of 9 where 2 are wanted
    Bitmap bitmap;
    ASSERT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_EQ(rowOf(bitmap, 1), (std::vector<std::uint8_t>{7, 9, 9}));
}

// The registry sends every Truevision extension here.
TEST(TgaDecoder, EveryExtensionOfTheFormatDecodesIt)
{
    const std::vector<std::uint8_t> file = readBytes((kData / "rgb24_rle.tga").string());
    for (const char* extension : {"tga", "win", "vst", "vda", "icb", "TGA"}) {
        const FormatRow* row = findFormat(extension);
        ASSERT_NE(row, nullptr) << extension;
        Bitmap bitmap;
        EXPECT_EQ(row->decode(file, {}, bitmap), DecodeStatus::Ok) << extension;
    }
}

} // namespace
} // namespace vistorra
