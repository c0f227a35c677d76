// Kodak Photo CD image packs: each fixture prepared as a wallpaper and compared with
// ImageMagick's decode of it (x.png beside x.pcd, see tests/data/pcd/make_fixtures.sh); the
// rotation byte against the unturned picture; the colour conversion against values worked
// out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decoders.h"
#include "codecs/picture_compare.h"
#include "prepared_fixture.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "pcd";

constexpr std::size_t kRotationByte = 0xE02;
constexpr std::size_t kBaseOffset = 0x30000;
constexpr std::size_t kBaseEnd = kBaseOffset + 768 * 512 * 3 / 2;

// ImageMagick and we agree within one level: the same conversion and interpolation, rounded
// at different steps.
constexpr int kTolerance = 1;

testing::RgbPicture decoded(const std::vector<std::uint8_t>& file)
{
    Bitmap bitmap;
    EXPECT_EQ(decodePcd(file, {}, bitmap), DecodeStatus::Ok);
    const auto bytes = bitmap.fileBytes();
    return testing::readBmp({bytes.begin(), bytes.end()});
}

// ImageMagick's decode, kept as a PNG beside the pack; our PNG decoder reads it back (it is
// itself checked against ImageMagick on every PNG fixture).
testing::RgbPicture peerDecode(const fs::path& png)
{
    Bitmap bitmap;
    EXPECT_EQ(decodePng(readBytes(png.string()), {}, bitmap), DecodeStatus::Ok) << png;
    const auto bytes = bitmap.fileBytes();
    return testing::readBmp({bytes.begin(), bytes.end()});
}

class PcdFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(PcdFixture, MatchesImageMagick)
{
    const fs::path source = kData / GetParam();
    const testing::RgbPicture ours = testing::preparedPicture(source);
    const testing::RgbPicture peer = peerDecode(source.parent_path() / source.filename().replace_extension(".png"));
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(peer.error, "");
    EXPECT_EQ(ours.bitsPerPixel, 24);
    ASSERT_EQ(ours.width, peer.width);
    ASSERT_EQ(ours.height, peer.height);
    for (std::size_t i = 0; i < ours.rgb.size(); ++i) {
        const int difference = std::abs(int{ours.rgb[i]} - int{peer.rgb[i]});
        if (difference > kTolerance) {
            const std::size_t pixel = i / 3;
            FAIL() << "pixel (" << pixel % ours.width << ", " << pixel / ours.width << ") channel " << i % 3
                   << " differs by " << difference;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pcd, PcdFixture, ::testing::ValuesIn(testing::fixtureFilesIn(kData, ".pcd")),
                         testing::fixtureTestName);

// The two low bits of the rotation byte turn the picture; the bits above them describe the
// larger images and change nothing here.
TEST(PcdDecoder, TurnsThePictureAsTheRotationByteSays)
{
    std::vector<std::uint8_t> file = readBytes((kData / "landscape.pcd").string());
    ASSERT_EQ(file[kRotationByte] & 3, 0);
    const testing::RgbPicture upright = decoded(file);
    ASSERT_EQ(upright.width, 768);
    ASSERT_EQ(upright.height, 512);
    const auto at = [](const testing::RgbPicture& p, int x, int y) {
        const std::uint8_t* c = p.rgb.data() + 3 * (static_cast<std::size_t>(y) * p.width + x);
        return std::vector<std::uint8_t>(c, c + 3);
    };

    const struct {
        std::uint8_t byte;
        const char* what;
        int width;
        int height;
        // Where stored pixel (x, y) of the 768 x 512 picture goes.
        int (*toX)(int x, int y);
        int (*toY)(int x, int y);
    } cases[] = {
        {0x0C, "none (with other bits set)", 768, 512, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {0x01, "a quarter turn to the left", 512, 768, [](int, int y) { return y; },
         [](int x, int) { return 767 - x; }},
        {0x02, "a half turn", 768, 512, [](int x, int) { return 767 - x; }, [](int, int y) { return 511 - y; }},
        {0x03, "a quarter turn to the right", 512, 768, [](int, int y) { return 511 - y; },
         [](int x, int) { return x; }},
    };
    for (const auto& c : cases) {
        file[kRotationByte] = c.byte;
        const testing::RgbPicture turned = decoded(file);
        ASSERT_EQ(turned.width, c.width) << c.what;
        ASSERT_EQ(turned.height, c.height) << c.what;
        for (int y = 0; y < 512; y += 7) {
            for (int x = 0; x < 768; x += 5) {
                ASSERT_EQ(at(turned, c.toX(x, y), c.toY(x, y)), at(upright, x, y))
                    << c.what << " at (" << x << ", " << y << ")";
            }
        }
        const std::pair<int, int> corners[] = {{0, 0}, {767, 0}, {0, 511}, {767, 511}};
        for (const auto& [x, y] : corners) {
            EXPECT_EQ(at(turned, c.toX(x, y), c.toY(x, y)), at(upright, x, y)) << c.what << " corner";
        }
    }
}

// A pack whose Base image is one colour: (y, c1, c2) everywhere.
std::vector<std::uint8_t> flatPack(std::uint8_t y, std::uint8_t c1, std::uint8_t c2)
{
    std::vector<std::uint8_t> file(kBaseEnd, 0);
    std::copy_n("PCD_IPI", 7, file.begin() + 0x800);
    for (std::size_t pair = 0; pair < 256; ++pair) {
        auto row = file.begin() + static_cast<std::ptrdiff_t>(kBaseOffset + pair * 2304);
        std::fill_n(row, 1536, y);
        std::fill_n(row + 1536, 384, c1);
        std::fill_n(row + 1920, 384, c2);
    }
    return file;
}

// Worked out from the published PhotoYCC conversion: L = 1.3584 Y, C1' = 2.2179 (C1 - 156),
// C2' = 1.8215 (C2 - 137); R = L + C2', G = L - 0.194 C1' - 0.509 C2', B = L + C1'; each
// times 255/346 and clipped. ImageMagick gives the same within one level.
TEST(PcdDecoder, ConvertsPhotoYccToRgb)
{
    const struct {
        std::uint8_t y, c1, c2;
        std::vector<std::uint8_t> rgb;
    } cases[] = {
        {0, 156, 137, {0, 0, 0}},                                     // black
        {128, 156, 137, {128, 128, 128}},                             // grey stays grey
        {255, 156, 137, {255, 255, 255}},                             // the top of the luma range is white
        {100, 200, 100, {50, 111, 172}},  {20, 60, 230, {145, 0, 0}}, // green and blue clipped at 0
        {250, 250, 250, {255, 143, 255}},                             // red and blue clipped at 255
    };
    for (const auto& c : cases) {
        const testing::RgbPicture picture = decoded(flatPack(c.y, c.c1, c.c2));
        ASSERT_EQ(picture.error, "");
        const std::pair<int, int> points[] = {{0, 0}, {385, 200}, {767, 511}};
        for (const auto& [x, y] : points) {
            const std::uint8_t* p = picture.rgb.data() + 3 * (static_cast<std::size_t>(y) * 768 + x);
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3), c.rgb)
                << "Y " << int{c.y} << " C1 " << int{c.c1} << " C2 " << int{c.c2} << " at (" << x << ", " << y << ")";
        }
    }
}

TEST(PcdDecoder, NeedsTheWholeBaseImageAndNothingAfterIt)
{
    const std::vector<std::uint8_t> file = readBytes((kData / "landscape.pcd").string());
    ASSERT_GT(file.size(), kBaseEnd);
    Bitmap bitmap;
    EXPECT_EQ(decodePcd(std::span(file).first(kBaseEnd), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(decodePcd(std::span(file).first(kBaseEnd - 1), {}, bitmap), DecodeStatus::Truncated);
    EXPECT_TRUE(bitmap.empty());
}

} // namespace
} // namespace vistorra
