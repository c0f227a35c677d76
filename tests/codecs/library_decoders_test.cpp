// The JPEG, PNG, TIFF and EPS decoders, through picture preparation on real files. Each
// fixture is compared pixel for pixel with what an independent decoder made of it (see
// tests/data/make_library_fixtures.py), and why some crashers fail.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "codecs/picture_compare.h"
#include "support/jpeg_encode.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using testing::encodeJpeg;
using testing::maxDifference;
using testing::readBmp;
using testing::readBytes;
using testing::readPpm;
using testing::RgbPicture;
using testing::TempDir;

const std::string kData = VISTORRA_TEST_DATA;

RgbPicture prepare(const std::string& picture, const TempDir& dir)
{
    SystemFiles files;
    PrepareWallpaperBitmap(files, picture, dir.withSlash());
    return readBmp(readBytes(dir.withSlash() + kPreparedFileName));
}

struct FixtureCase {
    const char* file;      // under tests/data
    int bitsPerPixel;      // of the prepared file
    std::uint32_t palette; // colour table entries, for indexed files
    int tolerance;         // largest difference from the reference allowed in any sample
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c)
{
    return out << c.file;
}

class LibraryFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(LibraryFixture, MatchesTheReferenceDecoder)
{
    const FixtureCase& c = GetParam();
    TempDir dir;
    const RgbPicture prepared = prepare(kData + "/" + c.file, dir);
    ASSERT_EQ(prepared.error, "");
    EXPECT_EQ(prepared.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(prepared.paletteEntries, c.palette);

    std::string reference = kData + "/" + c.file;
    reference.replace(reference.rfind('.'), std::string::npos, ".ppm");
    const RgbPicture expected = readPpm(readBytes(reference));
    ASSERT_EQ(expected.error, "");
    EXPECT_EQ(prepared.width, expected.width);
    EXPECT_EQ(prepared.height, expected.height);
    EXPECT_LE(maxDifference(prepared, expected), c.tolerance);
    EXPECT_GE(maxDifference(prepared, expected), 0);
}

// JPEG: djpeg's output with the same library and default settings, so exact. CMYK is compared
// with ImageMagick's conversion.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, LibraryFixture,
    ::testing::Values(FixtureCase{"jpeg/baseline.jpg", 24, 0, 0}, FixtureCase{"jpeg/progressive.jpg", 24, 0, 0},
                      FixtureCase{"jpeg/grayscale.jpg", 24, 0, 0}, FixtureCase{"jpeg/sampling444.jpg", 24, 0, 0},
                      FixtureCase{"jpeg/restart.jpg", 24, 0, 0}, FixtureCase{"jpeg/arithmetic.jpg", 24, 0, 0},
                      FixtureCase{"jpeg/narrow3.jpg", 24, 0, 0}, FixtureCase{"jpeg/cmyk.jpg", 24, 0, 1},
                      FixtureCase{"jpeg/progressive_cut_short.jpg", 24, 0, 0}));

// PNG: composing over white and scaling 16-bit samples may round one step apart from
// ImageMagick.
INSTANTIATE_TEST_SUITE_P(
    Png, LibraryFixture,
    ::testing::Values(FixtureCase{"png/rgb.png", 24, 0, 0}, FixtureCase{"png/rgb_interlaced.png", 24, 0, 0},
                      FixtureCase{"png/rgb_trns.png", 24, 0, 0}, FixtureCase{"png/rgb16.png", 24, 0, 1},
                      FixtureCase{"png/rgba.png", 24, 0, 1}, FixtureCase{"png/rgba_interlaced.png", 24, 0, 1},
                      FixtureCase{"png/rgba16.png", 24, 0, 1}, FixtureCase{"png/grey1.png", 1, 2, 0},
                      FixtureCase{"png/grey1_interlaced.png", 1, 2, 0}, FixtureCase{"png/grey2.png", 8, 4, 0},
                      FixtureCase{"png/grey4.png", 4, 16, 0}, FixtureCase{"png/grey4_trns.png", 4, 16, 0},
                      FixtureCase{"png/grey8.png", 8, 256, 0}, FixtureCase{"png/grey16.png", 8, 256, 1},
                      FixtureCase{"png/grey16_trns.png", 8, 256, 1}, FixtureCase{"png/grey_alpha.png", 8, 256, 1},
                      FixtureCase{"png/grey_alpha16.png", 8, 256, 1}, FixtureCase{"png/palette1.png", 1, 2, 0},
                      FixtureCase{"png/palette2.png", 8, 4, 0}, FixtureCase{"png/palette4.png", 4, 12, 0},
                      FixtureCase{"png/palette8_trns.png", 8, 5, 1}, FixtureCase{"png/rgba_gamma.png", 24, 0, 1},
                      FixtureCase{"png/palette8_trns_gamma.png", 8, 5, 1},
                      FixtureCase{"png/palette8_interlaced.png", 8, 5, 0}));

// TIFF: lossless variants exactly; JPEG-in-TIFF and CMYK within a few steps of ImageMagick,
// whose colour conversions round differently.
INSTANTIATE_TEST_SUITE_P(
    Tiff, LibraryFixture,
    ::testing::Values(FixtureCase{"tiff/rgb.tif", 24, 0, 0}, FixtureCase{"tiff/big_endian.tif", 24, 0, 0},
                      FixtureCase{"tiff/bottom_left.tif", 24, 0, 0}, FixtureCase{"tiff/lzw.tif", 24, 0, 0},
                      FixtureCase{"tiff/deflate.tif", 24, 0, 0}, FixtureCase{"tiff/packbits.tif", 24, 0, 0},
                      FixtureCase{"tiff/strips3.tif", 24, 0, 0}, FixtureCase{"tiff/tiled.tif", 24, 0, 0},
                      FixtureCase{"tiff/separate.tif", 24, 0, 0}, FixtureCase{"tiff/rgb16.tif", 24, 0, 1},
                      FixtureCase{"tiff/rgba.tif", 24, 0, 1}, FixtureCase{"tiff/cmyk.tif", 24, 0, 1},
                      FixtureCase{"tiff/jpeg_rgb.tif", 24, 0, 2}, FixtureCase{"tiff/jpeg_ycbcr.tif", 24, 0, 2},
                      FixtureCase{"tiff/bilevel.tif", 1, 2, 0}, FixtureCase{"tiff/g3.tif", 1, 2, 0},
                      FixtureCase{"tiff/g3_2d.tif", 1, 2, 0}, FixtureCase{"tiff/g4.tif", 1, 2, 0},
                      FixtureCase{"tiff/grey8.tif", 8, 256, 0}, FixtureCase{"tiff/grey16.tif", 8, 256, 1},
                      FixtureCase{"tiff/palette.tif", 4, 16, 1}, FixtureCase{"tiff/palette8.tif", 8, 256, 1}));

// TIFF sample depths and alpha (tests/data/tiff/make_sample_fixtures.py): grey and palette
// pictures of up to 8 bits without alpha stay indexed (2, 3, 5, 6 and 7 bits in 8-bit rows),
// deeper grey becomes 8-bit grey; the rest is 24-bit, alpha composed over white.
INSTANTIATE_TEST_SUITE_P(
    TiffSamples, LibraryFixture,
    ::testing::Values(
        FixtureCase{"tiff/samples/grey1.tif", 1, 2, 0}, FixtureCase{"tiff/samples/grey2.tif", 8, 4, 0},
        FixtureCase{"tiff/samples/grey3.tif", 8, 8, 1}, FixtureCase{"tiff/samples/grey4.tif", 4, 16, 0},
        FixtureCase{"tiff/samples/grey7.tif", 8, 128, 1}, FixtureCase{"tiff/samples/grey8.tif", 8, 256, 0},
        FixtureCase{"tiff/samples/grey12.tif", 8, 256, 1}, FixtureCase{"tiff/samples/grey32.tif", 8, 256, 1},
        FixtureCase{"tiff/samples/grey12_miniswhite.tif", 8, 256, 1},
        FixtureCase{"tiff/samples/grey8_tiled.tif", 8, 256, 0}, FixtureCase{"tiff/samples/grey_float32.tif", 8, 256, 1},
        FixtureCase{"tiff/samples/palette2.tif", 8, 4, 1}, FixtureCase{"tiff/samples/palette4_tiled.tif", 4, 16, 1},
        FixtureCase{"tiff/samples/palette5.tif", 8, 32, 1}, FixtureCase{"tiff/samples/palette9.tif", 24, 0, 1},
        FixtureCase{"tiff/samples/palette8_unassoc.tif", 24, 0, 1},
        FixtureCase{"tiff/samples/palette16_unassoc.tif", 24, 0, 1}, FixtureCase{"tiff/samples/rgb12.tif", 24, 0, 1},
        FixtureCase{"tiff/samples/grey4_unassoc.tif", 24, 0, 1},
        FixtureCase{"tiff/samples/grey8_unassoc_planar.tif", 24, 0, 1},
        FixtureCase{"tiff/samples/rgb_float16.tif", 24, 0, 1}));

// Every sample fixture, pixel for pixel beside ImageMagick's decoding (its x.ppm); ImageMagick
// scales and composes in 16 bits, so a sample may differ by one.
std::vector<std::string> tiffSamples()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kData + "/tiff/samples")) {
        if (entry.path().extension() == ".tif" && !entry.path().filename().string().starts_with("uniform_")) {
            names.push_back("tiff/samples/" + entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TiffSample : public ::testing::TestWithParam<std::string> {};

TEST_P(TiffSample, MatchesImageMagick)
{
    TempDir dir;
    const RgbPicture prepared = prepare(kData + "/" + GetParam(), dir);
    ASSERT_EQ(prepared.error, "");
    std::string reference = kData + "/" + GetParam();
    reference.replace(reference.rfind('.'), std::string::npos, ".ppm");
    const RgbPicture expected = readPpm(readBytes(reference));
    ASSERT_EQ(expected.error, "");
    EXPECT_EQ(prepared.width, expected.width);
    EXPECT_EQ(prepared.height, expected.height);
    const int difference = maxDifference(prepared, expected);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffSample, ::testing::ValuesIn(tiffSamples()), [](const auto& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// Pictures of one value throughout, with the colour worked out by hand: alpha composed over
// white, (c * a + 255 * (255 - a) + 127) / 255 when it is straight and c + 255 - a when the
// colour is premultiplied by it; an n-bit sample v scaled to v * 255 / (2^n - 1), rounded;
// floating point clamped to 0..1; signed samples moved up by half their range.
struct UniformCase {
    const char* file;
    std::uint8_t red, green, blue;
};

std::ostream& operator<<(std::ostream& out, const UniformCase& c)
{
    return out << c.file;
}

class TiffUniform : public ::testing::TestWithParam<UniformCase> {};

TEST_P(TiffUniform, GivesTheColourWorkedOutByHand)
{
    TempDir dir;
    const RgbPicture prepared = prepare(kData + "/tiff/samples/" + GetParam().file, dir);
    ASSERT_EQ(prepared.error, "");
    ASSERT_FALSE(prepared.rgb.empty());
    for (std::size_t i = 0; i < prepared.rgb.size(); i += 3) {
        ASSERT_EQ(prepared.rgb[i], GetParam().red) << "pixel " << i / 3;
        ASSERT_EQ(prepared.rgb[i + 1], GetParam().green) << "pixel " << i / 3;
        ASSERT_EQ(prepared.rgb[i + 2], GetParam().blue) << "pixel " << i / 3;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffUniform,
    ::testing::Values(UniformCase{"uniform_grey8_unassoc_69_189.tif", 117, 117, 117}, // 69*189/255 + 66 = 117.1
                      UniformCase{"uniform_grey8_assoc_51_189.tif", 117, 117, 117},   // 51 + 66
                      UniformCase{"uniform_grey8_unassoc_planar_69_189.tif", 117, 117, 117},
                      UniformCase{"uniform_grey4_unassoc_9_12.tif", 173, 173, 173}, // 153 at 204: 122.4 + 51
                      UniformCase{"uniform_rgb8_unassoc_200_100_0_128.tif", 227, 177, 127},
                      UniformCase{"uniform_rgb8_assoc_100_50_0_128.tif", 227, 177, 127},
                      UniformCase{"uniform_palette8_unassoc_200_100_0_128.tif", 227, 177, 127},
                      UniformCase{"uniform_grey3_5.tif", 182, 182, 182},            // 5*255/7 = 182.1
                      UniformCase{"uniform_grey12_1234.tif", 77, 77, 77},           // 1234*255/4095 = 76.8
                      UniformCase{"uniform_grey24_1193046.tif", 18, 18, 18},        // 0x123456*255/(2^24-1) = 18.1
                      UniformCase{"uniform_grey32_2147483648.tif", 128, 128, 128},  // 2^31*255/(2^32-1) = 127.5000...
                      UniformCase{"uniform_grey_float32_0_25.tif", 64, 64, 64},     // 63.75
                      UniformCase{"uniform_grey_float16_0_5.tif", 128, 128, 128},   // 127.5
                      UniformCase{"uniform_grey_float64_2_0.tif", 255, 255, 255},   // clamped
                      UniformCase{"uniform_grey_float24_0_75.tif", 191, 191, 191},  // 191.25
                      UniformCase{"uniform_grey_signed16_0.tif", 128, 128, 128},    // 32768*255/65535 = 127.5019
                      UniformCase{"uniform_grey_signed8_minus_128.tif", 0, 0, 0})); // the lowest value

// The decoder's own buffers count against the allocation limit with the bitmap.
TEST(TiffDecoder, ScratchBuffersCountAgainstTheAllocationLimit)
{
    const std::vector<std::uint8_t> bytes = readBytes(kData + "/tiff/samples/rgb16_unassoc_tiled_planar.tif");
    Bitmap whole;
    ASSERT_EQ(decodeTiff(bytes, {}, whole), DecodeStatus::Ok);
    const std::uint64_t fileSize = whole.fileBytes().size();
    Bitmap bitmap;
    EXPECT_EQ(decodeTiff(bytes, {.maxAllocation = fileSize}, bitmap), DecodeStatus::TooLarge);
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(decodeTiff(bytes, {.maxAllocation = fileSize + 1024 * 1024}, bitmap), DecodeStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(Eps, LibraryFixture, ::testing::Values(FixtureCase{"eps/tiff_preview.eps", 24, 0, 0}));

// Why a file fails matters to no user, but "over our limit" must not pass for "corrupt" and
// a limit must not reject a valid picture for the wrong reason.
struct StatusCase {
    const char* file;
    DecodeFunction* decode;
    DecodeStatus expected;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c)
{
    return out << c.file;
}

class DecodeStatusOf : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DecodeStatusOf, Crasher)
{
    const StatusCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = readBytes(kData + "/" + c.file);
    Bitmap bitmap;
    EXPECT_EQ(c.decode(bytes, {}, bitmap), c.expected);
    EXPECT_TRUE(bitmap.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Library, DecodeStatusOf,
    ::testing::Values(
        StatusCase{"jpeg/crashers/truncated_baseline.jpg", decodeJpeg, DecodeStatus::Truncated},
        StatusCase{"jpeg/crashers/truncated_progressive_first_scan.jpg", decodeJpeg, DecodeStatus::Truncated},
        StatusCase{"jpeg/crashers/huge_65500.jpg", decodeJpeg, DecodeStatus::TooLarge},
        StatusCase{"jpeg/crashers/large_baseline_tiny_data.jpg", decodeJpeg, DecodeStatus::Corrupt},
        StatusCase{"jpeg/crashers/large_progressive_tiny_data.jpg", decodeJpeg, DecodeStatus::Corrupt},
        StatusCase{"jpeg/crashers/many_scans.jpg", decodeJpeg, DecodeStatus::Corrupt},
        StatusCase{"png/crashers/truncated.png", decodePng, DecodeStatus::Truncated},
        StatusCase{"png/crashers/huge_tiny_data.png", decodePng, DecodeStatus::Corrupt},
        StatusCase{"tiff/crashers/over_bmp_limit.tif", decodeTiff, DecodeStatus::TooLarge},
        StatusCase{"tiff/crashers/strip_too_short.tif", decodeTiff, DecodeStatus::Corrupt},
        StatusCase{"tiff/crashers/raw_fax.fax", decodeTiff, DecodeStatus::Unsupported},
        StatusCase{"tiff/crashers/samples_bits_33.tif", decodeTiff, DecodeStatus::Unsupported},
        StatusCase{"tiff/crashers/samples_float_8bit.tif", decodeTiff, DecodeStatus::Unsupported},
        StatusCase{"tiff/crashers/samples_tile_width_3.tif", decodeTiff, DecodeStatus::Unsupported},
        StatusCase{"tiff/crashers/samples_palette_without_colormap.tif", decodeTiff, DecodeStatus::Corrupt},
        StatusCase{"tiff/crashers/samples_strip_past_end_12bit.tif", decodeTiff, DecodeStatus::Corrupt},
        StatusCase{"eps/plain_text.eps", decodeEps, DecodeStatus::Unsupported},
        StatusCase{"eps/wmf_preview_only.eps", decodeEps, DecodeStatus::Corrupt},
        StatusCase{"eps/crashers/preview_past_end.eps", decodeEps, DecodeStatus::Truncated}));

TEST(JpegPreparation, FullHdPictureGivesItsOwnSize)
{
    TempDir dir;
    const std::vector<std::uint8_t> jpeg = encodeJpeg(1920, 1080);
    dir.write("wide.jpg", {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
    const RgbPicture prepared = prepare(dir.withSlash() + "wide.jpg", dir);
    ASSERT_EQ(prepared.error, "");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / kPreparedFileName), 6'220'854u);
    EXPECT_EQ(prepared.width, 1920);
    EXPECT_EQ(prepared.height, 1080);
    EXPECT_EQ(prepared.bitsPerPixel, 24);
    // Corners and centre keep their colours (the rows are not upside down or shifted).
    const auto at = [&](int x, int y, int channel) {
        return int{prepared.rgb[(static_cast<std::size_t>(y) * 1920 + x) * 3 + channel]};
    };
    EXPECT_NEAR(at(0, 0, 0), 0, 3);
    EXPECT_NEAR(at(1919, 0, 0), 255, 3);
    EXPECT_NEAR(at(0, 1079, 1), 255, 3);
    EXPECT_NEAR(at(960, 540, 2), 128, 3);
}

TEST(JpegPreparation, ThreePixelsWideGivesTwelveByteRows)
{
    TempDir dir;
    SystemFiles files;
    PrepareWallpaperBitmap(files, kData + "/jpeg/narrow3.jpg", dir.withSlash());
    // 54 bytes of headers, then 23 rows of 9 bytes of pixels and 3 of zero padding (the
    // padding is checked by readBmp).
    EXPECT_EQ(std::filesystem::file_size(dir.path() / kPreparedFileName), 54u + 12u * 23u);
}

TEST(EpsPreparation, UsesOnlyTheTiffPreview)
{
    // The same TIFF bytes, alone and inside the EPS, give the same prepared file.
    TempDir a;
    TempDir b;
    SystemFiles files;
    PrepareWallpaperBitmap(files, kData + "/eps/tiff_preview.eps", a.withSlash());
    PrepareWallpaperBitmap(files, kData + "/tiff/lzw.tif", b.withSlash());
    EXPECT_EQ(a.read(kPreparedFileName), b.read(kPreparedFileName));
}

} // namespace
} // namespace vistorra
