// Metafiles drawn by Windows' own player, which the Windows build lends its metafile decoders:
// the decoders still work out the natural size and check the file; GDI draws the records in a
// child process (vistorra-metafile.exe, copied beside this test), and the picture must land
// where our own players put it on Linux.
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "codecs/metafile_builder.h"
#include "decoder_services/win32/gdi_metafile_player.h"

namespace vistorra {
namespace {

using testing::EmfBuilder;
using testing::pictureOf;
using testing::pixelAt;
using testing::rgb;
using testing::Rgb;
using testing::RgbPicture;
using testing::WmfBuilder;

const std::string kData = VISTORRA_TEST_DATA;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

DecodeStatus drawnByWindows(DecodeFunction decode, const std::vector<std::uint8_t>& file, Bitmap& out,
                            const DecodeLimits& limits = {})
{
    static const GdiMetafilePlayer player;
    return decode(DecodeInput(file, nullptr, &player), limits, out);
}

// A file of either kind, and what it is.
struct FileCase {
    const char* what;
    DecodeFunction* decode;
    std::vector<std::uint8_t> file;
};

// Each file draws a 96 × 48 picture whose right half is red.
void expectRightHalfRed(std::span<const FileCase> cases)
{
    for (const auto& c : cases) {
        Bitmap bitmap;
        ASSERT_EQ(drawnByWindows(c.decode, c.file, bitmap), DecodeStatus::Ok) << c.what;
        const RgbPicture p = pictureOf(bitmap);
        ASSERT_EQ(p.width, 96) << c.what;
        ASSERT_EQ(p.height, 48) << c.what;
        EXPECT_EQ(pixelAt(p, 2, 2), kWhite) << c.what;
        EXPECT_EQ(pixelAt(p, 45, 24), kWhite) << c.what;
        EXPECT_EQ(pixelAt(p, 51, 24), kRed) << c.what;
        EXPECT_EQ(pixelAt(p, 93, 45), kRed) << c.what;
    }
}

// The right half of a 96 × 48 picture filled red, in each kind of file and frame.
TEST(GdiMetafilePlayer, DrawsThePictureWhereItsFrameSays)
{
    const FileCase cases[] = {
        {"an enhanced metafile", decodeEmf,
         EmfBuilder(96, 48)
             .select(EmfBuilder::kNullPen)
             .solidBrush(1, rgb(255, 0, 0))
             .select(1)
             .rectangle(48, 0, 97, 49)
             .finish()},
        // The frame starts at (96, 48) on the device: the picture is what lies there.
        {"an enhanced metafile framed away from the origin", decodeEmf,
         EmfBuilder(2540, 1270, 5080, 2540, 192, 96)
             .select(EmfBuilder::kNullPen)
             .solidBrush(1, rgb(255, 0, 0))
             .select(1)
             .rectangle(144, 48, 193, 97)
             .finish()},
        // A frame that says nothing: the header's bounds of what is drawn give the picture.
        {"an enhanced metafile without a frame", decodeEmf,
         EmfBuilder(0, 0, 0, 0, 95, 47)
             .select(EmfBuilder::kNullPen)
             .solidBrush(1, rgb(255, 0, 0))
             .select(1)
             .rectangle(48, 0, 97, 49)
             .finish()},
        {"a placeable Windows metafile", decodeWmf,
         WmfBuilder::placeable(0, 0, 1440, 720, 1440)
             .window(0, 0, 1440, 720)
             .pen(5, 0, 0)
             .select(0)
             .solidBrush(rgb(255, 0, 0))
             .select(1)
             .rectangle(720, 0, 1441, 721)
             .finish()},
        {"a plain Windows metafile", decodeWmf,
         WmfBuilder::plain()
             .window(0, 0, 96, 48)
             .pen(5, 0, 0)
             .select(0)
             .solidBrush(rgb(255, 0, 0))
             .select(1)
             .rectangle(48, 0, 97, 49)
             .finish()},
    };
    expectRightHalfRed(cases);
}

// Pens made by ExtCreatePen are recorded as EMR_EXTCREATEPEN (Inkscape writes all its strokes
// so): each draws its line, in its colour and width, also after the null pen stood in for it.
TEST(GdiMetafilePlayer, DrawsWithExtendedPens)
{
    constexpr std::uint32_t kGeometric = 0x10000;
    constexpr std::uint32_t kFlatCaps = 0x200;
    constexpr std::uint32_t kMiterJoins = 0x2000;
    constexpr std::uint32_t kUserStyle = 7;
    const struct {
        const char* what;
        std::uint32_t style;
        std::uint32_t width;
        std::uint32_t hatch; // ignored by a solid brush; Inkscape writes 6
        std::vector<std::uint32_t> dashes;
        int halfWidth; // rows above and below the line's own that the pen covers
        bool gaps;
    } cases[] = {
        {"a cosmetic pen", 0, 1, 0, {}, 0, false},
        {"a geometric pen", kGeometric | kFlatCaps | kMiterJoins, 9, 0, {}, 3, false},
        {"a geometric pen as Inkscape writes it", kGeometric | kFlatCaps | kMiterJoins, 9, 6, {}, 3, false},
        {"a dashed geometric pen", kGeometric | kFlatCaps | kUserStyle, 9, 6, {18, 18}, 3, true},
    };
    for (const auto& c : cases) {
        testing::Bytes pen;
        pen.u32(1).u32(0).u32(0).u32(0).u32(0); // slot 1, no pattern bitmap
        pen.u32(c.style).u32(c.width).u32(0).u32(rgb(255, 0, 0)).u32(c.hatch);
        pen.u32(static_cast<std::uint32_t>(c.dashes.size()));
        for (const std::uint32_t d : c.dashes) {
            pen.u32(d);
        }
        if (c.dashes.empty()) {
            pen.u32(0); // the record's one style entry, unused
        }
        EmfBuilder e(96, 48);
        e.handles(2);
        for (const int y : {12, 36}) {
            e.record(95, pen).select(1).record(27, {0, y}).record(54, {96, y});
            e.select(EmfBuilder::kNullPen).record(40, {1}); // deselected, then deleted
        }
        Bitmap bitmap;
        ASSERT_EQ(drawnByWindows(decodeEmf, e.finish(), bitmap), DecodeStatus::Ok) << c.what;
        const RgbPicture p = pictureOf(bitmap);
        for (const int y : {12, 36}) {
            int red = 0;
            for (int x = 0; x < 96; ++x) {
                red += pixelAt(p, x, y) == kRed ? 1 : 0;
            }
            if (c.gaps) {
                EXPECT_GT(red, 24) << c.what << " at " << y;
                EXPECT_LT(red, 72) << c.what << " at " << y;
            } else {
                EXPECT_GE(red, 94) << c.what << " at " << y;
            }
            EXPECT_EQ(pixelAt(p, 8, y - c.halfWidth), kRed) << c.what << " at " << y;
            EXPECT_EQ(pixelAt(p, 8, y + c.halfWidth), kRed) << c.what << " at " << y;
            EXPECT_EQ(pixelAt(p, 8, y - c.halfWidth - 3), kWhite) << c.what << " at " << y;
            EXPECT_EQ(pixelAt(p, 8, y + c.halfWidth + 3), kWhite) << c.what << " at " << y;
        }
    }
}

// An object deleted while a saved state still has it selected comes back with that state, as on
// Windows, where the deletion waits until no state holds it (LibreOffice deletes its brushes so,
// and draws the white of clip art with one brought back).
TEST(GdiMetafilePlayer, ObjectsDeletedWhileSavedComeBackWithTheirState)
{
    constexpr std::uint32_t kBlue = rgb(0, 0, 255);
    const FileCase cases[] = {
        {"an enhanced metafile", decodeEmf,
         EmfBuilder(96, 48)
             .solidBrush(1, rgb(255, 0, 0))
             .select(1)
             .select(EmfBuilder::kNullPen)
             .record(33, {}) // EMR_SAVEDC
             .solidBrush(2, kBlue)
             .select(2)
             .record(40, {1})  // EMR_DELETEOBJECT of the brush the saved state holds
             .record(34, {-1}) // EMR_RESTOREDC
             .rectangle(48, 0, 97, 49)
             .finish()},
        {"a Windows metafile", decodeWmf,
         WmfBuilder::placeable(0, 0, 96, 48, 96)
             .window(0, 0, 96, 48)
             .solidBrush(rgb(255, 0, 0)) // slot 0
             .select(0)
             .pen(5, 0, 0) // slot 1
             .select(1)
             .record(0x001E, {}) // META_SAVEDC
             .solidBrush(kBlue)  // slot 2
             .select(2)
             .record(0x01F0, {0})  // META_DELETEOBJECT
             .record(0x0127, {-1}) // META_RESTOREDC
             .rectangle(48, 0, 97, 49)
             .finish()},
    };
    expectRightHalfRed(cases);
}

// Files that LibreOffice and Inkscape wrote, against the exporting tool's own drawing at the
// same size (the references of the Linux decoder tests): a mean difference of at most 4 levels
// a channel after a 3 × 3 blur. Windows draws without antialiasing and with its own fonts, which
// costs 1 to 3; a picture misplaced or drawn at the wrong size costs far more.
// GDI skips EMF+ records, so a file that they alone draw goes to GDI+ (and a dual file stays
// GDI's, drawn from its EMF records as on Linux).
TEST(GdiMetafilePlayer, FilesOnlyTheirEmfPlusRecordsDrawAreDrawnByGdiPlus)
{
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual" : "EMF+ only");
        testing::PlusRecords header;
        testing::Bytes version;
        version.u32(0xDBC01002).u32(1).u32(96).u32(96);
        header.record(0x4001, dual ? 1 : 0, version);
        testing::PlusRecords fill;
        testing::Bytes rectangle;
        rectangle.u32(0xFFFF0000).u32(1).i16(0).i16(0).i16(48).i16(48); // red, 16-bit coordinates
        fill.record(0x400A, 0xC000, rectangle);
        EmfBuilder e(96, 48);
        e.record(70, header.comment()).record(70, fill.comment());
        if (dual) {
            e.select(EmfBuilder::kNullPen).solidBrush(1, rgb(0, 0, 255)).select(1).rectangle(48, 0, 97, 49);
        }
        Bitmap out;
        ASSERT_EQ(drawnByWindows(decodeEmf, e.finish(), out), DecodeStatus::Ok) << dual;
        const RgbPicture p = pictureOf(out);
        if (dual) {
            EXPECT_EQ(pixelAt(p, 72, 24), (Rgb{0, 0, 255})) << "its EMF records";
            EXPECT_EQ(pixelAt(p, 20, 24), kWhite);
        } else {
            EXPECT_EQ(pixelAt(p, 20, 24), kRed) << "its EMF+ records";
            EXPECT_EQ(pixelAt(p, 72, 24), kWhite);
        }
    }
}

TEST(GdiMetafilePlayer, RealFilesLookLikeTheExportingToolsOwnDrawing)
{
    const struct {
        const char* file;
        DecodeFunction* decode;
        double tolerance;
    } cases[] = {
        {"emf/office_chart", decodeEmf, 4},     {"emf/office_drawing", decodeEmf, 4},
        {"emf/inkscape_drawing", decodeEmf, 4}, {"wmf/office_clipart", decodeWmf, 4},
        {"wmf/inkscape_drawing", decodeWmf, 4},
    };
    for (const auto& c : cases) {
        const std::string base = kData + "/" + c.file;
        const std::string extension = std::string(c.file).substr(0, 3);
        Bitmap drawn;
        ASSERT_EQ(drawnByWindows(c.decode, testing::readBytes(base + "." + extension), drawn), DecodeStatus::Ok)
            << c.file;
        Bitmap reference;
        ASSERT_EQ(decodePngOverWhite(testing::readBytes(base + ".png"), {}, reference), DecodeStatus::Ok) << c.file;
        const double difference = testing::blurredDifference(pictureOf(drawn), pictureOf(reference));
        EXPECT_GE(difference, 0) << c.file << ": the sizes differ";
        EXPECT_LE(difference, c.tolerance) << c.file;
        std::printf("%s: blurred difference %.2f\n", c.file, difference);
    }
}

// What the decoders check before the system sees a file answers as on Linux; what GDI refuses
// is a broken picture, never a crash; the limits hold for the system's drawing too.
TEST(GdiMetafilePlayer, BrokenFilesAndLimits)
{
    const std::vector<std::uint8_t> emf = EmfBuilder(96, 48).rectangle(0, 0, 10, 10).finish();
    std::vector<std::uint8_t> recordPastEnd = emf;
    recordPastEnd[88 + 4] = 0xF0; // the rectangle record's size
    recordPastEnd[88 + 5] = 0xFF;
    std::vector<std::uint8_t> wmfWithoutHeader = WmfBuilder::plain().window(0, 0, 96, 48).finish();
    wmfWithoutHeader[2] = 3; // a header of 3 words, which GDI does not take
    const struct {
        const char* what;
        DecodeFunction* decode;
        std::vector<std::uint8_t> file;
        DecodeLimits limits;
        DecodeStatus want;
    } cases[] = {
        {"beyond the limits", decodeEmf, emf, {.maxWidth = 95}, DecodeStatus::TooLarge},
        {"a record past the end", decodeEmf, recordPastEnd, {}, DecodeStatus::Truncated},
        {"an EMF cut in its header",
         decodeEmf,
         std::vector<std::uint8_t>(emf.begin(), emf.begin() + 60),
         {},
         DecodeStatus::Truncated},
        {"a WMF whose header GDI refuses", decodeWmf, wmfWithoutHeader, {}, DecodeStatus::Corrupt},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(drawnByWindows(c.decode, c.file, bitmap, c.limits), c.want) << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

// Broken files that pass the decoders' own checks reach the system's player, which may crash
// on them (Wine's does on some of these): damaged copies of real files (a few bytes changed at
// random, the same every run) must each be drawn or refused, and this process goes on. Each
// drawing starts a child, which is slow under Wine: a few dozen copies here (a run of 1,500 once
// saw Wine's player crash on 63, each refused cleanly).
TEST(GdiMetafilePlayer, DamagedRealFilesAreDrawnOrRefused)
{
    const struct {
        const char* file;
        DecodeFunction* decode;
    } cases[] = {
        {"emf/office_chart.emf", decodeEmf},     {"emf/office_drawing.emf", decodeEmf},
        {"emf/inkscape_drawing.emf", decodeEmf}, {"wmf/office_clipart.wmf", decodeWmf},
        {"wmf/inkscape_drawing.wmf", decodeWmf},
    };
    std::mt19937 random(20261216);
    int drawn = 0;
    int refused = 0;
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> original = testing::readBytes(kData + "/" + c.file);
        ASSERT_FALSE(original.empty()) << c.file;
        for (int copy = 0; copy < 24; ++copy) {
            std::vector<std::uint8_t> damaged = original;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i) {
                damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
            }
            Bitmap bitmap;
            if (drawnByWindows(c.decode, damaged, bitmap) == DecodeStatus::Ok) {
                EXPECT_FALSE(bitmap.empty()) << c.file << " copy " << copy;
                ++drawn;
            } else {
                EXPECT_TRUE(bitmap.empty()) << c.file << " copy " << copy;
                ++refused;
            }
        }
    }
    std::printf("damaged copies: %d drawn, %d refused\n", drawn, refused);
}

// Without its child program the player refuses every metafile, and the program goes on.
TEST(GdiMetafilePlayer, WithoutItsChildProgramMetafilesAreUnsupported)
{
    const GdiMetafilePlayer player({.child = L"C:\\no such folder\\vistorra-metafile.exe"});
    const std::vector<std::uint8_t> emf = EmfBuilder(96, 48).rectangle(0, 0, 10, 10).finish();
    Bitmap bitmap;
    EXPECT_EQ(decodeEmf(DecodeInput(emf, nullptr, &player), {}, bitmap), DecodeStatus::Unsupported);
    EXPECT_TRUE(bitmap.empty());
}

// An EPS file whose only preview is a Windows metafile is drawn from the preview.
TEST(GdiMetafilePlayer, DrawsTheMetafilePreviewOfAnEpsFile)
{
    Bitmap bitmap;
    ASSERT_EQ(drawnByWindows(decodeEps, testing::readBytes(kData + "/eps/wmf_preview.eps"), bitmap), DecodeStatus::Ok);
    EXPECT_FALSE(testing::inkOf(pictureOf(bitmap)).empty());
}

} // namespace
} // namespace vistorra
