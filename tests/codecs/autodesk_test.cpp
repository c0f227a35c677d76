// Autodesk Animator cels and pictures, prepared as a wallpaper would be: each fixture is
// compared pixel for pixel with the picture its script computed (tests/data/autodesk/expected)
// and must stay an 8-bit indexed picture (crashers, other formats sharing the extensions among
// them, are in crashers_test.cpp). The rest pins down the palette scaling on pictures built here byte by byte.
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

const fs::path kDir = fs::path(VISTORRA_TEST_DATA) / "autodesk";

const char* const kFixtures[] = {
    "cel_7x5.cel",
    "cel_one_pixel_1x1.cel",
    "pic_320x200.pic",
    "headerless_320x200.pic",
    "palette_high_bits_7x5.cel",
    "trailing_bytes_7x5.cel",
};

class AutodeskFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(AutodeskFixture, PreparesToTheExpectedIndexedPicture)
{
    testing::expectPreparesLike(kDir / GetParam(), 8, 256u);
}

INSTANTIATE_TEST_SUITE_P(Autodesk, AutodeskFixture, ::testing::ValuesIn(kFixtures));

TEST(AutodeskFixtures, EveryFileInTheFolderHasACase)
{
    for (const auto& entry : fs::directory_iterator(kDir)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cel" && extension != ".pic") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kFixtures), std::end(kFixtures), [&](const char* file) {
            return name == file;
        })) << name;
    }
}

// A 1 x 1 cel whose palette entry 0 is (red, green, blue) in 6-bit values.
std::vector<std::uint8_t> onePixelCel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::vector<std::uint8_t> file = {0x19, 0x91, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0};
    file.resize(32 + 768 + 1, 0);
    file[32] = red;
    file[33] = green;
    file[34] = blue;
    return file;
}

std::vector<std::uint8_t> firstPaletteEntry(const Bitmap& bitmap)
{
    const std::uint8_t* entry = bitmap.fileBytes().data() + 54;
    return {entry[2], entry[1], entry[0]};
}

TEST(AutodeskDecoder, SixBitPaletteValuesScaleInProportion)
{
    // round(v * 255 / 63): 32 -> 130, 48 -> 194 (bit replication would give 195), 63 -> 255.
    Bitmap bitmap;
    ASSERT_EQ(decodeAutodesk(onePixelCel(32, 48, 63), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(firstPaletteEntry(bitmap), (std::vector<std::uint8_t>{130, 194, 255}));
}

TEST(AutodeskDecoder, PaletteBitsAboveTheSixthAreDropped)
{
    Bitmap bitmap;
    ASSERT_EQ(decodeAutodesk(onePixelCel(0x40 | 32, 0x80, 0xFF), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(firstPaletteEntry(bitmap), (std::vector<std::uint8_t>{130, 0, 255}));
}

TEST(AutodeskDecoder, OnlyTheExactScreenSizeIsTakenForAHeaderlessPicture)
{
    for (const std::size_t size : {std::size_t{64767}, std::size_t{64769}}) {
        const std::vector<std::uint8_t> file(size, 0);
        Bitmap bitmap;
        EXPECT_EQ(decodeAutodesk(file, {}, bitmap), DecodeStatus::Unsupported) << size;
    }
    const std::vector<std::uint8_t> screen(64768, 0);
    Bitmap bitmap;
    ASSERT_EQ(decodeAutodesk(screen, {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.width(), 320);
    EXPECT_EQ(bitmap.height(), 200);
}

} // namespace
} // namespace vistorra
