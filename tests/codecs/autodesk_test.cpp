// Autodesk Animator cels and pictures, prepared as a wallpaper would be: each fixture is
// compared pixel for pixel with the picture its script computed (tests/data/autodesk/expected)
// and must stay an 8-bit indexed picture; each crasher (other formats sharing the extensions
// among them) must fail with the error its name begins with and leave the previous prepared
// file alone. The rest pins down the palette scaling on pictures built here byte by byte.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "codecs/picture_compare.h"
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
    const fs::path source = kDir / GetParam();
    const TempDir dir;
    PrepareWallpaperBitmap(source.string(), dir.withSlash());
    const RgbPicture prepared = readBmp(readBytes(dir.withSlash() + kPreparedFileName));
    ASSERT_EQ(prepared.error, "");
    EXPECT_EQ(prepared.bitsPerPixel, 8);
    EXPECT_EQ(prepared.paletteEntries, 256u);
    const fs::path expected = kDir / "expected" / source.filename().replace_extension(".ppm");
    const RgbPicture want = readPpm(readBytes(expected.string()));
    ASSERT_EQ(want.error, "") << expected;
    EXPECT_EQ(maxDifference(prepared, want), 0);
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

DecodeStatus statusNamedBy(const std::string& fileName)
{
    const struct {
        std::string_view prefix;
        DecodeStatus status;
    } kPrefixes[] = {{"truncated-", DecodeStatus::Truncated},
                     {"corrupt-", DecodeStatus::Corrupt},
                     {"unsupported-", DecodeStatus::Unsupported},
                     {"toolarge-", DecodeStatus::TooLarge}};
    for (const auto& p : kPrefixes) {
        if (fileName.rfind(p.prefix, 0) == 0) {
            return p.status;
        }
    }
    ADD_FAILURE() << "a crasher's name begins with the error it must give: " << fileName;
    return DecodeStatus::Ok;
}

std::vector<std::string> crashers()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kDir / "crashers")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class AutodeskCrasher : public ::testing::TestWithParam<std::string> {};

TEST_P(AutodeskCrasher, FailsWithItsErrorAndLeavesThePreparedFileAlone)
{
    const fs::path source = kDir / "crashers" / GetParam();
    const DecodeStatus want = statusNamedBy(GetParam());
    Bitmap bitmap;
    EXPECT_EQ(decodeAutodesk(readBytes(source.string()), {}, bitmap), want);
    EXPECT_TRUE(bitmap.empty());

    const TempDir dir;
    dir.write(kPreparedFileName, "previous picture");
    try {
        PrepareWallpaperBitmap(source.string(), dir.withSlash());
        ADD_FAILURE() << "prepared without an error";
    } catch (const PictureError& e) {
        EXPECT_EQ(e.status(), want);
    }
    EXPECT_EQ(dir.read(kPreparedFileName), "previous picture");
}

INSTANTIATE_TEST_SUITE_P(Autodesk, AutodeskCrasher, ::testing::ValuesIn(crashers()), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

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
