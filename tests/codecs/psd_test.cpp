// The Photoshop decoder: every fixture of tests/data/psd (see make_fixtures.py there) against
// its reference decoding, and the quirks of real writers built byte by byte here.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "codecs/decoders.h"
#include "decoded_fixture.h"
#include "streamed_expectations.h"

namespace vistorra {
namespace {

using testing::expectDecodesLike;
using testing::FixtureCase;
using testing::maxDifference;
using testing::pixelsOf;
using testing::readBmp;
using testing::readBytes;
using testing::readPpm;
using testing::RgbPicture;

const std::string kData = VISTORRA_TEST_DATA;

class PsdFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PsdFixture, MatchesItsReference)
{
    const FixtureCase& c = GetParam();
    expectDecodesLike(decodePsd, kData + "/psd/" + c.file,
                      kData + "/psd/" + std::string(c.file).substr(0, std::string(c.file).rfind('.')) + ".ppm", c);
}

// Files ImageMagick writes; its decoding is the reference. 16-bit samples and CMYK may round
// one step apart, as may composing the straight alpha over white.
INSTANTIATE_TEST_SUITE_P(
    WrittenByImageMagick, PsdFixture,
    ::testing::Values(FixtureCase{"rgb8_raw.psd", 24, 0, 0}, FixtureCase{"rgb8_packbits.psd", 24, 0, 0},
                      FixtureCase{"rgb8_packbits.pdd", 24, 0, 0}, FixtureCase{"rgb16_raw.psd", 24, 0, 1},
                      FixtureCase{"rgb16_packbits.psd", 24, 0, 1}, FixtureCase{"psb_rgb8_raw.psd", 24, 0, 0},
                      FixtureCase{"grey8.psd", 8, 256, 0}, FixtureCase{"grey16.psd", 8, 256, 1},
                      FixtureCase{"indexed.psd", 8, 256, 0}, FixtureCase{"bitmap.psd", 1, 2, 0},
                      FixtureCase{"cmyk8.psd", 24, 0, 1}, FixtureCase{"cmyk16_packbits.psd", 24, 0, 1},
                      FixtureCase{"rgba8_straight.psd", 24, 0, 1}, FixtureCase{"layers_no_merged_image.psd", 24, 0, 1},
                      FixtureCase{"grey_alpha8_straight.psd", 8, 256, 1}));

// Multichannel documents, which ImageMagick reads but does not write: written here, its
// reading is the reference.
INSTANTIATE_TEST_SUITE_P(ReadByImageMagick, PsdFixture,
                         ::testing::Values(FixtureCase{"multichannel8_packbits.psd", 24, 0, 0},
                                           FixtureCase{"multichannel16_5_inks.psd", 24, 0, 1}));

// Variants written byte by byte, with references computed from the source pixels.
INSTANTIATE_TEST_SUITE_P(
    WrittenByHand, PsdFixture,
    ::testing::Values(FixtureCase{"rgb8_zip.psd", 24, 0, 0}, FixtureCase{"rgb8_zip_predicted.psd", 24, 0, 0},
                      FixtureCase{"rgb8_zip_per_channel.psd", 24, 0, 0},
                      FixtureCase{"rgb16_zip_predicted.psd", 24, 0, 0}, FixtureCase{"rgb32_raw.psd", 24, 0, 0},
                      FixtureCase{"rgb32_packbits.psd", 24, 0, 0}, FixtureCase{"rgb32_zip_predicted.psd", 24, 0, 0},
                      FixtureCase{"grey32_raw.psd", 8, 256, 0}, FixtureCase{"grey32_out_of_range.psd", 8, 256, 0},
                      FixtureCase{"duotone8.psd", 8, 256, 0}, FixtureCase{"indexed_packbits.psd", 8, 256, 0},
                      FixtureCase{"indexed_transparent_index.psd", 8, 256, 0}, FixtureCase{"lab8.psd", 24, 0, 1},
                      FixtureCase{"rgb8_matted_alpha.psd", 24, 0, 0}, FixtureCase{"rgb8_saved_selection.psd", 24, 0, 0},
                      FixtureCase{"psb_rgb8_packbits.psd", 24, 0, 0}, FixtureCase{"rgb8_version_info.psd", 24, 0, 0},
                      FixtureCase{"rgb8_60_selections.psd", 24, 0, 0},
                      FixtureCase{"multichannel8_1_ink.psd", 8, 256, 0},
                      FixtureCase{"layers8_groups_masks.psd", 24, 0, 0},
                      FixtureCase{"layers16_groups_masks.psd", 24, 0, 0}));

// ---- files built here ----------------------------------------------------------------------

void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void putText(std::vector<std::uint8_t>& out, const char* text)
{
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<std::uint8_t>(*text));
    }
}

// An 8-bit file of the given mode and channel count up to the image data section, with the
// layer and mask section given whole.
std::vector<std::uint8_t> header(std::uint16_t mode, std::uint16_t channels, std::uint32_t width, std::uint32_t height,
                                 const std::vector<std::uint8_t>& layerSection)
{
    std::vector<std::uint8_t> out;
    putText(out, "8BPS");
    put16(out, 1);
    out.insert(out.end(), 6, 0);
    put16(out, channels);
    put32(out, height);
    put32(out, width);
    put16(out, 8);
    put16(out, mode);
    put32(out, 0); // colour mode data
    put32(out, 0); // image resources
    put32(out, static_cast<std::uint32_t>(layerSection.size()));
    out.insert(out.end(), layerSection.begin(), layerSection.end());
    return out;
}

TEST(PsdPackBits, ARunPastTheRowEndIsCutThere)
{
    // Grey 3x2: the first row's run repeats 5 bytes into a row of 3; the second row is read from
    // where its own count says it starts.
    std::vector<std::uint8_t> file = header(1, 1, 3, 2, {});
    put16(file, 1);
    put16(file, 2);
    put16(file, 4);
    file.insert(file.end(), {0xFC, 0x40});             // 5 times 0x40
    file.insert(file.end(), {0x02, 0x10, 0x20, 0x30}); // literally 10 20 30
    Bitmap bitmap;
    ASSERT_EQ(decodePsd(file, {}, bitmap), DecodeStatus::Ok);
    const RgbPicture decoded = pixelsOf(bitmap);
    ASSERT_EQ(decoded.error, "");
    const std::vector<std::uint8_t> expected = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
                                                0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30};
    EXPECT_EQ(decoded.rgb, expected);
}

// Grey 2x1 with a second channel: the grey samples 0 and 100, the extra channel 0 and 128.
std::vector<std::uint8_t> greyWithExtraChannel(const std::vector<std::uint8_t>& layerSection)
{
    std::vector<std::uint8_t> file = header(1, 2, 2, 1, layerSection);
    put16(file, 0);
    file.insert(file.end(), {0, 100, 0, 128});
    return file;
}

struct ExtraChannelCase {
    const char* what;
    std::vector<std::uint8_t> layerSection;
    std::vector<std::uint8_t> grey; // the two decoded samples
};

TEST(PsdMergedTransparency, OnlyANegativeLayerCountMakesTheExtraChannelTransparency)
{
    // Layer info of a count alone, in its own block or, as 16- and 32-bit files keep it, in an
    // Lr16 block after the global mask.
    const auto layerInfo = [](std::int16_t count) {
        std::vector<std::uint8_t> section;
        put32(section, 4);
        put16(section, static_cast<std::uint16_t>(count));
        put16(section, 0);
        put32(section, 0);
        return section;
    };
    std::vector<std::uint8_t> lr16;
    put32(lr16, 0); // layer info
    put32(lr16, 0); // global mask
    putText(lr16, "8BIMLr16");
    put32(lr16, 4);
    put16(lr16, 0xFFFF);
    put16(lr16, 0);

    // The samples are plain colours (0 is darker than the white full transparency lets
    // through), so they are composed over white: 0 at alpha 0 is white, 100 at alpha 128 is 177.
    const ExtraChannelCase cases[] = {
        {"no layer section", {}, {0, 100}},
        {"a positive count", layerInfo(1), {0, 100}},
        {"a negative count", layerInfo(-1), {255, 177}},
        {"a negative count in Lr16", lr16, {255, 177}},
    };
    for (const ExtraChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap bitmap;
        ASSERT_EQ(decodePsd(greyWithExtraChannel(c.layerSection), {}, bitmap), DecodeStatus::Ok);
        const RgbPicture decoded = pixelsOf(bitmap);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.rgb[0], c.grey[0]);
        EXPECT_EQ(decoded.rgb[3], c.grey[1]);
    }
}

TEST(PsdMergedTransparency, ALimitThatLeavesNoRoomForTheAlphaPlaneIsTooLarge)
{
    std::vector<std::uint8_t> section;
    put32(section, 4);
    put16(section, 0xFFFF);
    put16(section, 0);
    put32(section, 0);
    const std::vector<std::uint8_t> file = greyWithExtraChannel(section);
    Bitmap whole;
    ASSERT_EQ(decodePsd(file, {}, whole), DecodeStatus::Ok);
    Bitmap bitmap;
    EXPECT_EQ(decodePsd(file, {.maxAllocation = whole.fileBytes().size()}, bitmap), DecodeStatus::TooLarge);
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(decodePsd(file, {.maxAllocation = whole.fileBytes().size() + 2}, bitmap), DecodeStatus::Ok);
}

// ---- streaming -----------------------------------------------------------------------------

// The same status and the same bitmap through a streamed input as from the file whole, for
// every fixture and every broken file: nothing is read before it is loaded or after it is let go.
TEST(PsdStreamedInput, EveryFixtureAndCrasherDecodesAsFromTheWholeFile)
{
    std::vector<std::string> files = testing::fixtureFilesIn(kData + "/psd", ".psd");
    for (const std::string& crasher : testing::fixtureFilesIn(kData + "/psd/crashers", ".psd")) {
        files.push_back("crashers/" + crasher);
    }
    ASSERT_GT(files.size(), 40u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        testing::expectStreamsLikeWhole(decodePsd, readBytes(kData + "/psd/" + name), false);
    }
}

// Streaming keeps the PackBits counts aside, 4 bytes a row read; a file too short for its
// table is still Truncated, as from the whole file, when that memory would pass the limit.
TEST(PsdStreamedInput, AFileTooShortForItsPackBitsTableIsTruncatedWhateverTheCountsWouldCost)
{
    // RGB of one column and 4M rows: a 16 MiB bitmap, a 24 MiB table, 48 MiB of counts.
    std::vector<std::uint8_t> file = header(3, 3, 1, 1u << 22, {});
    put16(file, 1);
    file.insert(file.end(), 1000, 0);
    const DecodeLimits limits{.maxAllocation = 32u << 20};
    Bitmap whole;
    ASSERT_EQ(decodePsd(file, limits, whole), DecodeStatus::Truncated);
    testing::expectStreamsLikeWhole(decodePsd, file, false, limits);
}

// Samples that neither pack nor deflate, so that each file spans several windows of input.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    for (std::uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// A large document's file: its header, a layer and mask section, then the planes (each
// rowBytes wide) raw, PackBits (literal runs: noise does not pack) or deflated.
struct StreamCase {
    const char* what;
    std::uint16_t mode;
    std::uint16_t depth;
    std::uint16_t compression;
    bool large;
    std::uint32_t extraChannels;
    std::vector<std::uint8_t> layerSection;
    std::uint32_t colourModeData = 0; // bytes: an indexed picture's table first
};

std::vector<std::uint8_t> largeDocument(const StreamCase& c, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t colour = c.mode == 3 ? 3 : 1;
    const std::uint32_t channels = colour + c.extraChannels;
    const std::size_t rowBytes = std::size_t{width} * (c.depth / 8);
    std::vector<std::uint8_t> out;
    putText(out, "8BPS");
    put16(out, c.large ? 2 : 1);
    out.insert(out.end(), 6, 0);
    put16(out, channels);
    put32(out, height);
    put32(out, width);
    put16(out, c.depth);
    put16(out, c.mode);
    put32(out, c.colourModeData);
    const std::vector<std::uint8_t> modeData = noise(c.colourModeData, 3);
    out.insert(out.end(), modeData.begin(), modeData.end());
    put32(out, 0); // image resources
    if (c.large) {
        put32(out, 0);
    }
    put32(out, static_cast<std::uint32_t>(c.layerSection.size()));
    out.insert(out.end(), c.layerSection.begin(), c.layerSection.end());
    put16(out, c.compression);
    const std::vector<std::uint8_t> planes = noise(rowBytes * height * channels, c.mode * 7 + c.depth);
    if (c.compression == 0) {
        out.insert(out.end(), planes.begin(), planes.end());
    } else if (c.compression == 1) {
        std::vector<std::uint8_t> packed;
        for (std::size_t row = 0; row < planes.size() / rowBytes; ++row) {
            const std::size_t before = packed.size();
            for (std::size_t x = 0; x < rowBytes; x += 128) {
                const std::size_t n = std::min<std::size_t>(128, rowBytes - x);
                packed.push_back(static_cast<std::uint8_t>(n - 1));
                packed.insert(packed.end(), planes.begin() + static_cast<std::ptrdiff_t>(row * rowBytes + x),
                              planes.begin() + static_cast<std::ptrdiff_t>(row * rowBytes + x + n));
            }
            const auto length = static_cast<std::uint32_t>(packed.size() - before);
            if (c.large) {
                put32(out, length);
            } else {
                put16(out, length);
            }
        }
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        uLongf size = compressBound(static_cast<uLong>(planes.size()));
        std::vector<std::uint8_t> deflated(size);
        EXPECT_EQ(compress(deflated.data(), &size, planes.data(), static_cast<uLong>(planes.size())), Z_OK);
        out.insert(out.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return out;
}

// A layer section of a count and layers that the merged image does not need (3 MB of them
// unless told).
std::vector<std::uint8_t> layersPassedOver(std::int16_t count, std::size_t layerBytes = 3u << 20)
{
    const std::vector<std::uint8_t> layers = noise(layerBytes, 5);
    std::vector<std::uint8_t> section;
    put32(section, static_cast<std::uint32_t>(layers.size() + 2));
    put16(section, static_cast<std::uint16_t>(count));
    section.insert(section.end(), layers.begin(), layers.end());
    put32(section, 0); // global layer mask
    return section;
}

// As 16-bit documents keep it: an empty layer info, a large global mask, a large block of
// another key, then the count in an Lr16 block (64-bit lengths in a large document).
std::vector<std::uint8_t> countAfterOtherBlocks(std::int16_t count, bool large)
{
    std::vector<std::uint8_t> section;
    if (large) {
        put32(section, 0);
    }
    put32(section, 0);
    const std::vector<std::uint8_t> mask = noise(1500000, 9);
    put32(section, static_cast<std::uint32_t>(mask.size()));
    section.insert(section.end(), mask.begin(), mask.end());
    const std::vector<std::uint8_t> other = noise(1200001, 11);
    putText(section, "8BIMPatt");
    put32(section, static_cast<std::uint32_t>(other.size()));
    section.insert(section.end(), other.begin(), other.end());
    section.push_back(0); // padding to an even length
    putText(section, "8BIMLr16");
    if (large) {
        put32(section, 0);
    }
    put32(section, 2);
    put16(section, static_cast<std::uint16_t>(count));
    return section;
}

// Each case spans several windows, and less than half of it is in memory at once; the bitmap is
// the one the whole file gives; a file that cannot be read on is Truncated.
TEST(PsdStreamedInput, ReadsEachByteBetweenItsLoadAndItsRelease)
{
    const StreamCase cases[] = {
        {"RGB raw, two saved selections, layers passed over", 3, 8, 0, false, 2, layersPassedOver(1)},
        {"RGB PackBits, merged transparency", 3, 8, 1, false, 1, layersPassedOver(-1)},
        {"RGB deflated", 3, 8, 2, false, 0, {}},
        {"grey deflated, merged transparency", 1, 8, 2, false, 1, layersPassedOver(-1)},
        {"indexed raw, colour mode data past its table", 2, 8, 0, false, 0, layersPassedOver(1), 3u << 20},
        {"grey 16-bit large document PackBits, transparency named after other blocks", 1, 16, 1, true, 1,
         countAfterOtherBlocks(-1, true)},
        {"grey 16-bit deflated, a saved selection after other blocks", 1, 16, 2, false, 1,
         countAfterOtherBlocks(1, false)},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> file = largeDocument(c, 1600, 1400);
        ASSERT_GT(file.size(), 3 * ForwardWindow::kWindow);
        Bitmap expected;
        ASSERT_EQ(decodePsd(file, {}, expected), DecodeStatus::Ok);
        testing::expectStreamsLikeWhole(decodePsd, file, true);
        testing::expectTruncatedWhenCut(decodePsd, file, file.size() / 3);
        testing::expectTruncatedWhenCut(decodePsd, file, file.size() / 2);
    }
}

// Raw and PackBits transparency is read a row at a time, twice when the colours must be composed
// over white, so a limit of the bitmap and 80,000 bytes is enough for a picture of 120,000
// pixels; deflated transparency, which cannot be read again, is kept whole beside zlib's 64 KiB,
// and that limit is too small for it.
TEST(PsdMergedTransparency, IsReadAgainRatherThanKeptWhereItsRowsCanBe)
{
    const struct {
        std::uint16_t compression;
        DecodeStatus status;
    } cases[] = {{0, DecodeStatus::Ok}, {1, DecodeStatus::Ok}, {2, DecodeStatus::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        const std::vector<std::uint8_t> file =
            largeDocument({"grey and transparency", 1, 8, c.compression, false, 1, layersPassedOver(-1, 64)}, 300, 400);
        Bitmap whole;
        ASSERT_EQ(decodePsd(file, {}, whole), DecodeStatus::Ok);
        Bitmap limited;
        EXPECT_EQ(decodePsd(file, {.maxAllocation = whole.fileBytes().size() + 80000}, limited), c.status);
        if (c.status == DecodeStatus::Ok) {
            EXPECT_TRUE(std::ranges::equal(limited.fileBytes(), whole.fileBytes()));
        }
    }
}

} // namespace
} // namespace vistorra
