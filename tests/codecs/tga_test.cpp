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

// Alpha that turns up only on a later row is still real: the pixels before it, of alpha 0, are
// white, raw or in packets that run across rows, whichever way the rows go.
TEST(TgaDecoder, AlphaOnALaterRowMakesThePixelsBeforeItWhite)
{
    const std::vector<std::uint8_t> clear1 = {10, 20, 30, 0};
    const std::vector<std::uint8_t> clear2 = {40, 50, 60, 0};
    const std::vector<std::uint8_t> seen = {40, 50, 60, 102};
    // Bottom row first, right to left: the last pixel stored is the top row's left one.
    std::vector<std::uint8_t> raw;
    for (const auto* p : {&clear1, &clear2, &clear1, &clear2, &clear1, &seen}) {
        raw.insert(raw.end(), p->begin(), p->end());
    }
    std::vector<std::uint8_t> packets = {0x04}; // five raw pixels across three rows, then one
    packets.insert(packets.end(), raw.begin(), raw.begin() + 20);
    packets.push_back(0x00);
    packets.insert(packets.end(), raw.begin() + 20, raw.end());
    for (const auto& [type, pixels] : {std::pair{std::uint8_t{2}, raw}, std::pair{std::uint8_t{10}, packets}}) {
        std::vector<std::uint8_t> file = tgaHeader(type, 2, 3, 32, 0x18);
        file.insert(file.end(), pixels.begin(), pixels.end());
        Bitmap bitmap;
        ASSERT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Ok) << int(type);
        EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{169, 173, 177, 255, 255, 255})) << int(type);
        EXPECT_EQ(rowOf(bitmap, 1), (std::vector<std::uint8_t>(6, 255))) << int(type);
        EXPECT_EQ(rowOf(bitmap, 2), (std::vector<std::uint8_t>(6, 255))) << int(type);
    }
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

// 1-bit grey as the Python Imaging Library writes it (checked against its reader): eight
// pixels a byte, the first in the high bit, each row starting on a new byte, 1 for white; rows
// bottom first unless the descriptor says otherwise, and a TGA 2.0 footer after them. The bits
// past the width in a row's last byte mean nothing.
TEST(TgaDecoder, OneBitGreyIsBlackAndWhiteEightPixelsAByte)
{
    const std::vector<std::string> picture = {"1011001011", "0100110100", "1111100000"};
    const std::vector<std::uint8_t> footer = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                              'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
    struct Case {
        const char* what;
        std::uint8_t descriptor;
        std::vector<std::uint8_t> rows; // as stored
        std::vector<std::string> shown; // top row first
    };
    for (const Case& c : {
             Case{"bottom first, as written", 0x00, {0xF8, 0x00, 0x4D, 0x00, 0xB2, 0xC0}, picture},
             Case{"top first", 0x20, {0xB2, 0xC0, 0x4D, 0x00, 0xF8, 0x00}, picture},
             Case{"bits past the width set", 0x20, {0xB2, 0xFF, 0x4D, 0x3F, 0xF8, 0x3F}, picture},
             Case{"right to left",
                  0x30,
                  {0xB2, 0xC0, 0x4D, 0x00, 0xF8, 0x00},
                  {"1101001101", "0010110010", "0000011111"}},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = tgaHeader(3, 10, 3, 1, c.descriptor);
        file.insert(file.end(), c.rows.begin(), c.rows.end());
        file.insert(file.end(), footer.begin(), footer.end());
        Bitmap bitmap;
        ASSERT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Ok);
        EXPECT_EQ(bitmap.layout().bitsPerPixel, 1);
        EXPECT_EQ(bitmap.layout().paletteEntries, 2u);
        const testing::RgbPicture shown = testing::pixelsOf(bitmap);
        ASSERT_EQ(shown.error, "");
        for (std::size_t y = 0; y < c.shown.size(); ++y) {
            std::string row;
            for (std::size_t x = 0; x < c.shown[y].size(); ++x) {
                const std::uint8_t* rgb = &shown.rgb[3 * (y * 10 + x)];
                row += rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 ? '1' : rgb[0] == 0 ? '0' : '?';
            }
            EXPECT_EQ(row, c.shown[y]) << "row " << y;
            // The bitmap's own bits past the width are clear.
            EXPECT_EQ(bitmap.row(static_cast<std::int32_t>(y))[1] & 0x3F, 0) << "row " << y;
        }
    }
}

// A 1-bit grey picture cut short is Truncated; run-length packets of 1-bit pixels have no
// agreed meaning (the one writer known to make them cannot read them back) and are refused.
TEST(TgaDecoder, OneBitGreyCutShortOrInPacketsIsRefused)
{
    std::vector<std::uint8_t> file = tgaHeader(3, 10, 3, 1, 0x20);
    file.insert(file.end(), {0xB2, 0xC0, 0x4D, 0x00, 0xF8});
    Bitmap bitmap;
    EXPECT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Truncated);
    file.push_back(0x00);
    EXPECT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Ok);
    file[2] = 11;
    EXPECT_EQ(decodeTga(file, {}, bitmap), DecodeStatus::Unsupported);
    EXPECT_TRUE(bitmap.empty());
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
