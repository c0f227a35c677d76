#include "adapters/system_files.h"
#include "shells/linux/bmp_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/decoders.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using Pixels = std::vector<std::uint32_t>;

// Six pixels, 3 wide and 2 high (odd, so rows are padded), in colours every depth holds
// exactly: each channel 0 or 255.
constexpr std::int32_t kWidth = 3;
constexpr std::int32_t kHeight = 2;
const Pixels kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};

struct Layout {
    const char* name;
    std::uint16_t bits;
    bool bitfields;
    BmpHeaderForm form;
    std::uint32_t masks[3];
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

std::uint32_t packMasked(std::uint32_t rgb, const std::uint32_t (&masks)[3])
{
    std::uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const bool on = (rgb >> (16 - 8 * i) & 0xFF) != 0;
        value |= on ? masks[i] : 0;
    }
    return value;
}

// The six pixels as a BMP file of the layout, written through the program's own Bitmap.
std::vector<std::uint8_t> writeLayout(const Layout& layout)
{
    Bitmap bitmap;
    const bool indexed = layout.bits <= 8;
    // The 12-byte header has no colour count: its table always has an entry for every index.
    const bool core = layout.form == BmpHeaderForm::Core;
    const std::uint32_t entries = !indexed ? 0u : core ? 1u << layout.bits : layout.bits == 1 ? 2u : 6u;
    EXPECT_EQ(bitmap.allocate({.width = kWidth,
                               .height = kHeight,
                               .bitsPerPixel = layout.bits,
                               .paletteEntries = entries,
                               .bitfields = layout.bitfields,
                               .headerForm = layout.form},
                              {}),
              DecodeStatus::Ok);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t c = layout.bits == 1 ? (i ? 0xFFFFFF : 0) : i < kColours.size() ? kColours[i] : 0;
        bitmap.setPaletteEntry(i, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    }
    if (layout.bitfields) {
        bitmap.setMasks(layout.masks[0], layout.masks[1], layout.masks[2]);
    }
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = bitmap.row(y);
        std::memset(row, 0, bitmap.stride());
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::uint32_t>(y * kWidth + x);
            const std::uint32_t c = kColours[i];
            switch (layout.bits) {
            case 1:
                row[0] |= static_cast<std::uint8_t>((i & 1) << (7 - x));
                break;
            case 4:
                row[x / 2] |= static_cast<std::uint8_t>(i << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = static_cast<std::uint8_t>(i);
                break;
            case 16: {
                const std::uint32_t v = packMasked(c, layout.masks);
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24:
                row[3 * x] = c & 0xFF;
                row[3 * x + 1] = c >> 8 & 0xFF;
                row[3 * x + 2] = c >> 16 & 0xFF;
                break;
            case 32: {
                const std::uint32_t v = packMasked(c, layout.masks);
                std::memcpy(row + 4 * x, &v, 4);
                break;
            }
            }
        }
    }
    const auto bytes = bitmap.fileBytes();
    return {bytes.begin(), bytes.end()};
}

Pixels expectedOf(const Layout& layout)
{
    if (layout.bits != 1) {
        return kColours;
    }
    Pixels p;
    for (std::uint32_t i = 0; i < 6; ++i) {
        p.push_back(i & 1 ? 0xFFFFFF : 0);
    }
    return p;
}

Pixels drawWhole(const BmpRaster& raster)
{
    Pixels canvas(static_cast<std::size_t>(raster.width() * raster.height()), 0xABCDEF);
    raster.draw(canvas, raster.width(), 0, 0, 0);
    return canvas;
}

class EveryLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryLayout, ShowsThePixelsWritten)
{
    const auto file = writeLayout(GetParam());
    BmpRaster raster;
    ASSERT_EQ(raster.parse(file), "");
    ASSERT_EQ(raster.width(), kWidth);
    ASSERT_EQ(raster.height(), kHeight);
    EXPECT_EQ(drawWhole(raster), expectedOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    BmpRaster, EveryLayout,
    ::testing::Values(
        Layout{"mono", 1, false, BmpHeaderForm::Info, {}}, Layout{"indexed4", 4, false, BmpHeaderForm::Info, {}},
        Layout{"indexed8", 8, false, BmpHeaderForm::Info, {}}, Layout{"core8", 8, false, BmpHeaderForm::Core, {}},
        Layout{"rgb555", 16, false, BmpHeaderForm::Info, {0x7C00, 0x03E0, 0x001F}},
        Layout{"rgb565", 16, true, BmpHeaderForm::Info, {0xF800, 0x07E0, 0x001F}},
        Layout{"bgr565", 16, true, BmpHeaderForm::Info, {0x001F, 0x07E0, 0xF800}},
        Layout{"rgb24", 24, false, BmpHeaderForm::Info, {}}, Layout{"core24", 24, false, BmpHeaderForm::Core, {}},
        Layout{"xrgb32", 32, false, BmpHeaderForm::Info, {0xFF0000, 0x00FF00, 0x0000FF}},
        Layout{"rgbx32", 32, true, BmpHeaderForm::Info, {0xFF000000, 0x00FF0000, 0x0000FF00}},
        Layout{"r10g10b10", 32, true, BmpHeaderForm::Info, {0x3FF00000, 0x000FFC00, 0x000003FF}}),
    [](const auto& info) { return std::string(info.param.name); });

// Hand-made files for what Bitmap never writes but a picture handed on verbatim can be.
std::vector<std::uint8_t> infoFile(std::uint32_t headerSize, std::int32_t width, std::int32_t height,
                                   std::uint16_t bits, std::uint32_t compression,
                                   const std::vector<std::uint32_t>& palette, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> f(14 + headerSize + 4 * palette.size());
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, static_cast<std::uint32_t>(f.size()));
    put32(14, headerSize);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    f[26] = 1;
    f[28] = static_cast<std::uint8_t>(bits);
    put32(30, compression);
    put32(46, static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        put32(14 + headerSize + 4 * i, palette[i]);
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    put32(2, static_cast<std::uint32_t>(f.size()));
    return f;
}

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, U = 0xABCDEF;

constexpr std::uint32_t rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return red << 16 | green << 8 | blue;
}

TEST(BmpRaster, DecodesRle8RunsAbsoluteRunsDeltasAndLineEnds)
{
    // Rows bottom-up, 4 wide, 3 high. Bottom: run of 2 red, absolute [green, blue, white]
    // (padded to a word), clipped at the width. Middle: delta skips it. Top: run of 4 black.
    const std::vector<std::uint8_t> stream = {2, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 0, 1, 4, 4, 0, 1};
    const auto file = infoFile(40, 4, 3, 8, 1, {R, G, B, W, K}, stream);
    BmpRaster raster;
    ASSERT_EQ(raster.parse(file), "");
    EXPECT_EQ(drawWhole(raster), (Pixels{K, K, K, K, U, U, U, U, R, R, G, B}));
}

TEST(BmpRaster, DecodesRle4NibblesInTurn)
{
    // One row of 5: run of 3 alternating indices 1,2; absolute 3 nibbles 3,4,3 would pass the
    // width and is clipped after two.
    const std::vector<std::uint8_t> stream = {3, 0x12, 0, 3, 0x34, 0x30, 0, 1};
    const auto file = infoFile(40, 5, 1, 4, 2, {K, R, G, B, W}, stream);
    BmpRaster raster;
    ASSERT_EQ(raster.parse(file), "");
    EXPECT_EQ(drawWhole(raster), (Pixels{R, G, R, B, W}));
}

TEST(BmpRaster, ReadsTopDownRowsAndLongHeaders)
{
    // A 124-byte header, 32 bits with masks inside it, rows stored top-down.
    std::vector<std::uint8_t> rows;
    for (std::uint32_t c : {R, G, B, W}) {
        for (int i = 0; i < 4; ++i) {
            rows.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
        }
    }
    auto file = infoFile(124, 2, -2, 32, 3, {}, rows);
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t mask = 0xFF0000u >> (8 * i);
        std::memcpy(file.data() + 54 + 4 * i, &mask, 4);
    }
    BmpRaster raster;
    ASSERT_EQ(raster.parse(file), "");
    EXPECT_EQ(drawWhole(raster), (Pixels{R, G, B, W}));
}

TEST(BmpRaster, DrawsOnlyTheOverlapWithTheBand)
{
    const auto file = writeLayout({"rgb24", 24, false, BmpHeaderForm::Info, {}});
    BmpRaster raster;
    ASSERT_EQ(raster.parse(file), "");
    // The canvas is 4 wide; this band is its rows 1 and 2. The picture's corner is at (-1, 2):
    // its first column and its bottom row fall outside.
    Pixels band(8, U);
    raster.draw(band, 4, 1, -1, 2);
    EXPECT_EQ(band, (Pixels{U, U, U, U, G, B, U, U}));
    // Far outside in every direction: nothing is touched.
    for (auto [left, top] : {std::pair{-10, 0}, {10, 0}, {0, -10}, {0, 10}}) {
        Pixels untouched(8, U);
        raster.draw(untouched, 4, 1, left, top);
        EXPECT_EQ(untouched, Pixels(8, U));
    }
}

TEST(BmpRaster, RefusesFilesItCannotShow)
{
    const auto good = writeLayout({"rgb24", 24, false, BmpHeaderForm::Info, {}});
    const auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    const auto table = infoFile(40, 2, 1, 1, 0, {R, G}, {0, 0, 0, 0});
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"not BM", with(0, {'P', 'K'})},
        {"header size 41", with(14, {41, 0, 0, 0})},
        {"zero width", with(18, {0, 0, 0, 0})},
        {"height of INT_MIN", with(22, {0, 0, 0, 0x80})},
        {"2 bits", with(28, {2, 0})},
        {"RLE8 at 24 bits", with(30, {1, 0, 0, 0})},
        {"compression 4 (JPEG)", with(30, {4, 0, 0, 0})},
        {"pixels past the end", with(10, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"pixels inside the header", with(10, {20, 0, 0, 0})},
        {"the last row cut into", std::vector<std::uint8_t>(good.begin(), good.end() - 4)},
        {"huge width", with(18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"huge height", with(22, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"top-down RLE", infoFile(40, 1, -1, 8, 1, {R}, {0, 1})},
        {"colour table cut short", std::vector<std::uint8_t>(table.begin(), table.begin() + 14 + 40 + 6)},
        {"RLE stream that ends inside the picture", infoFile(40, 4, 2, 8, 1, {R}, {4, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        BmpRaster raster;
        EXPECT_NE(raster.parse(c.file), "") << c.what;
    }
}

TEST(BmpRaster, ShowsFilesAnotherWriterMadeAsThatWriterReadsThem)
{
    // The fuzz seeds, written by ImageMagick (see their README): RLE8, 1-bit, 565, a 32-bit
    // file with a V5 header, an OS/2 core header. ImageMagick's own reading is the reference.
    testing::TempDir out;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VISTORRA_FUZZ_CORPUS "/bmp_raster")) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        BmpRaster raster;
        ASSERT_EQ(raster.parse(file), "");
        ++seen;

        const auto reference = out.path() / (entry.path().stem().string() + ".rgb");
        testing::Child convert({"convert", entry.path().string(), "-depth", "8", "rgb:" + reference.string()});
        if (convert.wait(std::chrono::seconds(30)) != 0) {
            ADD_FAILURE() << "ImageMagick's convert did not run (scripts/setup installs it)";
            continue;
        }
        const std::string rgb = out.read(reference.filename().string());
        Pixels expected;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            expected.push_back(static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgb[i])) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgb[i + 1])) << 8 |
                               static_cast<std::uint8_t>(rgb[i + 2]));
        }
        EXPECT_EQ(drawWhole(raster), expected);
    }
    EXPECT_GE(seen, 6);
}

TEST(BmpRaster, HostileRleStaysInsideThePicture)
{
    // Deltas past the width and height, runs past the width and past the last row, an index
    // beyond the colour table: drawn without a write outside the picture. A stream that ends
    // before the picture does, or inside an absolute run or a delta, is refused as the decoder
    // refuses it.
    const struct {
        std::vector<std::uint8_t> stream;
        bool shown;
    } cases[] = {
        {{0, 2, 200, 0, 255, 0, 0, 0, 255, 1, 0, 1}, true},
        {{0, 2, 1, 1, 0, 2, 0, 200, 3, 1}, true},
        {{255, 2, 255, 3, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0}, true},
        {{0, 2, 200, 0, 255, 0, 0, 0, 255, 1}, false},
        {{0, 200, 1, 1}, false},
        {{0, 2}, false},
    };
    for (std::uint16_t bits : {4, 8}) {
        for (const auto& c : cases) {
            const auto file = infoFile(40, 3, 2, bits, bits == 8 ? 1 : 2, {R, G}, c.stream);
            BmpRaster raster;
            ASSERT_EQ(raster.parse(file).empty(), c.shown);
            if (!c.shown) {
                continue;
            }
            // The canvas is larger than the picture: nothing may land outside the 3 x 2 corner.
            Pixels canvas(5 * 4, U);
            raster.draw(canvas, 5, 0, 0, 0);
            for (std::size_t i = 0; i < canvas.size(); ++i) {
                const bool inside = i % 5 < 3 && i / 5 < 2;
                EXPECT_TRUE(inside ? (canvas[i] == U || canvas[i] == R || canvas[i] == G || canvas[i] == K)
                                   : canvas[i] == U);
            }
        }
    }
}

// One reading of BMP files for preparation and the shell: every fixture, and the file its
// preparation writes, is shown with the pixels listed beside it in expected/NAME.pam (written
// from the fixture's own values by tests/data/bmp/make_fixtures.py; alpha 0 where a run-length
// picture leaves the background). Run-length files are prepared as they are, including runs
// past a row's end and the 64-byte OS/2 header.
const std::filesystem::path kBmpData = std::filesystem::path(VISTORRA_TEST_DATA) / "bmp";

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A P7 file of RGB_ALPHA as make_fixtures.py writes it; transparent pixels become U.
Pixels readPam(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height)
{
    const auto bytes = readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t end = text.find("ENDHDR\n");
    std::istringstream head(text.substr(0, end));
    std::string word;
    width = height = 0;
    while (head >> word) {
        if (word == "WIDTH") {
            head >> width;
        } else if (word == "HEIGHT") {
            head >> height;
        }
    }
    Pixels pixels;
    for (std::size_t at = end + 7; end != std::string::npos && at + 3 < bytes.size(); at += 4) {
        pixels.push_back(bytes[at + 3] == 0 ? U : rgb(bytes[at], bytes[at + 1], bytes[at + 2]));
    }
    return pixels;
}

std::vector<std::string> bmpFixtures()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kBmpData)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".bmp" || extension == ".dib" || extension == ".rle")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BmpFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(BmpFixture, TheFileAndItsPreparedFileAreDrawnAsDecoded)
{
    const std::filesystem::path source = kBmpData / GetParam();
    std::int32_t width = 0;
    std::int32_t height = 0;
    const Pixels expected = readPam(kBmpData / "expected" / source.filename().replace_extension(".pam"), width, height);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    testing::TempDir dir;
    SystemFiles files;
    PrepareWallpaperBitmap(files, source.string(), dir.withSlash());
    const auto prepared = readFile(dir.path() / kPreparedFileName);
    const auto original = readFile(source);
    for (const auto* file : {&prepared, &original}) {
        SCOPED_TRACE(file == &prepared ? "prepared file" : "source file");
        BmpRaster raster;
        ASSERT_EQ(raster.parse(*file), "");
        ASSERT_EQ(raster.width(), width);
        ASSERT_EQ(raster.height(), height);
        EXPECT_EQ(drawWhole(raster), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(BmpRaster, BmpFixture, ::testing::ValuesIn(bmpFixtures()), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// The shell refuses exactly what the decoder refuses: every crasher but those that only pass
// the decoder's size limits, which the shell, drawing no more than the screen, does not have.
TEST(BmpRaster, RefusesEveryFileTheDecoderRefuses)
{
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kBmpData / "crashers")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("toolarge-")) {
            continue;
        }
        SCOPED_TRACE(name);
        ++seen;
        const auto file = readFile(entry.path());
        Bitmap bitmap;
        ASSERT_NE(decodeBmp(file, {}, bitmap), DecodeStatus::Ok);
        BmpRaster raster;
        EXPECT_NE(raster.parse(file), "");
    }
    EXPECT_GT(seen, 30);
}

} // namespace
} // namespace vistorra
