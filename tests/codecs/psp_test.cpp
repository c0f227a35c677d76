// The Paint Shop Pro decoder: every fixture of tests/data/psp, written byte by byte by
// make_fixtures.py there with the picture each must give.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "decoded_fixture.h"

namespace vistorra {
namespace {

using testing::expectDecodesLike;
using testing::FixtureCase;
using testing::maxDifference;
using testing::readBmp;
using testing::readBytes;
using testing::readPpm;
using testing::RgbPicture;

const std::string kData = VISTORRA_TEST_DATA;

class PspFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PspFixture, MatchesItsReference)
{
    const FixtureCase& c = GetParam();
    expectDecodesLike(decodePsp, kData + "/psp/" + c.file,
                      kData + "/psp/" + std::string(c.file).substr(0, std::string(c.file).rfind('.')) + ".ppm", c);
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

} // namespace
} // namespace vistorra
