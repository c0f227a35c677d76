// Dr. Halo pictures: each fixture prepared as a wallpaper (with the .pal beside it where there
// is one) and compared with the picture it must give (x.ppm beside x.cut, see
// tests/data/cut/make_fixtures.py); the palette found beside the picture, however it is cased;
// broken palettes; rows that run past their end or stop short.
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

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "cut";

// Palette values of fewer than eight bits are scaled and rounded here; ImageMagick, whose
// decode most expectations are, truncates. Everything else must be exact.
constexpr int kTolerance = 1;

std::string asText(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

class CutFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(CutFixture, GivesItsExpectedPicture)
{
    const fs::path source = kData / GetParam();
    const testing::RgbPicture ours = testing::preparedPicture(source);
    const testing::RgbPicture want =
        testing::readPpm(readBytes((kData / source.filename().replace_extension(".ppm")).string()));
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(want.error, "");
    EXPECT_EQ(ours.bitsPerPixel, 8);
    EXPECT_EQ(ours.paletteEntries, 256u);
    const int difference = testing::maxDifference(ours, want);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cut, CutFixture, ::testing::ValuesIn(testing::fixtureFilesIn(kData, ".cut")),
                         testing::fixtureTestName);

// The palette is looked for beside the picture: its extension cased as the picture's first, then
// in lower case, then in upper case, as files copied from other systems come cased.
TEST(CutPalette, IsReadFromBesideThePictureHoweverItIsCased)
{
    const std::string picture = asText(readBytes((kData / "palette_32x9.cut").string()));
    const std::string palette = asText(readBytes((kData / "palette_32x9.pal").string()));
    const testing::RgbPicture want = testing::readPpm(readBytes((kData / "palette_32x9.ppm").string()));
    const struct {
        const char* picture;
        const char* palette;
    } cases[] = {{"x.cut", "x.pal"}, {"X.CUT", "X.PAL"}, {"Holiday 1994.cut", "Holiday 1994.pal"},
                 {"x.CUT", "x.pal"}, {"x.cut", "x.PAL"}, {"x.Cut", "x.Pal"},
                 {"x.Cut", "x.pal"}, {"x.cUT", "x.PAL"}};
    for (const auto& c : cases) {
        const testing::TempDir dir;
        const fs::path path = dir.write(c.picture, picture);
        dir.write(c.palette, palette);
        const testing::RgbPicture ours = testing::preparedPicture(path);
        ASSERT_EQ(ours.error, "") << c.picture;
        EXPECT_LE(testing::maxDifference(ours, want), kTolerance) << c.picture;
        EXPECT_GE(testing::maxDifference(ours, want), 0) << c.picture;
    }
}

// Colour n of the picture as the prepared file shows it.
std::vector<std::uint8_t> colourAt(const testing::RgbPicture& p, std::size_t pixel)
{
    return {p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * pixel),
            p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * pixel + 3)};
}

TEST(CutPalette, WithoutOneThePictureIsGrey)
{
    const testing::TempDir dir;
    const fs::path path = dir.write("x.cut", asText(readBytes((kData / "palette_32x9.cut").string())));
    dir.write("y.pal", asText(readBytes((kData / "palette_32x9.pal").string())));
    const testing::RgbPicture ours = testing::preparedPicture(path);
    ASSERT_EQ(ours.error, "");
    // The picture holds colours 0 to 255 in order, 32 a row.
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        EXPECT_EQ(colourAt(ours, i), (std::vector<std::uint8_t>{grey, grey, grey})) << "colour " << i;
    }
}

// Hands a decoder a palette file's bytes as if it lay beside the picture.
class PaletteBeside final : public DecodeServices {
public:
    explicit PaletteBeside(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool readCompanionFile(std::string_view extension, std::uint64_t maxBytes,
                           std::vector<std::uint8_t>& out) const override
    {
        if (extension != "pal" || bytes_.size() > maxBytes) {
            return false;
        }
        out = bytes_;
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

testing::RgbPicture decodeWithPalette(const std::vector<std::uint8_t>& cut, std::vector<std::uint8_t> pal)
{
    const PaletteBeside services(std::move(pal));
    Bitmap bitmap;
    EXPECT_EQ(decodeCut(DecodeInput(cut, nullptr, &services), {}, bitmap), DecodeStatus::Ok);
    const auto bytes = bitmap.fileBytes();
    return testing::readBmp({bytes.begin(), bytes.end()});
}

void putLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A palette that cannot be used whole is not used at all: the picture falls back to grey
// rather than showing some colours from the file and others made up.
TEST(CutPalette, ABrokenOneGivesGrey)
{
    const std::vector<std::uint8_t> cut = readBytes((kData / "palette_32x9.cut").string());
    const std::vector<std::uint8_t> good = readBytes((kData / "palette_32x9.pal").string());
    ASSERT_EQ(good.size(), 2048u);
    const struct {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&);
    } cases[] = {
        {"not AH", [](std::vector<std::uint8_t>& p) { p[0] = 'B'; }},
        {"shorter than its header", [](std::vector<std::uint8_t>& p) { p.resize(39); }},
        {"largest red value 0", [](std::vector<std::uint8_t>& p) { putLe16(p, 14, 0); }},
        {"largest blue value 0", [](std::vector<std::uint8_t>& p) { putLe16(p, 18, 0); }},
        {"negative highest index", [](std::vector<std::uint8_t>& p) { putLe16(p, 12, 0xFFFF); }},
        {"its last colour cut off", [](std::vector<std::uint8_t>& p) { p.resize(1536 + 6 * 7 + 5); }},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> pal = good;
        c.spoil(pal);
        const testing::RgbPicture ours = decodeWithPalette(cut, pal);
        ASSERT_EQ(ours.error, "") << c.what;
        for (std::size_t i : {0u, 1u, 77u, 78u, 200u, 255u}) {
            const auto grey = static_cast<std::uint8_t>(i);
            EXPECT_EQ(colourAt(ours, i), (std::vector<std::uint8_t>{grey, grey, grey})) << c.what << ", colour " << i;
        }
    }
}

// Colours are scaled by the header's largest values, each channel its own; a value above its
// largest is full intensity. Colours the palette does not have are black.
TEST(CutPalette, ScalesEachChannelByItsLargestValue)
{
    std::vector<std::uint8_t> pal(512, 0);
    const std::uint16_t header[] = {0, 0, 0, 0, 0, 2 /* highest index */, 15, 255, 1023};
    pal[0] = 'A';
    pal[1] = 'H';
    for (std::size_t i = 0; i < std::size(header); ++i) {
        putLe16(pal, 2 + 2 * i, header[i]);
    }
    const std::uint16_t colours[][3] = {{15, 255, 1023}, {7, 128, 0}, {20, 300, 512}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            putLe16(pal, 40 + 6 * i + 2 * c, colours[i][c]);
        }
    }
    // One row of colours 0, 1, 2 and 3.
    const std::vector<std::uint8_t> cut = {4, 0, 1, 0, 0, 0, 6, 0, 4, 0, 1, 2, 3, 0};
    const testing::RgbPicture ours = decodeWithPalette(cut, pal);
    ASSERT_EQ(ours.error, "");
    EXPECT_EQ(colourAt(ours, 0), (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_EQ(colourAt(ours, 1), (std::vector<std::uint8_t>{119, 128, 0})); // 7 * 255 / 15, rounded
    EXPECT_EQ(colourAt(ours, 2), (std::vector<std::uint8_t>{255, 255, 128}));
    EXPECT_EQ(colourAt(ours, 3), (std::vector<std::uint8_t>{0, 0, 0}));
}

// A grey picture of colours 0 and 1 alone is a line drawing: 1 is white. Any other colour
// makes it a grey picture again, where 1 is nearly black.
TEST(CutDecoder, OnlyColoursZeroAndOneAreBlackAndWhite)
{
    const struct {
        std::vector<std::uint8_t> row; // 3 pixels as one literal packet
        std::uint8_t colourOne;
    } cases[] = {{{0, 1, 1}, 255}, {{1, 1, 1}, 255}, {{0, 1, 2}, 1}, {{1, 0, 255}, 1}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> cut = {3, 0, 1, 0, 0, 0, 5, 0, 3, c.row[0], c.row[1], c.row[2], 0};
        Bitmap bitmap;
        ASSERT_EQ(decodeCut(cut, {}, bitmap), DecodeStatus::Ok);
        const auto bytes = bitmap.fileBytes();
        const testing::RgbPicture ours = testing::readBmp({bytes.begin(), bytes.end()});
        const std::size_t one = static_cast<std::size_t>(std::find(c.row.begin(), c.row.end(), 1) - c.row.begin());
        EXPECT_EQ(colourAt(ours, one)[0], c.colourOne) << int{c.row[0]} << int{c.row[1]} << int{c.row[2]};
    }
}

// Where the data may end: only after the last row is whole, with or without its closing 0.
TEST(CutDecoder, DataMayEndOnlyAfterTheLastRow)
{
    const std::vector<std::uint8_t> header = {4, 0, 2, 0, 0, 0};
    const std::vector<std::uint8_t> firstRow = {3, 0, 0x84, 9, 0};
    const struct {
        const char* what;
        std::vector<std::uint8_t> lastRow;
        DecodeStatus want;
    } cases[] = {
        {"closed", {3, 0, 0x84, 7, 0}, DecodeStatus::Ok},
        {"whole without its closing 0", {3, 0, 0x84, 7}, DecodeStatus::Ok},
        {"short without its closing 0", {3, 0, 0x83, 7}, DecodeStatus::Truncated},
        {"a run without its value", {3, 0, 0x84}, DecodeStatus::Truncated},
        {"a literal cut short", {3, 0, 4, 1, 2}, DecodeStatus::Truncated},
        {"only its byte count", {3, 0}, DecodeStatus::Truncated},
        {"half its byte count", {3}, DecodeStatus::Truncated},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> cut = header;
        cut.insert(cut.end(), firstRow.begin(), firstRow.end());
        cut.insert(cut.end(), c.lastRow.begin(), c.lastRow.end());
        Bitmap bitmap;
        EXPECT_EQ(decodeCut(cut, {}, bitmap), c.want) << c.what;
        EXPECT_EQ(bitmap.empty(), c.want != DecodeStatus::Ok) << c.what;
    }
}

} // namespace
} // namespace vistorra
