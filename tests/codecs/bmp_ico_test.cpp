// Windows bitmaps and icons, end to end: each fixture file is prepared as a wallpaper would be
// and the prepared file compared byte for byte with the one beside it in expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/system_files.h"
#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;

const fs::path kData = VISTORRA_TEST_DATA;

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> prepare(const fs::path& picture, const testing::TempDir& dir)
{
    SystemFiles files;
    PrepareWallpaperBitmap(files, picture.string(), dir.withSlash());
    return readBytes(dir.path() / kPreparedFileName);
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The regular files directly in dir, by name relative to the data folder.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kData / dir)) {
        if (entry.is_regular_file() && entry.path().extension() != ".py" && entry.path().extension() != ".md") {
            names.push_back(dir + "/" + entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = fs::path(info.param).filename().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class PreparedFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(PreparedFixture, MatchesTheExpectedFileByteForByte)
{
    const fs::path source = kData / GetParam();
    const fs::path expected = source.parent_path() / "expected" / source.filename().replace_extension(".bmp");
    const testing::TempDir dir;
    const auto prepared = prepare(source, dir);
    const auto want = readBytes(expected);
    ASSERT_FALSE(want.empty()) << expected;
    ASSERT_EQ(prepared.size(), want.size());
    const auto mismatch = std::mismatch(prepared.begin(), prepared.end(), want.begin());
    EXPECT_TRUE(mismatch.first == prepared.end()) << "first difference at byte " << (mismatch.first - prepared.begin());
}

INSTANTIATE_TEST_SUITE_P(Bmp, PreparedFixture, ::testing::ValuesIn(filesIn("bmp")), testName);
INSTANTIATE_TEST_SUITE_P(Ico, PreparedFixture, ::testing::ValuesIn(filesIn("ico")), testName);

TEST(BmpDecoder, AnIndexedPictureStaysIndexedWithItsWholeColourTable)
{
    const testing::TempDir dir;
    const auto prepared = prepare(kData / "bmp/pal8_4x3.bmp", dir);
    ASSERT_GE(prepared.size(), 54u);
    EXPECT_EQ(prepared[28], 8);                    // bits per pixel
    EXPECT_EQ(u32At(prepared, 46), 256u);          // biClrUsed: the entries written
    EXPECT_EQ(u32At(prepared, 10), 54u + 256 * 4); // the rows follow the table
}

TEST(BmpDecoder, RunLengthFileIsWrittenBackAsItsSourceFile)
{
    for (const char* name : {"bmp/rle8_8x4.bmp", "bmp/rle4_8x4.bmp", "bmp/rle8_8x4.rle"}) {
        const testing::TempDir dir;
        EXPECT_EQ(prepare(kData / name, dir), readBytes(kData / name)) << name;
    }
}

// ImageMagick writes each row's padding into its last run: every row of a picture 70 pixels
// wide ends with a run that reaches pixel 72. The two pixels past the row are dropped, as the
// desktop draws them, and the file is written back as read.
TEST(BmpDecoder, RunsPastTheRowEndAreNoReasonToRefuseAFile)
{
    const fs::path source = kData / "bmp/rle8_imagemagick_70x5.bmp";
    const auto bytes = readBytes(source);
    ASSERT_GT(bytes.size(), 54u);
    ASSERT_EQ(u32At(bytes, 18), 70u);
    std::vector<std::uint32_t> rowEnds;
    std::uint32_t x = 0;
    for (std::size_t at = u32At(bytes, 10); at + 1 < bytes.size() && !(bytes[at] == 0 && bytes[at + 1] == 1); at += 2) {
        ASSERT_TRUE(bytes[at] > 0 || bytes[at + 1] == 0) << "only runs and line ends at " << at;
        if (bytes[at] > 0) {
            x += bytes[at];
        } else {
            rowEnds.push_back(x);
            x = 0;
        }
    }
    EXPECT_EQ(rowEnds, std::vector<std::uint32_t>(5, 72u));

    const testing::TempDir dir;
    EXPECT_EQ(prepare(source, dir), bytes);
}

TEST(BmpDecoder, HeaderlessDibNeedsAKnownHeaderSize)
{
    const std::vector<std::uint8_t> notAHeader{13, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0};
    Bitmap bitmap;
    EXPECT_EQ(decodeBmp(notAHeader, {}, bitmap), DecodeStatus::Corrupt);
    EXPECT_TRUE(bitmap.empty());
}

// A 2 x 1 one-bit icon: colour index 1 in both pixels, the AND mask set on the first. The
// desktop keeps the white background under the mask and XORs the colour over it, so a masked
// pixel with a colour other than black shows inverted, as icons use it for their "invert" parts.
TEST(IcoDecoder, MaskedPixelsXorTheirColourOntoWhite)
{
    std::vector<std::uint8_t> ico;
    const auto le = [&ico](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            ico.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    le(0, 2), le(1, 2), le(1, 2);                      // directory of one icon
    le(2, 1), le(1, 1), le(0, 2), le(1, 2), le(1, 2);  // 2 x 1, planes, bits
    le(56, 4), le(22, 4);                              // its size and offset
    le(40, 4), le(2, 4), le(2, 4), le(1, 2), le(1, 2); // info header: colour and mask rows
    le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(2, 4), le(0, 4);
    le(0, 4), le(0x000A141E, 4); // table: black, (10, 20, 30)
    le(0xC0, 4);                 // colour row: 1 1
    le(0x80, 4);                 // mask row: 1 0
    Bitmap bitmap;
    ASSERT_EQ(decodeIco(ico, {}, bitmap), DecodeStatus::Ok);
    ASSERT_EQ(bitmap.layout().bitsPerPixel, 24);
    const std::uint8_t* row = bitmap.row(0);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 6), (std::vector<std::uint8_t>{225, 235, 245, 30, 20, 10}));
}

} // namespace
} // namespace vistorra
