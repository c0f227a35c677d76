// The Paint Shop Pro decoder: every fixture of tests/data/psp, written byte by byte by
// make_fixtures.py there with the picture each must give, and every crasher failing with the
// error its name gives.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "codecs/picture_compare.h"

namespace vistorra {
namespace {

using testing::maxDifference;
using testing::readBmp;
using testing::readBytes;
using testing::readPpm;
using testing::RgbPicture;

const std::string kData = VISTORRA_TEST_DATA;

RgbPicture pixelsOf(const Bitmap& bitmap)
{
    const std::span<const std::uint8_t> file = bitmap.fileBytes();
    return readBmp(std::vector<std::uint8_t>(file.begin(), file.end()));
}

struct FixtureCase {
    const char* file;      // under tests/data/psp
    int bitsPerPixel;      // of the decoded bitmap
    std::uint32_t palette; // colour table entries
    int tolerance;         // largest difference from the reference in any sample
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c)
{
    return out << c.file;
}

class PspFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PspFixture, MatchesItsReference)
{
    const FixtureCase& c = GetParam();
    const std::string path = kData + "/psp/" + c.file;
    Bitmap bitmap;
    ASSERT_EQ(decodePsp(readBytes(path), {}, bitmap), DecodeStatus::Ok);
    const RgbPicture decoded = pixelsOf(bitmap);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(decoded.paletteEntries, c.palette);

    const RgbPicture expected = readPpm(readBytes(path.substr(0, path.rfind('.')) + ".ppm"));
    ASSERT_EQ(expected.error, "");
    const int difference = maxDifference(decoded, expected);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, c.tolerance);
}

// Files of each version: one layer, several merged, composites, palette and grey pictures.
INSTANTIATE_TEST_SUITE_P(
    Versions, PspFixture,
    ::testing::Values(FixtureCase{"v3_rgb_uncompressed_padded.psp", 24, 0, 0},
                      FixtureCase{"v3_two_layers_rle.psp", 24, 0, 0}, FixtureCase{"v4_rgb_lz77.psp", 24, 0, 0},
                      FixtureCase{"v5_pal8_rle.psp", 8, 256, 0}, FixtureCase{"v6_pal4_uncompressed.psp", 4, 16, 0},
                      FixtureCase{"v6_pal4_uncompressed_padded.psp", 4, 16, 0},
                      FixtureCase{"v7_pal1_lz77.psp", 1, 2, 0}, FixtureCase{"v8_grey8_lz77_no_palette.psp", 8, 256, 0},
                      FixtureCase{"v8_layers_lz77.psp", 24, 0, 0}, FixtureCase{"v8_rgb48_lz77.psp", 24, 0, 0},
                      FixtureCase{"v9_composite_rle.psp", 24, 0, 0}, FixtureCase{"v9_composite_pal8.psp", 8, 256, 0},
                      FixtureCase{"v10_jpeg_composite_ignored.psp", 24, 0, 0},
                      FixtureCase{"v10_broken_composite_bank.psp", 24, 0, 0},
                      FixtureCase{"v12_rgb_rle_extensions.psp", 24, 0, 0}));

DecodeStatus statusNamed(const std::string& name)
{
    const std::string prefix = name.substr(0, name.find('-'));
    if (prefix == "truncated") {
        return DecodeStatus::Truncated;
    }
    if (prefix == "unsupported") {
        return DecodeStatus::Unsupported;
    }
    if (prefix == "toolarge") {
        return DecodeStatus::TooLarge;
    }
    return DecodeStatus::Corrupt;
}

TEST(PspCrashers, FailWithTheErrorTheirNameGives)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kData + "/psp/crashers")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        Bitmap bitmap;
        EXPECT_EQ(decodePsp(readBytes(entry.path().string()), {}, bitmap), statusNamed(name));
        EXPECT_TRUE(bitmap.empty());
    }
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace vistorra
