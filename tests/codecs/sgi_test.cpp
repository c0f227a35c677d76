// SGI pictures, prepared as a wallpaper would be: each fixture is compared pixel for pixel with
// the picture its script computed from the same source pattern (tests/data/sgi/expected), and
// in its output layout. The rest pins down the choices the format leaves open,
// on pictures built here byte by byte.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "codecs/picture_compare.h"
#include "prepared_fixture.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::maxDifference;
using testing::readBmp;
using testing::readBytes;
using testing::readPpm;
using testing::RgbPicture;
using testing::TempDir;

const fs::path kDir = fs::path(VISTORRA_TEST_DATA) / "sgi";

struct FixtureCase {
    const char* file;
    int bitsPerPixel; // of the prepared file: 8 for grey and dithered, 24 for colour
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c)
{
    return out << c.file;
}

const FixtureCase kFixtures[] = {
    {"rgb8_rle_13x7.sgi", 24},          {"rgb8_verbatim_13x7.rgb", 24},
    {"rgba8_rle_13x7.rgba", 24},        {"rgba8_verbatim_13x7.rgba", 24},
    {"grey8_rle_13x7.bw", 8},           {"grey8_verbatim_13x7.bw", 8},
    {"rgb16_verbatim_13x7.sgi", 24},    {"rgb16_rle_13x7.sgi", 24},
    {"rgba16_verbatim_13x7.rgba", 24},  {"rgba16_rle_13x7.rgba", 24},
    {"grey16_verbatim_13x7.bw", 8},     {"grey16_rle_13x7.bw", 8},
    {"grey_alpha_rle_13x7.sgi", 8},     {"five_channels_13x7.sgi", 24},
    {"dimension1_13x1.bw", 8},          {"dimension2_zsize_ignored_13x7.bw", 8},
    {"pixmax_4095_13x7.sgi", 24},       {"dithered_13x7.sgi", 8},
    {"rle_shared_rows_13x7.bw", 8},     {"rle_rows_reversed_13x7.sgi", 24},
    {"rle_length_past_end_13x7.bw", 8},
};

class SgiFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SgiFixture, PreparesToTheExpectedPicture)
{
    testing::expectPreparesLike(kDir / GetParam().file, GetParam().bitsPerPixel);
}

INSTANTIATE_TEST_SUITE_P(Sgi, SgiFixture, ::testing::ValuesIn(kFixtures));

bool isSgiFile(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".sgi" || extension == ".rgb" || extension == ".rgba" || extension == ".bw";
}

TEST(SgiFixtures, EveryFileInTheFolderHasACase)
{
    for (const auto& entry : fs::directory_iterator(kDir)) {
        if (!isSgiFile(entry.path())) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kFixtures), std::end(kFixtures), [&](const FixtureCase& c) {
            return name == c.file;
        })) << name;
    }
}

// A verbatim SGI file of 8-bit samples, header fields as given.
std::vector<std::uint8_t> sgiFile(std::uint16_t dimension, std::uint16_t xsize, std::uint16_t ysize,
                                  std::uint16_t zsize, std::uint32_t colourMode,
                                  const std::vector<std::uint8_t>& samples)
{
    std::vector<std::uint8_t> file(512 + samples.size(), 0);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<std::uint8_t>(v >> 8);
        file[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(0, 474);
    file[2] = 0; // verbatim
    file[3] = 1; // one byte a sample
    put16(4, dimension);
    put16(6, xsize);
    put16(8, ysize);
    put16(10, zsize);
    file[107] = static_cast<std::uint8_t>(colourMode);
    std::copy(samples.begin(), samples.end(), file.begin() + 512);
    return file;
}

std::vector<std::uint8_t> paletteEntry(const Bitmap& bitmap, std::uint8_t index)
{
    const std::uint8_t* entry = bitmap.fileBytes().data() + 54 + 4 * index;
    return {entry[2], entry[1], entry[0]}; // red, green, blue
}

TEST(SgiDecoder, DimensionOneIsOneRowOfOneChannelWhateverTheOtherSizesSay)
{
    const auto file = sgiFile(1, 3, 5, 3, 0, {10, 20, 30});
    Bitmap bitmap;
    ASSERT_EQ(decodeSgi(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.width(), 3);
    EXPECT_EQ(bitmap.height(), 1);
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.row(0), bitmap.row(0) + 3), (std::vector<std::uint8_t>{10, 20, 30}));
}

TEST(SgiDecoder, DitheredPixelsPackRedGreenAndBlueInThreeThreeAndTwoBits)
{
    // 0xAB = blue 2, green 5, red 3.
    const auto file = sgiFile(2, 1, 1, 1, 1, {0xAB});
    Bitmap bitmap;
    ASSERT_EQ(decodeSgi(file, {}, bitmap), DecodeStatus::Ok);
    ASSERT_EQ(bitmap.layout().paletteEntries, 256u);
    EXPECT_EQ(bitmap.row(0)[0], 0xAB);
    EXPECT_EQ(paletteEntry(bitmap, 0xAB), (std::vector<std::uint8_t>{109, 182, 170}));
    EXPECT_EQ(paletteEntry(bitmap, 0xFF), (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(SgiDecoder, GreyWithAlphaIsComposedOverWhiteAndStaysGrey)
{
    // Grey 100 at alpha 128: (100 * 128 + 255 * 127 + 127) / 255 = 177.
    const auto file = sgiFile(3, 1, 1, 2, 0, {100, 128});
    Bitmap bitmap;
    ASSERT_EQ(decodeSgi(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 8);
    EXPECT_EQ(paletteEntry(bitmap, bitmap.row(0)[0]), (std::vector<std::uint8_t>{177, 177, 177}));
}

// Run-length rows are decoded in the order their data lies, and an alpha row lying before its
// colours still covers them: here the bottom row's alpha comes first in the file, the top
// row's last.
TEST(SgiDecoder, AlphaStoredBeforeItsColoursIsComposedOntoThem)
{
    // One pixel a row, two rows, RGBA: each row of each channel a literal run of one and the end.
    std::vector<std::uint8_t> file(512, 0);
    file[0] = 474 >> 8;
    file[1] = 474 & 0xFF;
    file[2] = 1; // run-length encoded
    file[3] = 1;
    file[5] = 3;                         // dimension
    file[7] = 1;                         // xsize
    file[9] = 2;                         // ysize
    file[11] = 4;                        // zsize
    const std::uint32_t data = 512 + 64; // after the tables
    // In the file's order: (channel, stored row, sample).
    const int order[][3] = {{3, 0, 128}, {0, 0, 100}, {1, 0, 50}, {2, 0, 0},
                            {0, 1, 10},  {1, 1, 20},  {2, 1, 30}, {3, 1, 255}};
    file.resize(data + 3 * std::size(order), 0);
    for (std::size_t i = 0; i < std::size(order); ++i) {
        const auto [channel, row, sample] = order[i];
        const std::uint32_t start = data + 3 * static_cast<std::uint32_t>(i);
        const std::size_t entry = 512 + 4 * static_cast<std::size_t>(channel * 2 + row);
        file[entry + 2] = static_cast<std::uint8_t>(start >> 8);
        file[entry + 3] = static_cast<std::uint8_t>(start);
        file[entry + 32 + 3] = 3;
        file[start] = 0x81;
        file[start + 1] = static_cast<std::uint8_t>(sample);
    }
    Bitmap bitmap;
    ASSERT_EQ(decodeSgi(file, {}, bitmap), DecodeStatus::Ok);
    // Bottom: red 100, green 50, blue 0 at alpha 128 over white; top: opaque.
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.row(1), bitmap.row(1) + 3), (std::vector<std::uint8_t>{127, 152, 177}));
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.row(0), bitmap.row(0) + 3), (std::vector<std::uint8_t>{30, 20, 10}));
}

TEST(SgiDecoder, RowsAreStoredBottomUp)
{
    const auto file = sgiFile(2, 1, 2, 1, 0, {1, 2});
    Bitmap bitmap;
    ASSERT_EQ(decodeSgi(file, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.row(0)[0], 2);
    EXPECT_EQ(bitmap.row(1)[0], 1);
}

} // namespace
} // namespace vistorra
