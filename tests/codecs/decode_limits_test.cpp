// The limits every decoder honours: a picture beyond the caller's maximum width, height, pixel
// count or allocation fails with TooLarge and an empty bitmap before its pixels are allocated,
// and one that fits is not refused (decode_limits_of.h). One row per decoder family; a new
// decoder adds its row.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decode_limits_of.h"
#include "codecs/format_registry.h"
#include "codecs/picture_compare.h"

namespace vistorra {
namespace {

using testing::DecodeLimitsOf;
using testing::LimitCase;

// One fixture or two per decoder family, one a line. The metafile rows are in wmf_test and
// emf_test, which run where there is a canvas to draw on.
const LimitCase kLimitCases[] = {
    {"bmp/pal8_4x3.bmp"},
    {"bmp/rle8_8x4.bmp"},
    {"ico/mask8_6x5.ico"},
    {"ico/png_largest_8x6.ico"},
    {"jpeg/progressive.jpg"},
    {"png/grey_alpha.png"},
    {"tiff/cmyk.tif"},
    {"eps/tiff_preview.eps"},
    {"sgi/rgba16_rle_13x7.rgba"},
    {"sgi/grey8_verbatim_13x7.bw"},
    {"rla/rgb16_matte16_11x6.rla"},
    {"rla/grey8_11x6.rla"},
    {"autodesk/cel_7x5.cel"},
    {"autodesk/headerless_320x200.pic"},
    {"pcd/portrait.pcd"},
    {"cut/grey_300x7.cut"},
    {"psd/rgb8_packbits.psd"},
    {"psd/rgba8_straight.psd"},
    {"psp/v5_pal8_rle.psp"},
    {"psp/v8_layers_lz77.psp"},
    {"tga/rgb24_rle.tga"},
    {"pcx/pal8.pcx"},
    {"pnm/p7_rgb_alpha.ppm"},
    {"tiff/samples/rgb12_planar.tif"},
};

INSTANTIATE_TEST_SUITE_P(Decoders, DecodeLimitsOf, ::testing::ValuesIn(kLimitCases));

TEST(DecodeLimits, TheProgramsLimitsFollowTheMachinesMemory)
{
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    const struct {
        std::uint64_t memory;
        std::uint64_t allocation;
    } cases[] = {{0, 2 * GiB}, {2 * GiB, GiB / 2}, {4 * GiB, GiB}, {24 * GiB, 2 * GiB}};
    for (const auto& c : cases) {
        EXPECT_EQ(decodeLimitsForMemory(c.memory).maxAllocation, c.allocation) << c.memory;
    }
    // A 200-megapixel photo still fits where the memory allows it; a picture file that
    // claims 37000 × 37000 does not, however few bytes it has.
    const DecodeLimits eightGiB = decodeLimitsForMemory(8 * GiB);
    EXPECT_EQ(checkBitmapLimits(eightGiB, {16320, 12240, 24}), DecodeStatus::Ok);
    EXPECT_EQ(checkBitmapLimits(eightGiB, {37000, 37000, 24}), DecodeStatus::TooLarge);
}

TEST(FormatRegistry, SizesComeFromTheTable)
{
    EXPECT_EQ(kFormatCount, 39u);
    EXPECT_EQ(kLongestExtension, 4u); // jfif, jpeg, tiff, rgba
}

} // namespace
} // namespace vistorra
