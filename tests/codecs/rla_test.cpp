// Alias/Wavefront RLA and RPF pictures, prepared as a wallpaper would be: each fixture is
// compared pixel for pixel with the picture its script computed from the same source pattern
// (tests/data/rla/expected), and in its output layout. The rest pins down, on
// pictures built here byte by byte, how the matte is composed.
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

const fs::path kDir = fs::path(VISTORRA_TEST_DATA) / "rla";

struct FixtureCase {
    const char* file;
    int bitsPerPixel; // of the prepared file: 8 for grey, 24 for colour
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c)
{
    return out << c.file;
}

const FixtureCase kFixtures[] = {
    {"rgb8_11x6.rla", 24},
    {"rgb8_matte_11x6.rla", 24},
    {"rgb16_11x6.rla", 24},
    {"rgb16_matte16_11x6.rla", 24},
    {"rgb10_11x6.rla", 24},
    {"grey8_11x6.rla", 8},
    {"grey8_matte_11x6.rla", 8},
    {"active_window_11x6.rla", 24},
    {"two_mattes_11x6.rla", 24},
    {"shared_rows_11x6.rla", 24},
    {"rows_reversed_11x6.rla", 24},
    {"straight_alpha_11x6.rpf", 24},
    {"premultiplied_3dsmax_11x6.rpf", 24},
    {"program_not_a_channel_list_11x6.rla", 24},
};

class RlaFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RlaFixture, PreparesToTheExpectedPicture)
{
    testing::expectPreparesLike(kDir / GetParam().file, GetParam().bitsPerPixel);
}

INSTANTIATE_TEST_SUITE_P(Rla, RlaFixture, ::testing::ValuesIn(kFixtures));

TEST(RlaFixtures, EveryFileInTheFolderHasACase)
{
    for (const auto& entry : fs::directory_iterator(kDir)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".rla" && extension != ".rpf") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kFixtures), std::end(kFixtures), [&](const FixtureCase& c) {
            return name == c.file;
        })) << name;
    }
}

// A one-pixel RLA file: red, green, blue and a matte, 8 bits each, the program field as given.
std::vector<std::uint8_t> onePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t matte,
                                   std::string_view program)
{
    std::vector<std::uint8_t> file(740, 0);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<std::uint8_t>(v >> 8);
        file[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(20, 3);                                                  // colour channels
    put16(22, 1);                                                  // matte channels
    put16(658, 8);                                                 // colour bits
    put16(662, 8);                                                 // matte bits
    std::copy(program.begin(), program.end(), file.begin() + 400); // the program field
    const std::uint32_t row = 744;
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::uint8_t>(row >> shift));
    }
    for (const std::uint8_t value : {red, green, blue, matte}) {
        file.insert(file.end(), {0, 2, 0, value}); // length 2: one copy of value
    }
    return file;
}

std::vector<std::uint8_t> pixel(const Bitmap& bitmap)
{
    const std::uint8_t* p = bitmap.row(0);
    return {p[2], p[1], p[0]};
}

TEST(RlaDecoder, ColourIsPremultipliedByTheMatte)
{
    // 100 + 255 - 128 = 227; 200 + 127 = 327, at most white.
    Bitmap bitmap;
    ASSERT_EQ(decodeRla(onePixel(100, 200, 0, 128, ""), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(pixel(bitmap), (std::vector<std::uint8_t>{227, 255, 127}));
}

TEST(RlaDecoder, ThreeDsMaxMarksStraightColourWithAnA)
{
    // (100 * 128 + 255 * 127 + 127) / 255 = 177.
    Bitmap bitmap;
    ASSERT_EQ(decodeRla(onePixel(100, 200, 0, 128, "3ds max : ( Z A )"), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(pixel(bitmap), (std::vector<std::uint8_t>{177, 227, 127}));
}

TEST(RlaDecoder, AClearMatteGivesWhite)
{
    Bitmap bitmap;
    ASSERT_EQ(decodeRla(onePixel(0, 0, 0, 0, ""), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(pixel(bitmap), (std::vector<std::uint8_t>{255, 255, 255}));
}

} // namespace
} // namespace vistorra
