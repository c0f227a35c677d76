#include "codecs/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vistorra {
namespace {

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(Bitmap, TwentyFourBitHeaderForAThreePixelWideRow)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({3, 2, 24}, {}), DecodeStatus::Ok);
    const auto file = bitmap.fileBytes();
    ASSERT_EQ(file.size(), 54u + 12 * 2);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(file, 2), 78u);
    EXPECT_EQ(u32(file, 6), 0u);
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(u32(file, 18), 3u);
    EXPECT_EQ(u32(file, 22), 2u);
    EXPECT_EQ(u16(file, 26), 1u);
    EXPECT_EQ(u16(file, 28), 24u);
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), 24u);
    for (std::size_t at : {38u, 42u, 46u, 50u}) {
        EXPECT_EQ(u32(file, at), 0u) << at;
    }
    EXPECT_EQ(bitmap.stride(), 12u);
    // Padding after the nine pixel bytes of each row is zero.
    EXPECT_EQ(file[54 + 9], 0);
    EXPECT_EQ(file[54 + 11], 0);
}

TEST(Bitmap, FullHdSizeMatchesTheKnownFileSize)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({1920, 1080, 24}, {}), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.fileBytes().size(), 6220854u);
    EXPECT_EQ(bitmap.stride(), 5760u);
}

TEST(Bitmap, RowsAreStoredBottomUp)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({1, 2, 24}, {}), DecodeStatus::Ok);
    std::memset(bitmap.row(0), 0xAA, 3); // top row
    std::memset(bitmap.row(1), 0xBB, 3); // bottom row
    const auto file = bitmap.fileBytes();
    EXPECT_EQ(file[54], 0xBB);
    EXPECT_EQ(file[58], 0xAA);
}

// Bits past the width in a row's last byte hold whatever a library's row buffer held; the file
// must not depend on them.
TEST(Bitmap, UnusedBitsOfTheLastByteAreCleared)
{
    const struct {
        std::int32_t width;
        std::uint16_t bitsPerPixel;
        std::size_t lastByte;
        std::uint8_t kept;
    } cases[] = {{37, 1, 4, 0xF8}, {3, 4, 1, 0xF0}, {8, 1, 0, 0xFF}, {2, 8, 1, 0xFF}};
    for (const auto& c : cases) {
        Bitmap bitmap;
        ASSERT_EQ(bitmap.allocate({c.width, 2, c.bitsPerPixel, 1u << (c.bitsPerPixel > 4 ? 1 : c.bitsPerPixel)}, {}),
                  DecodeStatus::Ok);
        for (std::int32_t y = 0; y < 2; ++y) {
            std::memset(bitmap.row(y), 0xFF, c.lastByte + 1);
        }
        bitmap.clearUnusedBits();
        for (std::int32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(bitmap.row(y)[c.lastByte], c.kept) << c.width << "x" << c.bitsPerPixel;
            EXPECT_EQ(bitmap.row(y)[0], c.lastByte == 0 ? c.kept : 0xFF) << c.width << "x" << c.bitsPerPixel;
        }
    }
}

TEST(Bitmap, IndexedBitmapCarriesItsColourTable)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({5, 1, 8, 3}, {}), DecodeStatus::Ok);
    bitmap.setPaletteEntry(2, 0x10, 0x20, 0x30);
    const auto file = bitmap.fileBytes();
    EXPECT_EQ(u32(file, 10), 54u + 12);
    EXPECT_EQ(u32(file, 46), 3u);
    EXPECT_EQ(file[54 + 8], 0x30);
    EXPECT_EQ(file[54 + 9], 0x20);
    EXPECT_EQ(file[54 + 10], 0x10);
    EXPECT_EQ(file[54 + 11], 0);
    EXPECT_EQ(file.size(), 54u + 12 + 8);
}

TEST(Bitmap, BitfieldsPutTheMasksAfterTheHeader)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({2, 2, 16, 0, true}, {}), DecodeStatus::Ok);
    bitmap.setMasks(0xF800, 0x07E0, 0x001F);
    const auto file = bitmap.fileBytes();
    EXPECT_EQ(u32(file, 30), 3u);
    EXPECT_EQ(u32(file, 10), 66u);
    EXPECT_EQ(u32(file, 54), 0xF800u);
    EXPECT_EQ(u32(file, 58), 0x07E0u);
    EXPECT_EQ(u32(file, 62), 0x001Fu);
}

TEST(Bitmap, CoreHeaderFormUsesTwelveBytesAndThreeByteEntries)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocate({4, 4, 1, 2, false, BmpHeaderForm::Core}, {}), DecodeStatus::Ok);
    bitmap.setPaletteEntry(1, 0xFF, 0xFE, 0xFD);
    const auto file = bitmap.fileBytes();
    EXPECT_EQ(u32(file, 14), 12u);
    EXPECT_EQ(u16(file, 18), 4u);
    EXPECT_EQ(u16(file, 20), 4u);
    EXPECT_EQ(u16(file, 22), 1u);
    EXPECT_EQ(u16(file, 24), 1u);
    EXPECT_EQ(u32(file, 10), 26u + 6);
    EXPECT_EQ(file[26 + 3], 0xFD);
    EXPECT_EQ(file[26 + 5], 0xFF);
}

TEST(Bitmap, RefusesImpossibleAndOversizedLayouts)
{
    const struct {
        BitmapLayout layout;
        DecodeStatus status;
    } cases[] = {
        {{0, 1, 24}, DecodeStatus::Corrupt},          {{1, 0, 24}, DecodeStatus::Corrupt},
        {{-5, 1, 24}, DecodeStatus::Corrupt},         {{1, 1, 7}, DecodeStatus::Corrupt},
        {{1, 1, 8, 257}, DecodeStatus::Corrupt},      {{1, 1, 24, 2}, DecodeStatus::Corrupt},
        {{65536, 65536, 24}, DecodeStatus::TooLarge}, {{0x7FFFFFFF, 0x7FFFFFFF, 32}, DecodeStatus::TooLarge},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(bitmap.allocate(c.layout, {}), c.status) << c.layout.width << "x" << c.layout.height;
        EXPECT_TRUE(bitmap.empty());
    }
}

TEST(Bitmap, LargestFileThatFitsThirtyTwoBitSizes)
{
    // 32-bit pixels: 54 + 4 * w * h must stay within 2^32 - 1.
    const BitmapLayout fits{16384, 65535, 32};
    EXPECT_NE(bmpFileSize(fits), 0u);
    const BitmapLayout tooBig{16384, 65536, 32};
    EXPECT_EQ(bmpFileSize(tooBig), 0u);
}

TEST(Bitmap, VerbatimFileIsWrittenBackAsIs)
{
    Bitmap bitmap;
    ASSERT_EQ(bitmap.allocateVerbatimFile(3, 1, 1, 8, {}), DecodeStatus::Ok);
    const std::uint8_t file[] = {1, 2, 3};
    std::copy(std::begin(file), std::end(file), bitmap.verbatimFileBytes().begin());
    EXPECT_TRUE(bitmap.isVerbatim());
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.fileBytes().begin(), bitmap.fileBytes().end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
}

} // namespace
} // namespace vistorra
