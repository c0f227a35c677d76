// Windows metafiles written record by record: the size of placeable and plain files, each family
// of records drawn where and how it should be, ANSI text in its font's code page, and broken
// files failing fast and cleanly.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decode_limits_of.h"
#include "codecs/decoders.h"
#include "codecs/metafile_builder.h"

namespace vistorra {
namespace {

using testing::Bytes;
using testing::fromRef;
using testing::inkOf;
using testing::pictureOf;
using testing::pixelAt;
using testing::rgb;
using testing::Rgb;
using testing::RgbPicture;
using testing::WmfBuilder;

constexpr Rgb kWhite{255, 255, 255};
constexpr std::uint32_t kRed = rgb(255, 0, 0);
constexpr std::uint32_t kBlue = rgb(0, 0, 255);

// META_* functions used below.
enum : std::uint16_t {
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetPolyFillMode = 0x0106,
    kRealizePalette = 0x0035,
    kCreatePalette = 0x00F7,
    kSelectPalette = 0x0234,
    kRestoreDc = 0x0127,
    kSelectClipRegion = 0x012C,
    kSetTextAlign = 0x012E,
    kDibCreatePatternBrush = 0x0142,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreateFontIndirect = 0x02FB,
    kPolygon = 0x0324,
    kIntersectClipRect = 0x0416,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kCreateRegion = 0x06FF,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kStretchDib = 0x0F43,
};

RgbPicture draw(const std::vector<std::uint8_t>& file)
{
    Bitmap bitmap;
    const DecodeStatus s = decodeWmf(file, {}, bitmap);
    EXPECT_EQ(s, DecodeStatus::Ok);
    if (s != DecodeStatus::Ok) {
        return {};
    }
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 24);
    return pictureOf(bitmap);
}

// 96 × 48 pixels: 1440 units a side per inch, so 15 units a pixel.
WmfBuilder placeable96x48()
{
    return WmfBuilder::placeable(0, 0, 1440, 720, 1440);
}

TEST(WmfSize, EachHeaderForm)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        int width;
        int height;
    } cases[] = {
        {"placeable, 1440 units per inch", placeable96x48().finish(), 96, 48},
        {"placeable, offset and 576 units per inch", WmfBuilder::placeable(-300, 100, 300, 400, 576).finish(), 100, 50},
        {"plain, small window: pixels", WmfBuilder::plain().window(0, 0, 120, 80).finish(), 120, 80},
        {"plain, large window: twips", WmfBuilder::plain().window(0, 0, 2880, 1440).finish(), 192, 96},
        {"plain, no window: what it draws",
         WmfBuilder::plain().solidBrush(kRed).select(0).rectangle(10, 20, 70, 60).finish(), 61, 41},
        {"placeable, beyond the cap", WmfBuilder::placeable(0, 0, 30000, 15000, 96).finish(), 8000, 4000},
    };
    for (const auto& c : cases) {
        const RgbPicture p = draw(c.file);
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.height, c.height) << c.what;
    }
}

TEST(WmfShapes, PenBrushAndTheWindowMapping)
{
    // The window is 960 × 480 units onto 96 × 48 pixels: ten units a pixel.
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 960, 480).solidBrush(kRed).pen(0, 40, kBlue).select(0).select(1);
    w.rectangle(200, 100, 760, 380).ellipse(800, 50, 950, 450);
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 48, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 20, 24), fromRef(kBlue)) << "the 4-pixel outline";
    EXPECT_EQ(pixelAt(p, 10, 24), kWhite);
    EXPECT_EQ(pixelAt(p, 87, 24), fromRef(kRed)) << "the ellipse";
    EXPECT_EQ(pixelAt(p, 81, 6), kWhite) << "outside the ellipse, inside its box";
}

TEST(WmfShapes, PolyPolygonWithAHole)
{
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48).solidBrush(kRed).select(0).record(0x02FA, {5, 0, 0, 0, 0}).select(1);
    w.record(kSetPolyFillMode, {1});
    w.record(kPolyPolygon, {2, 4, 4, 8, 4, 88, 4, 88, 44, 8, 44, 28, 14, 68, 14, 68, 34, 28, 34});
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 12, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 48, 24), kWhite);
}

TEST(WmfClip, RegionObjectAndSavedState)
{
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48).solidBrush(kRed).select(0);
    // A region of one scan with one span: x 0..40, y 0..48.
    w.record(kCreateRegion, {0, 6, 0, 0, 34, 1, 10, 0, 0, 40, 48, 2, 0, 48, 0, 40, 2});
    w.record(kSaveDc, {});
    w.record(kSelectClipRegion, {1});
    w.rectangle(0, 0, 96, 48);
    w.record(kRestoreDc, {-1});
    w.record(kIntersectClipRect, {48, 96, 0, 80}); // bottom, right, top, left
    w.rectangle(0, 0, 96, 48);
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 20, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 60, 24), kWhite);
    EXPECT_EQ(pixelAt(p, 88, 24), fromRef(kRed));
}

// An object deleted while a saved state still holds it comes back with that state, as on
// Windows (LibreOffice deletes the brushes of saved states so, and fills shapes with them after
// restoring): the Windows build under Wine is made to agree (gdi_metafile_player_test).
TEST(WmfObjects, DeletedWhileSavedComeBackWithTheirState)
{
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48).solidBrush(kRed).select(0).pen(5, 0, 0).select(1);
    w.record(kSaveDc, {});
    w.solidBrush(kBlue).select(2).record(0x01F0, {0}); // META_DELETEOBJECT of the red brush
    w.record(kRestoreDc, {-1});
    w.rectangle(48, 0, 97, 49);
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 72, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 24, 24), kWhite);
}

Bytes font(int height, std::uint8_t charset, const char* face, int escapement = 0)
{
    Bytes f;
    f.i16(height).i16(0).i16(escapement).i16(escapement).i16(400).u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 32; ++i) {
        f.u8(face[i] == 0 ? 0 : static_cast<std::uint8_t>(face[i]));
        if (face[i] == 0) {
            for (int j = i + 1; j < 32; ++j) {
                f.u8(0);
            }
            break;
        }
    }
    return f;
}

TEST(WmfText, AnsiTextInItsCharsetCodePage)
{
    // "МИР" in code page 1251 under RUSSIAN_CHARSET: three Cyrillic capitals of ink; the same
    // bytes as Latin-1 would be accented letters with marks above the cap height.
    WmfBuilder w = WmfBuilder::placeable(0, 0, 192, 48, 96);
    w.window(0, 0, 192, 48).record(kCreateFontIndirect, font(-30, 204, "Arial")).select(0);
    w.record(kSetBkMode, {1}).record(kSetTextAlign, {24});
    Bytes text;
    text.i16(3).u8(0xCC).u8(0xC8).u8(0xD0).u8(0).i16(38).i16(10);
    w.record(kTextOut, text);
    const RgbPicture p = draw(w.finish());
    const testing::InkBox ink = inkOf(p);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.bottom, 38, 2) << "on the baseline";
    EXPECT_GE(ink.top, 14) << "no marks above the capitals";
    EXPECT_GT(ink.right - ink.left, 30);
}

TEST(WmfText, TurnedTextRunsDownUnderAWindowWhoseYAxisPointsUp)
{
    // A vertical label, escapement 90 degrees, left-aligned at the middle of the picture: up
    // from there in a window like the picture, down (glyphs standing to the right) in one
    // whose y axis points up, as GDI draws it.
    for (const bool yUp : {false, true}) {
        WmfBuilder w = WmfBuilder::placeable(0, 0, 240, 160, 96);
        if (yUp) {
            w.window(0, 160, 240, -160);
        } else {
            w.window(0, 0, 240, 160);
        }
        w.record(kCreateFontIndirect, font(-30, 0, "Arial", 900)).select(0);
        w.record(kSetBkMode, {1}).record(kSetTextAlign, {24});
        Bytes text;
        text.i16(4).u8('A').u8('x').u8('i').u8('s').i16(80).i16(120);
        w.record(kTextOut, text);
        const testing::InkBox ink = inkOf(draw(w.finish()));
        ASSERT_FALSE(ink.empty());
        if (yUp) {
            EXPECT_TRUE(ink.top >= 78 && ink.left >= 118) << ink.top << ", " << ink.left;
        } else {
            EXPECT_TRUE(ink.bottom <= 82 && ink.right <= 122) << ink.bottom << ", " << ink.right;
        }
    }
}

TEST(WmfText, ExtTextOutAdvancesSpreadTheCharacters)
{
    WmfBuilder w = WmfBuilder::placeable(0, 0, 192, 48, 96);
    w.window(0, 0, 192, 48).record(kCreateFontIndirect, font(-20, 0, "Times New Roman")).select(0);
    w.record(kSetBkMode, {1});
    Bytes text;
    text.i16(10).i16(4).i16(2).u16(0).u8('I').u8('I').i16(150).i16(10);
    w.record(kExtTextOut, text);
    const RgbPicture p = draw(w.finish());
    const testing::InkBox ink = inkOf(p);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.right - ink.left, 140) << "the second I is 150 units on";
}

std::vector<std::uint8_t> redBlueDib()
{
    return testing::dib24(2, 1, {0xFF0000, 0x0000FF});
}

TEST(WmfPictures, StretchDibAndDibStretchBlt)
{
    // A whole 2 × 1 DIB (red, blue), and the bottom row of a 2 × 2 one (green, white under red,
    // blue): GDI plays META_DIBSTRETCHBLT as StretchDIBits, whose source rectangle counts rows
    // from the bottom.
    const struct {
        std::vector<std::uint8_t> dib;
        Rgb left;
        Rgb right;
    } sources[] = {
        {redBlueDib(), Rgb{255, 0, 0}, Rgb{0, 0, 255}},
        {testing::dib24(2, 2, {0xFF0000, 0x0000FF, 0x008000, 0xFFFFFF}), Rgb{0, 128, 0}, kWhite},
    };
    for (const auto& source : sources) {
        for (const std::uint16_t function : {kStretchDib, kDibStretchBlt}) {
            WmfBuilder w = placeable96x48();
            w.window(0, 0, 96, 48);
            Bytes b;
            b.u32(0xCC0020);
            if (function == kStretchDib) {
                b.u16(0);
            }
            b.i16(1).i16(2).i16(0).i16(0).i16(40).i16(80).i16(4).i16(8).raw(source.dib);
            w.record(function, b);
            const RgbPicture p = draw(w.finish());
            EXPECT_EQ(pixelAt(p, 20, 20), source.left) << function;
            EXPECT_EQ(pixelAt(p, 70, 20), source.right) << function;
            EXPECT_EQ(pixelAt(p, 4, 2), kWhite) << function;
        }
    }
}

TEST(WmfPalette, PaletteIndexColoursTakeTheRealizedPalettesEntries)
{
    // A palette of red, green and blue, selected and realized; then a brush of PALETTEINDEX(2),
    // a brush of PALETTERGB(0, 128, 0), text in PALETTEINDEX(1) and a 2 × 1 bitmap whose colour
    // table holds palette indexes (DIB_PAL_COLORS) 2 and 0.
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48);
    Bytes palette;
    palette.u16(0x300).u16(3).u32(kRed).u32(rgb(0, 255, 0)).u32(kBlue);
    w.record(kCreatePalette, palette).record(kSelectPalette, {0}).record(kRealizePalette, Bytes{});
    w.record(0x02FA, {5, 0, 0, 0, 0}).select(1); // a null pen
    w.solidBrush(0x01000002).select(2).rectangle(0, 0, 24, 24);
    w.solidBrush(0x02008000).select(3).rectangle(24, 0, 48, 24);
    Bytes dib;
    dib.u32(40).i32(2).i32(1).u16(1).u16(1).u32(0).u32(0).u32(0).u32(0).u32(2).u32(0);
    dib.u16(2).u16(0).u8(0x40).u8(0).u8(0).u8(0); // pixels 0, 1: palette entries 2, 0
    Bytes blit;
    blit.u32(0xCC0020).u16(1).i16(1).i16(2).i16(0).i16(0).i16(24).i16(48).i16(24).i16(0).raw(dib.data);
    w.record(kStretchDib, blit);
    Bytes colour;
    colour.u32(0x01000001);
    w.record(0x0209 /* SetTextColor */, colour).record(kCreateFontIndirect, font(-20, 0, "Arial")).select(4);
    w.record(kSetBkMode, {1});
    Bytes text;
    text.i16(3).u8('W').u8('W').u8('W').u8(0).i16(26).i16(52);
    w.record(kTextOut, text);
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 12, 12), fromRef(kBlue)) << "PALETTEINDEX(2)";
    EXPECT_EQ(pixelAt(p, 36, 12), (Rgb{0, 128, 0})) << "PALETTERGB";
    EXPECT_EQ(pixelAt(p, 12, 36), fromRef(kBlue)) << "the bitmap's first index";
    EXPECT_EQ(pixelAt(p, 36, 36), fromRef(kRed)) << "and its second";
    int green = 0;
    for (int y = 24; y < 48; ++y) {
        for (int x = 50; x < 96; ++x) {
            green += pixelAt(p, x, y) == Rgb{0, 255, 0} ? 1 : 0;
        }
    }
    EXPECT_GT(green, 20) << "text in PALETTEINDEX(1)";
}

TEST(WmfPictures, DibPatternBrushTiles)
{
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48);
    Bytes b;
    b.u16(5).u16(0).raw(redBlueDib());
    w.record(kDibCreatePatternBrush, b).select(0).record(0x02FA, {5, 0, 0, 0, 0}).select(1);
    w.rectangle(0, 0, 96, 48);
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 10, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(p, 11, 10), (Rgb{0, 0, 255}));
}

// Metafiles that LibreOffice and Inkscape wrote (tests/data/emf/make_real_fixtures.py), each
// beside the exporting tool's own drawing of it at the same size: ours must match it within a
// mean difference of 6 levels a channel after a 3 × 3 blur (see emf_test.cpp).
class WmfRealFile : public ::testing::TestWithParam<const char*> {};

TEST_P(WmfRealFile, LooksLikeTheExportingToolsOwnDrawing)
{
    const std::string base = std::string(VISTORRA_TEST_DATA) + "/wmf/" + GetParam();
    Bitmap ours;
    ASSERT_EQ(decodeWmf(testing::readBytes(base + ".wmf"), {}, ours), DecodeStatus::Ok);
    Bitmap reference;
    ASSERT_EQ(decodePngOverWhite(testing::readBytes(base + ".png"), {}, reference), DecodeStatus::Ok);
    const double difference = testing::blurredDifference(pictureOf(ours), pictureOf(reference));
    EXPECT_GE(difference, 0) << "the sizes differ";
    EXPECT_LE(difference, 6.0);
    RecordProperty("blurred_difference", std::to_string(difference));
}

INSTANTIATE_TEST_SUITE_P(Exports, WmfRealFile, ::testing::Values("office_clipart", "inkscape_drawing"));

TEST(WmfBadInput, BrokenFilesFail)
{
    std::vector<std::uint8_t> good = placeable96x48().rectangle(0, 0, 10, 10).finish();
    std::vector<std::uint8_t> pastEnd = good;
    pastEnd[40] = 0xFF; // the rectangle record's size, in words
    pastEnd[41] = 0x7F;
    std::vector<std::uint8_t> zeroSize = good;
    zeroSize[40] = 0;
    std::vector<std::uint8_t> badHeader = good;
    badHeader[24] = 7; // header words
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        DecodeStatus want;
    } cases[] = {
        {"empty", {}, DecodeStatus::Truncated},
        {"placeable header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 16),
         DecodeStatus::Truncated},
        {"standard header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
         DecodeStatus::Truncated},
        {"not a metafile header", badHeader, DecodeStatus::Corrupt},
        {"record past the end", pastEnd, DecodeStatus::Truncated},
        {"record of size zero (would loop)", zeroSize, DecodeStatus::Corrupt},
        {"empty bounds", WmfBuilder::placeable(10, 10, 10, 50, 1440).finish(), DecodeStatus::Corrupt},
        {"plain, draws nothing and has no window", WmfBuilder::plain().finish(), DecodeStatus::Corrupt},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(decodeWmf(c.file, {}, bitmap), c.want) << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

TEST(WmfBadInput, ObjectIndexesPastTheTableAndEndlessSaves)
{
    WmfBuilder w = placeable96x48();
    w.window(0, 0, 96, 48).select(0xFFFF).record(0x01F0, {0xFFFF}).record(kSelectClipRegion, {500});
    for (int i = 0; i < 40000; ++i) {
        w.record(kSaveDc, {});
    }
    w.solidBrush(kRed).select(0).rectangle(0, 0, 48, 48).record(kRestoreDc, {-30000}).record(kRestoreDc, {5});
    const RgbPicture p = draw(w.finish());
    EXPECT_EQ(pixelAt(p, 24, 24), fromRef(kRed));
}

using testing::DecodeLimitsOf;
INSTANTIATE_TEST_SUITE_P(Wmf, DecodeLimitsOf, ::testing::Values(testing::LimitCase{"wmf/inkscape_drawing.wmf"}));

// Without anything to draw PostScript with, an EPS whose only preview is a metafile shows that
// metafile: here a red rectangle 37 × 23 pixels with the default black pen around it.
TEST(EpsPreparation, WithoutAnInterpreterTheMetafilePreviewIsShown)
{
    Bitmap bitmap;
    ASSERT_EQ(decodeEps(testing::readBytes(std::string(VISTORRA_TEST_DATA) + "/eps/wmf_preview.eps"), {}, bitmap),
              DecodeStatus::Ok);
    EXPECT_EQ(bitmap.width(), 37);
    EXPECT_EQ(bitmap.height(), 23);
    const std::uint8_t* inside = bitmap.row(10) + 3 * 18;
    EXPECT_EQ(std::vector<std::uint8_t>(inside, inside + 3), (std::vector<std::uint8_t>{0, 0, 255}));
}

} // namespace
} // namespace vistorra
