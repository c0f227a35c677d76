// Enhanced metafiles written record by record: the size each header form gives, each family of
// records drawn where and how it should be (colours at known points, pen widths, clipping,
// transforms, text ink), and broken or hostile files failing fast and cleanly.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decode_limits_of.h"
#include "codecs/decoders.h"
#include "codecs/metafile_builder.h"

namespace vistorra {
namespace {

using testing::Bytes;
using testing::EmfBuilder;
using testing::fromRef;
using testing::inkOf;
using testing::pictureOf;
using testing::pixelAt;
using testing::PlusRecords;
using testing::rgb;
using testing::Rgb;
using testing::RgbPicture;

constexpr Rgb kWhite{255, 255, 255};
// The colours are packed as the records store them, red in the low byte, so a test passes them to
// the builder as they are and goes through fromRef before comparing with a pixel.
constexpr std::uint32_t kRed = rgb(255, 0, 0);
constexpr std::uint32_t kBlue = rgb(0, 0, 255);
constexpr std::uint32_t kGreen = rgb(0, 128, 0);

// EMR_* numbers used below.
enum : std::uint32_t {
    kPolygon = 3,
    kPolyline = 4,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kDeleteObject = 40,
    kPie = 47,
    kLineTo = 54,
    kBeginPath = 59,
    kEndPath = 60,
    kFillPath = 62,
    kSelectClipPath = 67,
    kComment = 70,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutW = 84,
    kPolygon16 = 86,
    kExtCreatePen = 95,
    kAlphaBlend = 114,
    kGradientFill = 118,
};

// Decodes with the default limits and hands back the pixels. A failed decode is recorded as a test
// failure and gives an empty picture, so the caller carries on; the status is stored before that
// check and is therefore set either way.
RgbPicture draw(const std::vector<std::uint8_t>& file, DecodeStatus* status = nullptr)
{
    Bitmap bitmap;
    const DecodeStatus s = decodeEmf(file, {}, bitmap);
    if (status != nullptr) {
        *status = s;
    }
    EXPECT_EQ(s, DecodeStatus::Ok);
    if (s != DecodeStatus::Ok) {
        return {};
    }
    // The background is plain paper white, so the decoder is expected to give 24 bits a pixel with
    // no alpha channel.
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 24);
    RgbPicture p = pictureOf(bitmap);
    EXPECT_EQ(p.error, "");
    return p;
}

// A filled rectangle with a null pen: the rest of each picture stays white.
EmfBuilder withRedBrush(int width = 96, int height = 48)
{
    EmfBuilder e(width, height);
    // The null pen matters: a new device context starts with a black pen, which would outline each
    // shape and disturb points checked near an edge.
    e.solidBrush(1, kRed).select(1).select(EmfBuilder::kNullPen);
    return e;
}

TEST(EmfSize, FrameGivesTheSizeAtNinetySixDotsPerInch)
{
    const RgbPicture p = draw(EmfBuilder(96, 48).finish());
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.height, 48);
    EXPECT_EQ(pixelAt(p, 10, 10), kWhite) << "nothing drawn stays white";
}

TEST(EmfSize, EmptyFrameFallsBackToTheBounds)
{
    // Frame 0 × 0; bounds 0..59 × 0..29 device pixels of a 96 dpi device.
    const RgbPicture p = draw(EmfBuilder(0, 0, 0, 0, 59, 29).finish());
    // Bounds include both end pixels, so 0..59 is 60 wide and 0..29 is 30 high; plain subtraction
    // would lose one each way.
    EXPECT_EQ(p.width, 60);
    EXPECT_EQ(p.height, 30);
}

TEST(EmfSize, HugeFrameIsScaledDownToTheCapInProportion)
{
    // 24,000 × 12,000 pixels asked for: 8,000 × 4,000 given, and the drawing scales with it.
    EmfBuilder e = withRedBrush(24000, 12000);
    e.rectangle(12000, 0, 24000, 12000);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(p.width, 8000);
    EXPECT_EQ(p.height, 4000);
    // The scale is 8000 / 24000 = 1/3, so the rectangle's left edge at 12000 lands at 4000: x =
    // 6000 is inside it and x = 2000 is still paper.
    EXPECT_EQ(pixelAt(p, 6000, 2000), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 2000, 2000), kWhite);
}

TEST(EmfSize, LimitsAreHonouredBeforeDrawing)
{
    const std::vector<std::uint8_t> file = EmfBuilder(96, 48).finish();
    Bitmap bitmap;
    // One pixel below the picture's width of 96, to test the exact edge of the limit.
    EXPECT_EQ(decodeEmf(file, {.maxWidth = 95}, bitmap), DecodeStatus::TooLarge);
    EXPECT_TRUE(bitmap.empty());
    // The drawing surface counts: a bitmap file alone would fit this, the surface too does not.
    EXPECT_EQ(decodeEmf(file, {.maxAllocation = 96 * 48 * 3 + 100}, bitmap), DecodeStatus::TooLarge);
    // The 24-bit pixels alone take 96 × 48 × 3 = 13,824 bytes. Eight bytes a pixel, 36,864 in all,
    // leave five a pixel for the surface, and the 200 on top cover the headers.
    EXPECT_EQ(decodeEmf(file, {.maxAllocation = 96 * 48 * 8 + 200}, bitmap), DecodeStatus::Ok);
}

TEST(EmfShapes, RectangleFillsWithTheBrushAndOutlinesWithThePen)
{
    EmfBuilder e(96, 48);
    e.solidBrush(1, kRed).pen(2, 0, 4, kBlue).select(1).select(2).rectangle(20, 10, 76, 38);
    const RgbPicture p = draw(e.finish());
    // The pen is 4 pixels wide and centred on the outline, so the left edge at x = 20 is blue from
    // about 18 to 22 and the middle keeps the brush.
    EXPECT_EQ(pixelAt(p, 48, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 20, 24), fromRef(kBlue)) << "on the left edge";
    EXPECT_EQ(pixelAt(p, 48, 10), fromRef(kBlue)) << "on the top edge";
    EXPECT_EQ(pixelAt(p, 10, 24), kWhite);
    EXPECT_EQ(pixelAt(p, 48, 44), kWhite);
}

TEST(EmfShapes, EllipseLeavesItsBoxCornersWhite)
{
    EmfBuilder e = withRedBrush();
    e.ellipse(20, 4, 76, 44);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 48, 24), fromRef(kRed));
    // The ellipse has its centre at (48, 24) and half axes of 28 and 20. For (22, 6) the sum
    // (26/28)² + (18/20)² is about 1.67, more than 1, so the point is in the box but outside the
    // curve.
    EXPECT_EQ(pixelAt(p, 22, 6), kWhite);
    EXPECT_EQ(pixelAt(p, 74, 42), kWhite);
}

TEST(EmfShapes, PolygonsIn16And32BitPoints)
{
    // Both record types have the same layout up to the points and differ only in the width of a
    // coordinate, so one triangle must give the same picture from either.
    for (const std::uint32_t type : {kPolygon, kPolygon16}) {
        EmfBuilder e = withRedBrush();
        Bytes b;
        // The count is of points, not coordinates: three points for the six numbers that follow.
        b.i32(0).i32(0).i32(0).i32(0).u32(3); // bounds, count
        const int pts[] = {10, 40, 50, 4, 90, 40};
        for (const int v : pts) {
            if (type == kPolygon) {
                b.i32(v);
            } else {
                b.i16(v);
            }
        }
        e.record(type, b);
        const RgbPicture p = draw(e.finish());
        EXPECT_EQ(pixelAt(p, 50, 30), fromRef(kRed)) << type;
        EXPECT_EQ(pixelAt(p, 12, 8), kWhite) << type;
    }
}

TEST(EmfShapes, PolyPolygonFillModes)
{
    // A square with a square inside, both drawn the same way round: the alternate rule leaves a
    // hole, the winding rule fills it.
    for (const bool winding : {false, true}) {
        EmfBuilder e = withRedBrush();
        // Mode 1 is the alternate rule and mode 2 the winding rule.
        e.record(kSetPolyFillMode, {winding ? 2 : 1});
        Bytes b;
        // After the bounds come the number of polygons (2), the points in all of them (8) and the
        // points of each (4 and 4). The total must equal the sum of the separate counts.
        b.i32(0).i32(0).i32(0).i32(0).u32(2).u32(8).u32(4).u32(4);
        for (const int v : {8, 4, 88, 4, 88, 44, 8, 44, 28, 14, 68, 14, 68, 34, 28, 34}) {
            b.i32(v);
        }
        e.record(kPolyPolygon, b);
        const RgbPicture p = draw(e.finish());
        EXPECT_EQ(pixelAt(p, 12, 24), fromRef(kRed));
        // A ray from the centre crosses two outlines going the same way. Two is even, so the
        // alternate rule leaves the point out; the winding number is 2, not zero, so the winding
        // rule fills it.
        EXPECT_EQ(pixelAt(p, 48, 24), winding ? fromRef(kRed) : kWhite) << (winding ? "winding" : "alternate");
    }
}

// GDI works in whole device pixels: a polygon's corners land on them before it is filled, so a
// sliver thinner than a pixel (LibreOffice writes hairlines of clip art as such) becomes a row
// of whole pixels or nothing, never a faint line across the picture.
TEST(EmfShapes, PolygonCornersLandOnWholePixels)
{
    const struct {
        const char* what;
        int top, bottom; // tenths of a pixel
        int inkedRow;    // -1: none
    } cases[] = {
        {"a sliver across a pixel boundary", 242, 245, 24},
        {"a sliver within one pixel", 246, 249, -1},
        {"a band of two pixels", 236, 256, -2}, // rows 24 and 25
    };
    for (const auto& c : cases) {
        EmfBuilder e(96, 48);
        e.record(kSetMapMode, {8}).record(kSetWindowExtEx, {960, 480}).record(kSetViewportExtEx, {96, 48});
        e.solidBrush(1, 0).select(1).select(EmfBuilder::kNullPen);
        Bytes b;
        b.i32(0).i32(0).i32(0).i32(0).u32(4);
        for (const int v : {0, c.top, 960, c.top, 960, c.bottom, 0, c.bottom}) {
            b.i32(v);
        }
        e.record(kPolygon, b);
        const RgbPicture p = draw(e.finish());
        for (int y = 20; y < 30; ++y) {
            const bool inked = c.inkedRow == -2 ? (y == 24 || y == 25) : y == c.inkedRow;
            EXPECT_EQ(pixelAt(p, 48, y), inked ? (Rgb{0, 0, 0}) : kWhite) << c.what << " row " << y;
        }
    }
}

TEST(EmfShapes, PieTurnsCounterclockwiseByDefault)
{
    // From the right (0°) to the top (90°) counterclockwise: the upper right quarter.
    EmfBuilder e = withRedBrush(96, 96);
    // The box comes first, then the start point (88, 48) and the end point (48, 8), which only
    // give directions from the centre (48, 48).
    e.record(kPie, {8, 8, 88, 88, 88, 48, 48, 8});
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 65, 30), fromRef(kRed));
    // This point and the next are about 25 pixels from the centre, well inside the radius of 40,
    // so they are white only because the pie does not sweep over them. A clockwise turn would
    // paint both.
    EXPECT_EQ(pixelAt(p, 30, 30), kWhite);
    EXPECT_EQ(pixelAt(p, 65, 65), kWhite);
}

TEST(EmfPens, GeometricWidthAndCosmeticHairline)
{
    for (const int width : {0, 9}) {
        EmfBuilder e(96, 48);
        // LineTo draws from the current position, so MoveToEx has to come first.
        e.pen(1, 0, width, kBlue).select(1).record(kMoveToEx, {10, 24}).record(kLineTo, {86, 24});
        const RgbPicture p = draw(e.finish());
        EXPECT_EQ(pixelAt(p, 48, 24).b, 255);
        // Blue is 255 in white paper too, so it is the low red value that shows the line is there.
        // The margin up to 100 allows for a line blended with the paper.
        EXPECT_LT(pixelAt(p, 48, 24).r, 100) << width;
        // Three pixels off the line: inside a 9-pixel pen, outside a hairline.
        EXPECT_EQ(pixelAt(p, 48, 27) == kWhite, width == 0) << width;
    }
}

// Rows of ink a horizontal line leaves in column x.
int lineThickness(const RgbPicture& p, int x)
{
    int rows = 0;
    for (int y = 0; y < p.height; ++y) {
        rows += pixelAt(p, x, y).r < 128 ? 1 : 0;
    }
    return rows;
}

TEST(EmfPens, WidthsUnderTheMappingAsGdiMapsThem)
{
    // A cosmetic pen is one pixel of the picture whatever scales it; a geometric pen's width is
    // mapped along the x axis. One horizontal line each, across a 240 × 160 picture.
    const Bytes tiny = Bytes().f32(0.1f).f32(0).f32(0).f32(0.1f).f32(0).f32(0);
    const Bytes large = Bytes().f32(10).f32(0).f32(0).f32(10).f32(0).f32(0);
    const struct {
        const char* what;
        bool coarseDevice; // a reference device of 12 dots per inch: 8 pixels a device unit
        std::vector<std::pair<std::uint32_t, Bytes>> mapping;
        int penWidth;
        int y;   // of the line, in logical units
        int end; // of the line from x = 1
        int thickness;
    } cases[] = {
        {"cosmetic, coarse device", true, {}, 0, 10, 28, 1},
        {"geometric 1, coarse device", true, {}, 1, 10, 28, 8},
        {"cosmetic, world transform x10", false, {{kSetWorldTransform, large}}, 0, 8, 23, 1},
        {"geometric 30, world transform x0.1", false, {{kSetWorldTransform, tiny}}, 30, 800, 2300, 3},
        {"geometric 4, x scale 1 and y scale 4",
         false,
         {{kSetMapMode, Bytes().u32(8)},
          {kSetWindowExtEx, Bytes().i32(240).i32(40)},
          {kSetViewportExtEx, Bytes().i32(240).i32(160)}},
         4,
         20,
         230,
         4},
    };
    for (const auto& c : cases) {
        EmfBuilder e(240, 160);
        if (c.coarseDevice) {
            e.device(120, 80, 254, 169);
        }
        for (const auto& [type, params] : c.mapping) {
            e.record(type, params);
        }
        e.pen(1, 0, c.penWidth, kBlue).select(1).record(kMoveToEx, {1, c.y}).record(kLineTo, {c.end, c.y});
        const RgbPicture p = draw(e.finish());
        EXPECT_NEAR(lineThickness(p, 120), c.thickness, c.thickness / 8 + 0.5) << c.what;
    }
}

TEST(EmfPens, ExtendedPenDashesLeaveGaps)
{
    // A geometric pen 4 pixels wide, dashed, flat caps: a dash is 12 pixels, a gap 4.
    EmfBuilder e(96, 48);
    Bytes pen;
    // The four zeros after the index say that no pattern bitmap follows. The style joins geometric
    // (0x10000), flat caps (0x200) and dashed (1). Flat caps are needed here: square or round ones
    // would add 2 pixels to each dash end and close the 4-pixel gaps.
    pen.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0x10000 | 0x200 | 1).u32(4).u32(0).u32(kBlue).u32(0).u32(0);
    e.record(kExtCreatePen, pen).select(1).record(kMoveToEx, {0, 24}).record(kLineTo, {96, 24});
    const RgbPicture p = draw(e.finish());
    int gaps = 0;
    for (int x = 0; x < 96; ++x) {
        gaps += pixelAt(p, x, 24) == kWhite ? 1 : 0;
    }
    // A dash and a gap make 16 pixels, so 96 pixels hold six gaps of 4, about 24 white pixels. The
    // range allows for blended dash ends and another starting phase, but fails for a solid line or
    // an empty one.
    EXPECT_GT(gaps, 10);
    EXPECT_LT(gaps, 40);
}

TEST(EmfClip, IntersectExcludeAndRestore)
{
    EmfBuilder e = withRedBrush();
    // The save must come before the clip changes, as RestoreDC brings back the clip of that moment
    // along with the selected objects.
    e.record(kSaveDc, {});
    e.record(kIntersectClipRect, {10, 10, 60, 40}).record(kExcludeClipRect, {20, 20, 30, 30});
    e.rectangle(0, 0, 96, 48);
    // -1 means the most recently saved state. The red brush and null pen were selected before the
    // save, so they return with it and only the brush has to be changed for the next rectangle.
    e.record(kRestoreDc, {-1});
    e.solidBrush(2, kBlue).select(2).rectangle(80, 0, 96, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 15, 15), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 25, 25), kWhite) << "excluded";
    EXPECT_EQ(pixelAt(p, 5, 5), kWhite) << "outside the intersection";
    EXPECT_EQ(pixelAt(p, 88, 24), fromRef(kBlue)) << "the clip is gone after RestoreDC";
}

TEST(EmfClip, ClipRectanglesUnderTheWorldTransform)
{
    // A blue fill of the whole picture through the clip made under a world transform, as GDI
    // makes it: the rectangle between the two mapped corners of IntersectClipRect (not the
    // bounds of the turned rectangle), and OffsetClipRgn moved without the world transform.
    const double c = std::cos(std::numbers::pi / 6);
    const double s = std::sin(std::numbers::pi / 6);
    const Bytes turned = Bytes().f32(float(c)).f32(float(s)).f32(float(-s)).f32(float(c)).f32(60).f32(10);
    const Bytes doubled = Bytes().f32(2).f32(0).f32(0).f32(2).f32(0).f32(0);
    const Bytes identity = Bytes().f32(1).f32(0).f32(0).f32(1).f32(0).f32(0);
    const struct {
        const char* what;
        Bytes world;
        bool offset;
        testing::InkBox want;
    } cases[] = {
        {"turned 30 degrees", turned, false, {67, 37, 116, 111}},
        {"doubled, then offset by (10, 5)", doubled, true, {30, 25, 109, 84}},
    };
    for (const auto& k : cases) {
        EmfBuilder e(240, 160);
        e.solidBrush(1, kBlue).select(1).select(EmfBuilder::kNullPen);
        e.record(kSetWorldTransform, k.world);
        if (k.offset) {
            e.record(kIntersectClipRect, {10, 10, 50, 40}).record(26 /* EMR_OFFSETCLIPRGN */, {10, 5});
        } else {
            e.record(kIntersectClipRect, {20, 20, 100, 60});
        }
        e.record(kSetWorldTransform, identity).rectangle(0, 0, 240, 160);
        const testing::InkBox ink = inkOf(draw(e.finish()));
        EXPECT_NEAR(ink.left, k.want.left, 1) << k.what;
        EXPECT_NEAR(ink.top, k.want.top, 1) << k.what;
        EXPECT_NEAR(ink.right, k.want.right, 1) << k.what;
        EXPECT_NEAR(ink.bottom, k.want.bottom, 1) << k.what;
    }
}

TEST(EmfClip, RegionInDeviceUnitsAndClipPath)
{
    EmfBuilder e = withRedBrush();
    Bytes region;
    // The first 48 counts the region data: a 32-byte header and one rectangle of 16 bytes. Mode 5
    // replaces the current clip. In the header follow its size, the type for rectangles, the
    // count, the size of the rectangles and their bounds; the last four values are the rectangle
    // itself.
    region.u32(48).u32(5).u32(32).u32(1).u32(1).u32(16).i32(0).i32(0).i32(48).i32(48).i32(0).i32(0).i32(48).i32(48);
    e.record(kExtSelectClipRgn, region);
    e.rectangle(0, 0, 96, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 20, 20), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 70, 20), kWhite);

    EmfBuilder f = withRedBrush();
    // Between BeginPath and EndPath the ellipse is added to the path and not painted. The path has
    // to be ended before it can become the clip; mode 5 again replaces the old one.
    f.record(kBeginPath, {}).ellipse(0, 0, 96, 48).record(kEndPath, {}).record(kSelectClipPath, {5});
    f.rectangle(0, 0, 96, 48);
    const RgbPicture q = draw(f.finish());
    EXPECT_EQ(pixelAt(q, 48, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(q, 2, 2), kWhite);
}

TEST(EmfPaths, FillPathFillsTheFigures)
{
    EmfBuilder e = withRedBrush();
    // Three corners and only two lines: the figure is left open, and FillPath closes it with the
    // edge from (48, 40) back to (10, 10).
    e.record(kBeginPath, {}).record(kMoveToEx, {10, 10}).record(kLineTo, {86, 10}).record(kLineTo, {48, 40});
    e.record(kEndPath, {}).record(kFillPath, {0, 0, 0, 0});
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 48, 20), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 12, 35), kWhite);
}

TEST(EmfMapping, WorldTransformMovesAndScales)
{
    EmfBuilder e = withRedBrush();
    Bytes xform;
    // The values are the matrix in file order, two by two, then the shift: x' = 2x + 40 and y' =
    // 2y + 4. The rectangle 0..10 therefore covers 40..60 across and 4..24 down.
    xform.f32(2).f32(0).f32(0).f32(2).f32(40).f32(4);
    e.record(kSetWorldTransform, xform).rectangle(0, 0, 10, 10);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 50, 14), fromRef(kRed)) << "(5, 5) lands at (50, 14)";
    // The point would be red if the transform were ignored.
    EXPECT_EQ(pixelAt(p, 5, 5), kWhite);
    EXPECT_EQ(pixelAt(p, 65, 14), kWhite);
}

TEST(EmfMapping, AnisotropicWindowAndViewport)
{
    // A window of 1000 × 1000 units onto the viewport of 96 × 48 device pixels.
    EmfBuilder e = withRedBrush();
    // The mode goes first because the fixed mapping modes ignore window and viewport extents; mode
    // 8 is the anisotropic one, which lets the axes scale apart.
    e.record(kSetMapMode, {8}).record(kSetWindowExtEx, {1000, 1000}).record(kSetViewportExtEx, {96, 48});
    e.rectangle(500, 500, 1000, 1000);
    const RgbPicture p = draw(e.finish());
    // Unit 500 maps to 500 × 96 / 1000 = 48 across and 500 × 48 / 1000 = 24 down, so the rectangle
    // fills the lower right quarter.
    EXPECT_EQ(pixelAt(p, 70, 36), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 40, 20), kWhite);
}

TEST(EmfMapping, MetricModeTurnsTheYAxisUp)
{
    // MM_LOMETRIC: tenths of a millimetre, y up; the origin moved to the bottom left.
    EmfBuilder e = withRedBrush();
    e.record(kSetMapMode, {2}).record(kSetViewportOrgEx, {0, 48});
    e.rectangle(0, 0, 127, 63); // 12.7 × 6.3 mm: 48 × 24 pixels in the lower left
    const RgbPicture p = draw(e.finish());
    // With y still pointing down the rectangle would start at the bottom edge and lie below the
    // picture, leaving this point white.
    EXPECT_EQ(pixelAt(p, 20, 40), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 20, 10), kWhite);
    EXPECT_EQ(pixelAt(p, 70, 40), kWhite);
}

TEST(EmfRop, NotInvertsWhatIsThere)
{
    EmfBuilder e = withRedBrush();
    e.record(kSetRop2, {6}).rectangle(0, 0, 48, 48); // R2_NOT over white makes black
    const RgbPicture p = draw(e.finish());
    // R2_NOT takes no account of the brush, so red here would mean that the raster operation was
    // ignored.
    EXPECT_EQ(pixelAt(p, 24, 24), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelAt(p, 72, 24), kWhite);
}

// Raster operations work on whole pixels, as GDI's do: a shape drawn twice with R2_XORPEN
// leaves no trace (LibreOffice clips gradients so: XOR, the shape in black, XOR again), and
// shapes that share an edge, each XORed once, cover every pixel once.
TEST(EmfRop, XorCombinesWholePixels)
{
    const auto triangle = [](std::initializer_list<int> corners) {
        Bytes b;
        b.i32(0).i32(0).i32(0).i32(0).u32(3);
        for (const int v : corners) {
            b.i32(v);
        }
        return b;
    };
    const Bytes upper = triangle({8, 8, 88, 8, 8, 40});
    const Bytes lower = triangle({88, 8, 88, 40, 8, 40});
    const struct {
        const char* what;
        std::vector<Bytes> shapes;
        bool inked; // the rectangle 8..88 × 8..40 XORed once; else nothing is left
    } cases[] = {
        {"one shape twice", {upper, upper}, false},
        {"two halves of a rectangle", {upper, lower}, true},
    };
    for (const auto& c : cases) {
        EmfBuilder e = withRedBrush();
        e.record(kSetRop2, {7}); // R2_XORPEN
        for (const Bytes& shape : c.shapes) {
            e.record(kPolygon, shape);
        }
        const RgbPicture p = draw(e.finish());
        int wrong = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const bool inside = c.inked && x >= 8 && x < 88 && y >= 8 && y < 40;
                wrong += pixelAt(p, x, y) != (inside ? Rgb{0, 255, 255} : kWhite) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

Bytes fontRecord(std::uint32_t index, int height, const std::u16string& face, int escapement = 0,
                 std::optional<int> orientation = std::nullopt, std::uint8_t pitchAndFamily = 0)
{
    Bytes f;
    f.u32(index).i32(height).i32(0).i32(escapement).i32(orientation.value_or(escapement)).i32(400);
    f.u8(0).u8(0).u8(0).u8(1).u8(0).u8(0).u8(0).u8(pitchAndFamily);
    for (std::size_t i = 0; i < 32; ++i) {
        f.u16(i < face.size() ? face[i] : 0);
    }
    return f;
}

constexpr std::uint32_t kCompatibleMode = 1;
constexpr std::uint32_t kAdvancedMode = 2;

Bytes textRecord(int x, int y, const std::u16string& text, std::uint32_t options = 0,
                 std::uint32_t graphicsMode = kCompatibleMode)
{
    Bytes t;
    t.i32(0).i32(0).i32(-1).i32(-1).u32(graphicsMode).f32(1).f32(1); // bounds, graphics mode, scales
    t.i32(x).i32(y).u32(static_cast<std::uint32_t>(text.size())).u32(76).u32(options).i32(0).i32(0).i32(0).i32(0);
    t.u32(0); // no advances
    for (const char16_t c : text) {
        t.u16(c);
    }
    return t;
}

// Text in a face that is not installed takes the face Windows falls back on for its kind, and
// so that face's widths: Arial's (here Liberation Sans) unless the font asks for a serif face
// (Times New Roman's) or a fixed pitch (Courier New's).
TEST(EmfText, FacesNotInstalledTakeWindowsFallbackForTheirKind)
{
    const struct {
        const char* what;
        std::uint8_t pitchAndFamily;
        std::u16string windowsFace;
    } cases[] = {
        {"any kind", 0, u"Arial"},
        {"swiss", 0x22, u"Arial"},
        {"roman", 0x12, u"Times New Roman"},
        {"fixed pitch", 0x31, u"Courier New"},
    };
    const auto width = [](const std::u16string& face, std::uint8_t pitchAndFamily) {
        EmfBuilder e(480, 96);
        e.record(kExtCreateFontIndirectW, fontRecord(1, -40, face, 0, std::nullopt, pitchAndFamily)).select(1);
        e.record(kExtTextOutW, textRecord(10, 20, u"Handgloves were quartz"));
        const testing::InkBox ink = inkOf(draw(e.finish()));
        return ink.right - ink.left;
    };
    for (const auto& c : cases) {
        const int fallback = width(u"No Face Of This Name", c.pitchAndFamily);
        EXPECT_GT(fallback, 100) << c.what;
        EXPECT_NEAR(fallback, width(c.windowsFace, c.pitchAndFamily), 2) << c.what;
    }
}

TEST(EmfText, TextIsDrawnAtItsReferencePointInItsHeight)
{
    // A 20-pixel em, aligned at its top left: ink starts near (10, 10) and is some 15 pixels
    // tall (capital letters).
    EmfBuilder e(192, 48);
    e.record(kExtCreateFontIndirectW, fontRecord(1, -20, u"Arial")).select(1).record(kSetBkMode, {1});
    e.record(kExtTextOutW, textRecord(10, 10, u"HELLO"));
    const RgbPicture p = draw(e.finish());
    const testing::InkBox ink = inkOf(p);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.left, 11, 3);
    // The top of the ink is below y = 10 because the reference point is the top of the character
    // cell, which has free space above the capitals.
    EXPECT_NEAR(ink.top, 13, 3);
    EXPECT_NEAR(ink.bottom - ink.top, 14, 3);
    EXPECT_GT(ink.right - ink.left, 50);
}

TEST(EmfText, CyrillicAndCentredText)
{
    EmfBuilder e(192, 48);
    e.record(kExtCreateFontIndirectW, fontRecord(1, -20, u"Times New Roman")).select(1).record(kSetBkMode, {1});
    // 6 centres the text on the reference x and 24 puts the reference y on the baseline.
    e.record(kSetTextAlign, {6 | 24}); // centred on the baseline
    e.record(kExtTextOutW, textRecord(96, 30, u"ПРИВЕТ"));
    const RgbPicture p = draw(e.finish());
    const testing::InkBox ink = inkOf(p);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR((ink.left + ink.right) / 2, 96, 3);
    // None of these capitals goes below the baseline at y = 30; the extra pixel is for smoothing.
    EXPECT_LE(ink.bottom, 31);
    EXPECT_GT(ink.right - ink.left, 40);
}

TEST(EmfText, OpaqueBackgroundBoxBehindText)
{
    EmfBuilder e(192, 48);
    e.record(kExtCreateFontIndirectW, fontRecord(1, -20, u"Arial")).select(1);
    // The brush is created but not selected: the box behind text takes the background colour, not
    // a brush. No SetBkMode record is written, since opaque is the mode a device context starts
    // in.
    e.record(39 /* brush */, {2, 0, int(kRed), 0});
    Bytes bk;
    bk.u32(kGreen);
    e.record(25 /* SetBkColor */, bk);
    e.record(kExtTextOutW, textRecord(10, 10, u"_ _"));
    const RgbPicture p = draw(e.finish());
    // Between the two underscores the opaque background shows.
    EXPECT_EQ(pixelAt(p, 22, 15), fromRef(kGreen));
}

// Text turned by 90 degrees, aligned at its left end on the baseline, drawn through each kind
// of mapping with its reference point at the middle of a 240 × 160 picture: which way it runs
// and on which side of the baseline its glyphs stand, as GDI draws it. In the compatible mode
// the glyphs stay upright and a mirroring mapping turns the baseline the other way; in the
// advanced mode the whole transform applies, mirroring included.
TEST(EmfText, TurnedTextRunsAsGdiTurnsItUnderEachMapping)
{
    enum Runs { Up, Down };
    enum Side { Left, Right };
    const Bytes flipY = Bytes().f32(1).f32(0).f32(0).f32(-1).f32(0).f32(160);
    using Records = std::vector<std::pair<std::uint32_t, Bytes>>;
    auto anisotropic = [](int windowWidth, int windowHeight) {
        return Records{{kSetMapMode, Bytes().u32(8)},
                       {kSetWindowExtEx, Bytes().i32(windowWidth).i32(windowHeight)},
                       {kSetViewportExtEx, Bytes().i32(240).i32(160)},
                       {kSetViewportOrgEx, Bytes().i32(120).i32(80)}};
    };
    const struct {
        const char* what;
        Records mapping; // records putting (0, y) at (120, 80)
        int y;
        int em = 30; // logical units: 30 pixels
        std::uint32_t mode;
        Runs runs;
        Side side;
    } cases[] = {
        {"device units", {{kSetViewportOrgEx, Bytes().i32(120).i32(80)}}, 0, 30, kCompatibleMode, Up, Left},
        {"MM_LOMETRIC, y up",
         {{kSetMapMode, Bytes().u32(2)}, {kSetViewportOrgEx, Bytes().i32(120).i32(80)}},
         0,
         80,
         kCompatibleMode,
         Down,
         Right},
        {"anisotropic, negative y extent", anisotropic(240, -160), 0, 30, kCompatibleMode, Down, Right},
        {"anisotropic, negative x extent", anisotropic(-240, 160), 0, 30, kCompatibleMode, Down, Right},
        {"advanced mode, negative x extent: mirrored", anisotropic(-240, 160), 0, 30, kAdvancedMode, Up, Right},
        {"advanced mode, world transform turning y up: mirrored",
         {{kSetWorldTransform, flipY}, {kSetViewportOrgEx, Bytes().i32(120).i32(0)}},
         80,
         30,
         kAdvancedMode,
         Down,
         Left},
    };
    for (const auto& c : cases) {
        EmfBuilder e(240, 160);
        for (const auto& [type, params] : c.mapping) {
            e.record(type, params);
        }
        e.record(kExtCreateFontIndirectW, fontRecord(1, -c.em, u"Arial", 900)).select(1).record(kSetBkMode, {1});
        e.record(kSetTextAlign, {24}); // TA_LEFT | TA_BASELINE
        e.record(kExtTextOutW, textRecord(0, c.y, u"Axis", 0, c.mode));
        const RgbPicture p = draw(e.finish());
        const testing::InkBox ink = inkOf(p);
        ASSERT_FALSE(ink.empty()) << c.what;
        if (c.runs == Up) {
            EXPECT_TRUE(ink.bottom <= 82 && ink.top < 40) << c.what << ": " << ink.top << ".." << ink.bottom;
        } else {
            EXPECT_TRUE(ink.top >= 78 && ink.bottom > 120) << c.what << ": " << ink.top << ".." << ink.bottom;
        }
        if (c.side == Left) {
            EXPECT_TRUE(ink.right <= 122 && ink.left < 105) << c.what << ": " << ink.left << ".." << ink.right;
        } else {
            EXPECT_TRUE(ink.left >= 118 && ink.right > 135) << c.what << ": " << ink.left << ".." << ink.right;
        }
    }
}

TEST(EmfText, CurrentPositionMovesAlongTheTurnedBaseline)
{
    // Two runs at 90 degrees with TA_UPDATECP: the second goes on above the first (device
    // units) or below it (MM_LOMETRIC, whose mirroring turns the text down).
    for (const bool metric : {false, true}) {
        auto ink = [metric](int runs) {
            EmfBuilder e(160, 240);
            if (metric) {
                e.record(kSetMapMode, {2}).record(kSetViewportOrgEx, {80, 10});
            } else {
                e.record(kSetViewportOrgEx, {80, 230});
            }
            e.record(kExtCreateFontIndirectW, fontRecord(1, -20, u"Arial", 900)).select(1).record(kSetBkMode, {1});
            e.record(kMoveToEx, {0, 0}).record(kSetTextAlign, {24 | 1});
            for (int i = 0; i < runs; ++i) {
                e.record(kExtTextOutW, textRecord(0, 0, u"Axis"));
            }
            return inkOf(draw(e.finish()));
        };
        const testing::InkBox one = ink(1);
        const testing::InkBox two = ink(2);
        ASSERT_FALSE(one.empty());
        const int length = one.bottom - one.top;
        EXPECT_GT(two.bottom - two.top, length * 17 / 10) << metric;
        EXPECT_NEAR(two.right - two.left, one.right - one.left, 2) << metric << " along one line";
        EXPECT_EQ(metric ? two.top : two.bottom, metric ? one.top : one.bottom) << "the first run stays";
    }
}

TEST(EmfText, AdvancedModeTurnsGlyphsByTheirOrientation)
{
    // Escapement 90 degrees: the baseline runs up. With orientation 0 the letters stand upright
    // one above the other, a column as narrow as an "l"; turned with the baseline they lie on
    // their sides, a column as wide as an "l" is tall.
    for (const int orientation : {0, 900}) {
        EmfBuilder e(96, 160);
        e.record(kExtCreateFontIndirectW, fontRecord(1, -40, u"Arial", 900, orientation)).select(1);
        e.record(kSetBkMode, {1}).record(kSetTextAlign, {24});
        e.record(kExtTextOutW, textRecord(48, 150, u"lll", 0, kAdvancedMode));
        const testing::InkBox ink = inkOf(draw(e.finish()));
        ASSERT_FALSE(ink.empty());
        if (orientation == 0) {
            EXPECT_LT(ink.right - ink.left, 10);
        } else {
            EXPECT_GT(ink.right - ink.left, 20);
        }
        EXPECT_GT(ink.bottom - ink.top, 20) << orientation;
    }
}

TEST(EmfText, SymbolFontCodesDrawTheCharactersTheyStandFor)
{
    // Each code of a symbol font (as Unicode text writes it, in the private-use area) draws as
    // the character it shows written in DejaVu Sans, and not as the letter of its code.
    const struct {
        const char16_t* face;
        char16_t code;
        char16_t character;
    } cases[] = {
        {u"Symbol", u'p', u'\u03C0'},      // π
        {u"Symbol", 0xB3, u'\u2265'},      // ≥
        {u"Wingdings", 0xFC, u'\u2714'},   // ✔
        {u"Wingdings", 0xE8, u'\u2192'},   // an arrow to the right
        {u"Wingdings 2", u'P', u'\u2713'}, // ✓
        {u"Wingdings 3", u'u', u'\u25BA'}, // ►
        {u"Webdings", u'4', u'\u25BA'},
    };
    auto drawn = [](const std::u16string& face, char16_t c) {
        EmfBuilder e(96, 96);
        e.record(kExtCreateFontIndirectW, fontRecord(1, -60, face)).select(1).record(kSetBkMode, {1});
        e.record(kExtTextOutW, textRecord(20, 10, std::u16string(1, c)));
        return draw(e.finish());
    };
    for (const auto& c : cases) {
        const RgbPicture symbol = drawn(c.face, static_cast<char16_t>(0xF000 + c.code));
        ASSERT_FALSE(inkOf(symbol).empty());
        const double asCharacter = testing::blurredDifference(symbol, drawn(u"DejaVu Sans", c.character));
        const double asLetter = testing::blurredDifference(symbol, drawn(u"DejaVu Sans", c.code));
        EXPECT_LT(asCharacter, 0.5) << std::hex << int(c.code);
        EXPECT_GT(asLetter, 2 * asCharacter + 1) << std::hex << int(c.code);
    }
}

// EMR_STRETCHDIBITS of a whole 2 × 2 DIB onto 40 × 40 pixels at (10, 4).
Bytes stretchTo40x40At10x4(const std::vector<std::uint8_t>& dib, std::uint32_t rop)
{
    Bytes r;
    r.i32(0).i32(0).i32(0).i32(0).i32(10).i32(4).i32(0).i32(0).i32(2).i32(2);
    r.u32(80)
        .u32(testing::kDibInfoSize)
        .u32(80 + testing::kDibInfoSize)
        .u32(static_cast<std::uint32_t>(dib.size() - testing::kDibInfoSize));
    r.u32(0).u32(rop).i32(40).i32(40).raw(dib);
    return r;
}

TEST(EmfPictures, StretchDiBitsScalesTheBitmap)
{
    // A 2 × 2 DIB (red, blue / green, white) stretched to 40 × 40 at (10, 4).
    const std::vector<std::uint8_t> dib = testing::dib24(2, 2, {0xFF0000, 0x0000FF, 0x008000, 0xFFFFFF});
    EmfBuilder e(96, 48);
    e.record(kStretchDiBits, stretchTo40x40At10x4(dib, 0xCC0020));
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 15, 9), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(p, 45, 9), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixelAt(p, 15, 39), (Rgb{0, 128, 0}));
    EXPECT_EQ(pixelAt(p, 70, 20), kWhite);
}

TEST(EmfPictures, StretchedPicturesRepeatPixelsUnlessTheModeIsHalftone)
{
    // The 2 × 2 DIB stretched to 40 × 40 at (10, 4): its red and blue halves meet at x = 30.
    // GDI repeats whole pixels in the default stretch mode, under raster operations too, and
    // blends them only in HALFTONE.
    const std::vector<std::uint8_t> dib = testing::dib24(2, 2, {0xFF0000, 0x0000FF, 0x008000, 0xFFFFFF});
    const struct {
        const char* what;
        std::uint32_t stretchMode; // 0: none set
        std::uint32_t rop;
        bool blended;
    } cases[] = {
        {"default mode", 0, 0xCC0020, false},
        {"COLORONCOLOR", 3, 0xCC0020, false},
        {"SRCAND over white", 0, 0x8800C6, false},
        {"HALFTONE", 4, 0xCC0020, true},
    };
    for (const auto& c : cases) {
        EmfBuilder e(96, 48);
        if (c.stretchMode != 0) {
            e.record(21 /* EMR_SETSTRETCHBLTMODE */, {int(c.stretchMode)});
        }
        e.record(kStretchDiBits, stretchTo40x40At10x4(dib, c.rop));
        const RgbPicture p = draw(e.finish());
        const bool sharp = pixelAt(p, 28, 10) == Rgb{255, 0, 0} && pixelAt(p, 31, 10) == Rgb{0, 0, 255} &&
                           pixelAt(p, 20, 23) == Rgb{255, 0, 0} && pixelAt(p, 20, 25) == Rgb{0, 128, 0};
        EXPECT_EQ(!sharp, c.blended) << c.what;
        EXPECT_EQ(pixelAt(p, 12, 6), (Rgb{255, 0, 0})) << c.what;
    }
}

TEST(EmfPalette, PaletteIndexColoursTakeTheSelectedPalettesEntries)
{
    // EMR_CREATEPALETTE (slot 1: yellow, cyan), EMR_SELECTPALETTE, then brushes of
    // PALETTEINDEX(1) and of PALETTEINDEX(7), past the palette's end: GDI takes its first entry.
    EmfBuilder e = withRedBrush();
    Bytes palette;
    palette.u32(1).u16(0x300).u16(2).u32(rgb(255, 255, 0)).u32(rgb(0, 255, 255));
    e.record(49, palette).record(48, {1}).record(52 /* EMR_REALIZEPALETTE */, {});
    e.solidBrush(2, 0x01000001).select(2).rectangle(0, 0, 48, 48);
    e.solidBrush(3, 0x01000007).select(3).rectangle(48, 0, 96, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 24, 24), (Rgb{0, 255, 255}));
    EXPECT_EQ(pixelAt(p, 72, 24), (Rgb{255, 255, 0}));
}

TEST(EmfPictures, PatternRasterOperations)
{
    // BitBlt without a source: PATCOPY paints the brush, DSTINVERT inverts, BLACKNESS blackens.
    const struct {
        std::uint32_t rop;
        Rgb want;
    } cases[] = {
        {0xF00021, fromRef(kBlue)}, {0x550009, Rgb{0, 0, 0}}, {0x000042, Rgb{0, 0, 0}}, {0x5A0049, Rgb{255, 255, 0}}};
    // The last case is PATINVERT, brush XOR picture: blue (0, 0, 255) over white (255, 255, 255)
    // gives yellow (255, 255, 0).
    for (const auto& c : cases) {
        EmfBuilder e(96, 48);
        e.solidBrush(1, kBlue).select(1);
        Bytes r;
        r.i32(0).i32(0).i32(0).i32(0).i32(10).i32(10).i32(30).i32(30).u32(c.rop).i32(0).i32(0);
        // The identity transform of the source comes first, then its colour, usage, offsets and
        // sizes. With the sizes and offsets zero there is no source bitmap.
        r.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        e.record(kBitBlt, r);
        const RgbPicture p = draw(e.finish());
        EXPECT_EQ(pixelAt(p, 20, 20), c.want) << std::hex << c.rop;
        EXPECT_EQ(pixelAt(p, 60, 20), kWhite) << std::hex << c.rop;
    }
}

TEST(EmfPictures, GradientRectangle)
{
    EmfBuilder e(96, 48);
    Bytes g;
    g.i32(0).i32(0).i32(0).i32(0).u32(2).u32(1).u32(0); // two vertices, one rectangle, horizontal
    // Vertex colours have 16 bits a channel, so 0xFF00 is full intensity. The last pair of numbers
    // in the record names the vertices of the rectangle's two corners.
    g.i32(0).i32(0).u16(0).u16(0).u16(0).u16(0xFF00);
    g.i32(96).i32(48).u16(0xFF00).u16(0xFF00).u16(0xFF00).u16(0xFF00);
    g.u32(0).u32(1);
    e.record(kGradientFill, g);
    const RgbPicture p = draw(e.finish());
    // Red rises in a straight line over 96 pixels: about 13 at x = 5, 128 at x = 48 and 239 at x =
    // 90.
    EXPECT_LT(pixelAt(p, 5, 24).r, 30);
    EXPECT_NEAR(pixelAt(p, 48, 24).r, 128, 12);
    EXPECT_GT(pixelAt(p, 90, 24).r, 225);
}

TEST(EmfPlus, DualFileDrawsItsEmfRecords)
{
    // An EMF+ header marked dual, and an EMF+ record that would fill everything: skipped.
    EmfBuilder e = withRedBrush();
    Bytes plus;
    plus.u32(4 + 28 + 12 + 16).u32(0x2B464D45);
    plus.u16(0x4001).u16(1).u32(28).u32(16).u32(0xDBC01002).u32(1).u32(96).u32(96);
    plus.u16(0x400A).u16(0x8000).u32(12 + 16 + 4).u32(20).u32(0xFF0000FF).u32(1).f32(0).f32(0).f32(96).f32(48);
    e.record(kComment, plus);
    e.rectangle(0, 0, 48, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 24, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 72, 24), kWhite);
}

// EMF+ records of one comment.
TEST(EmfPlus, PlusOnlyFileDrawsItsPlusRecords)
{
    // Header without the dual flag; a solid brush object; rectangles filled by object and by
    // colour; a world transform and an ellipse drawn with a pen object; then an EMF rectangle
    // that no GetDC hands over: not drawn.
    PlusRecords plus;
    Bytes header;
    header.u32(0xDBC01002).u32(0).u32(96).u32(96);
    plus.record(0x4001, 0, header);
    Bytes brush;
    brush.u32(0xDBC01002).u32(0).u32(0xFF008000);
    // The high byte of an object's flags is its type and the low byte its slot: 0x0100 is a brush
    // in slot 0, and 0x0201 below a pen in slot 1.
    plus.record(0x4008, 0x0100, brush);
    Bytes pen;
    // The pen's width is 4, and its colour comes from a whole brush object, version included,
    // placed at the end of its data.
    pen.u32(0xDBC01002).u32(0).u32(0).u32(0).f32(4).u32(0xDBC01002).u32(0).u32(0xFF0000FF);
    plus.record(0x4008, 0x0201, pen);
    Bytes fill;
    fill.u32(0).u32(1).f32(4).f32(4).f32(30).f32(20);
    // Without flag 0x8000 the first word of the data is a brush slot; with it, as in the next
    // fill, that word is the colour itself.
    plus.record(0x400A, 0, fill);
    Bytes fillColour;
    fillColour.u32(0xFFFF0000).u32(1).f32(4).f32(28).f32(30).f32(16);
    plus.record(0x400A, 0x8000, fillColour);
    Bytes move;
    move.f32(50).f32(0);
    // The shift applies only to what follows, so the two rectangles stay in place and the ellipse
    // box moves from x = 4..40 to 54..90.
    plus.record(0x402D, 0, move);
    Bytes ellipse;
    ellipse.f32(4).f32(8).f32(36).f32(32);
    plus.record(0x400F, 0x0001, ellipse);
    EmfBuilder e(96, 48);
    e.record(kComment, plus.comment());
    e.solidBrush(1, kRed).select(1).rectangle(0, 0, 96, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 18, 14), (Rgb{0, 128, 0}));
    EXPECT_EQ(pixelAt(p, 18, 36), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(p, 72, 24), kWhite) << "inside the outlined ellipse";
    // The edge is at x = 54 and the pen reaches 2 pixels each way, so x = 55 is within the stroke.
    EXPECT_EQ(pixelAt(p, 55, 24), (Rgb{0, 0, 255})) << "the ellipse's left edge, moved right by 50";
    EXPECT_EQ(pixelAt(p, 46, 24), kWhite) << "the EMF rectangle is not drawn";
}

TEST(EmfPlus, PlusOnlyFileWhosePlusRecordsDrawNothingDrawsItsEmfRecords)
{
    // Marked as drawn by EMF+ records alone, yet they hold only the header: GDI, which skips
    // them, draws the EMF rectangle, and so must we rather than a blank page.
    PlusRecords plus;
    Bytes header;
    header.u32(0xDBC01002).u32(0).u32(96).u32(96);
    plus.record(0x4001, 0, header);
    EmfBuilder e(96, 48);
    e.record(kComment, plus.comment()).solidBrush(1, kRed).select(1).select(EmfBuilder::kNullPen);
    e.rectangle(0, 0, 48, 48);
    const RgbPicture p = draw(e.finish());
    EXPECT_EQ(pixelAt(p, 24, 24), fromRef(kRed));
    EXPECT_EQ(pixelAt(p, 72, 24), kWhite);
}

// --- Real files ----------------------------------------------------------------------------

// Metafiles that LibreOffice and Inkscape wrote (tests/data/emf/make_real_fixtures.py), each
// beside the exporting tool's own drawing of it at the same size: ours must match it within a
// mean difference of 6 levels a channel after a 3 × 3 blur. A wrong colour over a tenth of the
// picture, or a shape or text misplaced by its own size, costs more than that; the small
// differences of antialiasing and font hinting cost 1 to 3.
class EmfRealFile : public ::testing::TestWithParam<const char*> {};

TEST_P(EmfRealFile, LooksLikeTheExportingToolsOwnDrawing)
{
    const std::string base = std::string(VISTORRA_TEST_DATA) + "/emf/" + GetParam();
    Bitmap ours;
    ASSERT_EQ(decodeEmf(testing::readBytes(base + ".emf"), {}, ours), DecodeStatus::Ok);
    Bitmap reference;
    // The reference is laid over white because a metafile's untouched ground is white as well;
    // transparent areas would otherwise count as differences.
    ASSERT_EQ(decodePngOverWhite(testing::readBytes(base + ".png"), {}, reference), DecodeStatus::Ok);
    const double difference = testing::blurredDifference(pictureOf(ours), pictureOf(reference));
    // A negative result stands for different sizes and would pass the upper limit below, so it
    // needs its own check.
    EXPECT_GE(difference, 0) << "the sizes differ";
    EXPECT_LE(difference, 6.0);
    RecordProperty("blurred_difference", std::to_string(difference));
}

INSTANTIATE_TEST_SUITE_P(Exports, EmfRealFile, ::testing::Values("office_chart", "office_drawing", "inkscape_drawing"));

// --- Broken and hostile files ------------------------------------------------------------------

std::vector<std::uint8_t> withRecordSize(std::uint32_t size)
{
    // The header takes 88 bytes, so the first record has its type at 88 and its size at 92, low
    // byte first. Only the declared size changes; the file keeps its length.
    std::vector<std::uint8_t> file = EmfBuilder(96, 48).rectangle(0, 0, 10, 10).finish();
    file[88 + 4] = static_cast<std::uint8_t>(size);
    file[88 + 5] = static_cast<std::uint8_t>(size >> 8);
    file[88 + 6] = static_cast<std::uint8_t>(size >> 16);
    file[88 + 7] = static_cast<std::uint8_t>(size >> 24);
    return file;
}

TEST(EmfBadInput, BrokenHeadersAndRecordsFail)
{
    std::vector<std::uint8_t> good = EmfBuilder(96, 48).finish();
    std::vector<std::uint8_t> notEmf = good;
    // The signature stands at byte 40, after type, size, bounds and frame (4 + 4 + 16 + 16).
    notEmf[40] = 'X';
    std::vector<std::uint8_t> wrongType = good;
    wrongType[0] = 2;
    // Truncated is wanted where the data ends before what it declares, Corrupt where a field
    // cannot be right at any length. A record size counts its own 8-byte header, so 4 and 0 are
    // both impossible.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        DecodeStatus want;
    } cases[] = {
        {"empty", {}, DecodeStatus::Truncated},
        {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 60), DecodeStatus::Truncated},
        {"no signature", notEmf, DecodeStatus::Corrupt},
        {"not a header record", wrongType, DecodeStatus::Corrupt},
        {"record past the end", withRecordSize(0x10000), DecodeStatus::Truncated},
        {"record size below its own header", withRecordSize(4), DecodeStatus::Corrupt},
        {"record size zero (would loop)", withRecordSize(0), DecodeStatus::Corrupt},
        {"no frame and no bounds", EmfBuilder(0, 0, 0, 0, -1, -1).finish(), DecodeStatus::Corrupt},
        {"absurd frame and bounds", EmfBuilder(0, 0, 2000000000, 100, 2000000000, 5).finish(), DecodeStatus::Corrupt},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(decodeEmf(c.file, {}, bitmap), c.want) << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

// Hostile contents draw a bounded picture quickly, or nothing, but never hang or crash.
TEST(EmfBadInput, HostileRecordsAreBounded)
{
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files;
    {
        EmfBuilder e = withRedBrush();
        // The depth of the saved states comes from the file, so they must not cost unbounded
        // memory or time; the rectangle is drawn at the deepest level.
        for (int i = 0; i < 50000; ++i) {
            e.record(kSaveDc, {});
        }
        e.rectangle(0, 0, 10, 10);
        for (int i = 0; i < 50000; ++i) {
            e.record(kRestoreDc, {-1});
        }
        files.emplace_back("saves without end", e.finish());
    }
    {
        EmfBuilder e = withRedBrush();
        // Both a select and a delete of an index that was never created, then a brush created at a
        // very high index: a table grown to fit the index would be enormous.
        e.select(0x7FFFFFFF).record(kDeleteObject, {0x7FFFFFFF}).solidBrush(0xFFFFFF, kBlue).select(0xFFFFFF);
        e.rectangle(0, 0, 10, 10);
        files.emplace_back("object indexes past the table", e.finish());
    }
    {
        EmfBuilder e = withRedBrush();
        Bytes singular;
        singular.f32(0).f32(0).f32(0).f32(0).f32(0).f32(0);
        Bytes huge;
        huge.f32(1e30f).f32(0).f32(0).f32(1e30f).f32(1e30f).f32(0);
        Bytes nan;
        // 0x7FC00000 is the bit pattern of a float NaN, written as an integer to keep the bits
        // exact. Comparisons with NaN are false, so range checks written the wrong way round let
        // it through.
        nan.u32(0x7FC00000).u32(0).u32(0).u32(0x7FC00000).u32(0).u32(0);
        // The all-zero matrix puts every point at the origin and has no inverse. Each
        // SetWorldTransform replaces the one before, so the three matrices do not combine.
        e.record(kSetWorldTransform, singular).rectangle(0, 0, 96, 48);
        e.record(kSetWorldTransform, huge).rectangle(0, 0, 96, 48).ellipse(-5, -5, 5, 5);
        e.record(kSetWorldTransform, nan).rectangle(0, 0, 96, 48);
        // One unit becomes 2,147,483,647 pixels, and the rectangle's corners are as large again:
        // about 4.6e18, far beyond 32-bit integers.
        e.record(kSetMapMode, {8}).record(kSetWindowExtEx, {1, 1}).record(kSetViewportExtEx, {0x7FFFFFFF, 0x7FFFFFFF});
        e.rectangle(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
        files.emplace_back("degenerate and huge transforms", e.finish());
    }
    {
        EmfBuilder e = withRedBrush();
        Bytes poly;
        const std::uint32_t count = 1'500'000;
        poly.i32(0).i32(0).i32(0).i32(0).u32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The multipliers make the points jump about, (0, 0), (37, 5), (74, 10), (15, 15) and
            // so on, so the edges cross all over the picture. Each record has 6 MB of points.
            poly.i16(static_cast<int>(i * 37 % 96)).i16(static_cast<int>(i * 53 % 48));
        }
        for (int i = 0; i < 6; ++i) {
            e.record(kPolygon16, poly);
        }
        files.emplace_back("polygons of millions of points", e.finish());
    }
    {
        EmfBuilder e = withRedBrush(4800, 4800);
        // 4800 × 4800 is 23 million pixels, below the size cap, so 2000 fills ask for some 46
        // billion pixel writes from a small file.
        for (int i = 0; i < 2000; ++i) {
            e.rectangle(0, 0, 4800, 4800);
        }
        files.emplace_back("painting a large picture over and over", e.finish());
    }
    for (const auto& [what, file] : files) {
        // The steady clock is not moved by changes to the system time, which could spoil the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        Bitmap bitmap;
        const DecodeStatus status = decodeEmf(file, {}, bitmap);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(status, DecodeStatus::Ok) << what;
        // Generous for a busy machine and a sanitizer build; a hang would take minutes.
        EXPECT_LT(seconds, 60) << what;
    }
}

using testing::DecodeLimitsOf;
// The prefix differs from that of the other decoders' rows, as instantiations of one suite in the
// same test program need distinct prefixes.
INSTANTIATE_TEST_SUITE_P(Emf, DecodeLimitsOf, ::testing::Values(testing::LimitCase{"emf/inkscape_drawing.emf"}));

} // namespace
} // namespace vistorra
