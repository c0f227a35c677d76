// The PCX decoder: every fixture in tests/data/pcx against the picture in expected/ (made by
// netpbm or ImageMagick, or computed from the drawing the file was written from; see
// make_fixtures.py), and the rules that no fixture shows alone.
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

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "pcx";

class PcxFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PcxFixture, MatchesTheExpectedPicture)
{
    testing::expectDecodesLikeExpected(decodePcx, kData, GetParam());
}

// Alpha composed over white may round one step apart from ImageMagick.
INSTANTIATE_TEST_SUITE_P(
    Pcx, PcxFixture,
    ::testing::Values(FixtureCase{"mono.pcx", 1, 2, 0}, FixtureCase{"mono_two_colours.pcx", 1, 2, 0},
                      FixtureCase{"mono_leftover_palette.pcx", 1, 2, 0}, FixtureCase{"packed2.pcx", 8, 4, 0},
                      FixtureCase{"planar2.pcx", 4, 4, 0}, FixtureCase{"planar3.pcx", 4, 8, 0},
                      FixtureCase{"planar4.pcx", 4, 16, 0}, FixtureCase{"packed4.pcx", 4, 16, 0},
                      FixtureCase{"ega_version3.pcx", 4, 16, 0}, FixtureCase{"planar4_zero_palette.pcx", 4, 16, 0},
                      FixtureCase{"planar4_bits_field_8.pcx", 4, 16, 0}, FixtureCase{"pal8.pcx", 8, 256, 0},
                      FixtureCase{"pal8_im.pcx", 8, 256, 0}, FixtureCase{"pal8_trailing.pcx", 8, 256, 0},
                      FixtureCase{"uncompressed8.pcx", 8, 256, 0}, FixtureCase{"grey8_no_palette.pcx", 8, 256, 0},
                      FixtureCase{"rgb24.pcx", 24, 0, 0}, FixtureCase{"rgb24_im.pcx", 24, 0, 0},
                      FixtureCase{"runs_across_lines.pcx", 24, 0, 0}, FixtureCase{"rgba32_im.pcx", 24, 0, 1},
                      FixtureCase{"rgba32_zero_alpha.pcx", 24, 0, 0}));

// A file cut short anywhere, header or scanlines, is Truncated: never a picture made of what
// happened to be in memory.
TEST(PcxDecoder, EveryShorterPrefixIsTruncated)
{
    for (const char* file : {"planar4.pcx", "packed2.pcx", "rgb24.pcx", "uncompressed8.pcx"}) {
        const std::vector<std::uint8_t> whole = readBytes((kData / file).string());
        // What follows the pixels (the 256-colour palette) is optional.
        const std::size_t palette = std::string_view(file).starts_with("uncompressed8") ? 769 : 0;
        for (std::size_t size = 0; size < whole.size() - palette; ++size) {
            const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            Bitmap bitmap;
            ASSERT_EQ(decodePcx(prefix, {}, bitmap), DecodeStatus::Truncated) << file << " cut to " << size;
            ASSERT_TRUE(bitmap.empty());
        }
    }
}

std::vector<std::uint8_t> pcxHeader(std::uint8_t bits, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
                                    std::uint16_t bytesPerLine)
{
    std::vector<std::uint8_t> header(128, 0);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = bits;
    header[8] = static_cast<std::uint8_t>(width - 1);
    header[9] = static_cast<std::uint8_t>((width - 1) >> 8);
    header[10] = static_cast<std::uint8_t>(height - 1);
    header[11] = static_cast<std::uint8_t>((height - 1) >> 8);
    header[65] = planes;
    header[66] = static_cast<std::uint8_t>(bytesPerLine);
    header[67] = static_cast<std::uint8_t>(bytesPerLine >> 8);
    return header;
}

std::vector<std::uint8_t> rowOf(const Bitmap& bitmap, std::int32_t y)
{
    const std::uint8_t* row = bitmap.row(y);
    return {row, row + (bitmap.width() * bitmap.layout().bitsPerPixel + 7) / 8};
}

// One run may fill the end of a line, its padding and the start of the next line; the padding
// never reaches the picture.
TEST(PcxDecoder, RunsCrossLineEndsAndPaddingIsSkipped)
{
    std::vector<std::uint8_t> file = pcxHeader(8, 1, 3, 2, 4);
    file.insert(file.end(), {1, 2, 0xC3, 7, 0xC3, 9}); // lines: 1 2 7 [7], 7 9 9 [9]
    file.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        file.insert(file.end(), {static_cast<std::uint8_t>(i), 0, 0});
    }
    Bitmap bitmap;
    ASSERT_EQ(decodePcx(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{1, 2, 7}));
    EXPECT_EQ(rowOf(bitmap, 1), (std::vector<std::uint8_t>{7, 9, 9}));
}

// A run of count 0 (0xC0) is legal and yields nothing; the picture goes on after it.
TEST(PcxDecoder, EmptyRunYieldsNothing)
{
    std::vector<std::uint8_t> file = pcxHeader(8, 3, 1, 1, 2);
    file.insert(file.end(), {0xC0, 0x55, 10, 0, 20, 0, 30, 0});
    Bitmap bitmap;
    ASSERT_EQ(decodePcx(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{30, 20, 10}));
}

// Alpha that turns up only on a later scanline is still real: the pixels before it, of alpha
// 0, are white.
TEST(PcxDecoder, AlphaOnALaterLineMakesTheLinesBeforeItWhite)
{
    std::vector<std::uint8_t> file = pcxHeader(8, 4, 2, 2, 2);
    file[2] = 0; // stored as it is
    // Each line: red, green, blue and alpha planes of two pixels.
    file.insert(file.end(), {10, 40, 20, 50, 30, 60, 0, 0, 10, 40, 20, 50, 30, 60, 0, 102});
    Bitmap bitmap;
    ASSERT_EQ(decodePcx(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(rowOf(bitmap, 1), (std::vector<std::uint8_t>{255, 255, 255, 177, 173, 169}));
}

// The registry sends every ZSoft extension here.
TEST(PcxDecoder, EveryExtensionOfTheFormatDecodesIt)
{
    const std::vector<std::uint8_t> file = readBytes((kData / "pal8.pcx").string());
    for (const char* extension : {"pcx", "pcc", "scr", "PCX"}) {
        const FormatRow* row = findFormat(extension);
        ASSERT_NE(row, nullptr) << extension;
        Bitmap bitmap;
        EXPECT_EQ(row->decode(file, {}, bitmap), DecodeStatus::Ok) << extension;
    }
}

} // namespace
} // namespace vistorra
