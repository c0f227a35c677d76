// EPS files without a preview, drawn by the real Ghostscript inside the real bubblewrap
// sandbox: the picture at 96 dots per inch, and hostile PostScript (reading the host's files,
// looping for ever, printing without end) failing or drawing within bounds.
#include "decoder_services/linux/postscript_sandbox.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/bitmap.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

struct BoxCase {
    const char* what;
    std::string document;
    bool found;
    EpsBoundingBox box;
};

TEST(EpsBoundingBox, ReadFromTheCommentsTheFinerOneFirst)
{
    const std::string body = "newpath 0 0 moveto\n";
    const BoxCase cases[] = {
        {"plain",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n" + body,
         true,
         {10, 20, 110, 70}},
        {"CR line ends", "%!PS-Adobe-3.0 EPSF-3.0\r%%BoundingBox: 0 0 5 6\r" + body, true, {0, 0, 5, 6}},
        {"the finer box wins",
         "%!PS\n%%BoundingBox: 0 0 11 12\n%%HiResBoundingBox: 0.5 0.25 10.5 11.75\n" + body,
         true,
         {0.5, 0.25, 10.5, 11.75}},
        {"at the end",
         "%!PS\n%%BoundingBox: (atend)\n" + body + "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%EOF\n",
         true,
         {1, 2, 3, 4}},
        {"an embedded document's box is not the file's",
         "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 148 561 242 668\n%%EndComments\n" + body +
             "%%BeginDocument: logo.eps\n%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 37 37 129 142\n"
             "%%HiResBoundingBox: 37.9 37.8 128.1 141.5\n%%EndDocument\n",
         true,
         {148, 561, 242, 668}},
        {"the header ends at the first line that is not a comment",
         "%!PS\n%%BoundingBox: 0 0 7 8\n" + body + "%%BoundingBox: 0 0 1 1\n",
         true,
         {0, 0, 7, 8}},
        {"the first box of the header counts",
         "%!PS\n%%BoundingBox: 0 0 7 8\n%%BoundingBox: 0 0 1 1\n" + body,
         true,
         {0, 0, 7, 8}},
        {"only in the middle of a line", "%!PS\n% see %%BoundingBox: 0 0 5 5\n" + body, false, {}},
        {"none", "%!PS\n" + body, false, {}},
        {"empty", "%!PS\n%%BoundingBox: 10 10 10 20\n", false, {}},
        {"upside down", "%!PS\n%%BoundingBox: 0 20 10 10\n", false, {}},
        {"absurd", "%!PS\n%%BoundingBox: 0 0 1e30 10\n", false, {}},
        {"not numbers", "%!PS\n%%BoundingBox: a b c d\n", false, {}},
    };
    for (const BoxCase& c : cases) {
        const auto box = readEpsBoundingBox(bytesOf(c.document));
        ASSERT_EQ(box.has_value(), c.found) << c.what;
        if (box) {
            EXPECT_DOUBLE_EQ(box->left, c.box.left) << c.what;
            EXPECT_DOUBLE_EQ(box->bottom, c.box.bottom) << c.what;
            EXPECT_DOUBLE_EQ(box->right, c.box.right) << c.what;
            EXPECT_DOUBLE_EQ(box->top, c.box.top) << c.what;
        }
    }
}

TEST(EpsRaster, NinetySixDotsPerInchCappedInProportion)
{
    const EpsRaster inch = epsRasterFor({0, 0, 72, 36}, 8000);
    EXPECT_EQ(inch.width, 96);
    EXPECT_EQ(inch.height, 48);
    EXPECT_DOUBLE_EQ(inch.dotsPerInch, 96);

    // 100 inches by 50: 9600 × 4800 at 96 dots per inch, so 8000 × 4000.
    const EpsRaster huge = epsRasterFor({0, 0, 7200, 3600}, 8000);
    EXPECT_EQ(huge.width, 8000);
    EXPECT_EQ(huge.height, 4000);
    EXPECT_DOUBLE_EQ(huge.dotsPerInch, 80);
}

// A document 100 × 50 points: red on the left half, blue on the right.
const std::string kHalves = "%!PS-Adobe-3.0 EPSF-3.0\n"
                            "%%BoundingBox: 10 20 110 70\n"
                            "%%EndComments\n"
                            "1 0 0 setrgbcolor 10 20 50 50 rectfill\n"
                            "0 0 1 setrgbcolor 60 20 50 50 rectfill\n"
                            "showpage\n";

struct Pixel {
    int blue, green, red;
};

Pixel pixelAt(const Bitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

SandboxedPostScript::Options quick()
{
    SandboxedPostScript::Options options;
    options.timeLimit = 20s; // generous for a busy machine; the loop test lowers it
    return options;
}

TEST(SandboxedPostScript, DrawsTheBoundingBoxAtNinetySixDotsPerInch)
{
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(kHalves), {}, bitmap), DecodeStatus::Ok);
    // 100 × 50 points: 133⅓ × 66⅔ pixels, rounded either way by the interpreter.
    EXPECT_NEAR(bitmap.width(), 134, 1);
    EXPECT_NEAR(bitmap.height(), 67, 1);
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 24);
    const Pixel left = pixelAt(bitmap, 20, 30);
    const Pixel right = pixelAt(bitmap, bitmap.width() - 20, 30);
    EXPECT_TRUE(left.red == 255 && left.green == 0 && left.blue == 0);
    EXPECT_TRUE(right.red == 0 && right.green == 0 && right.blue == 255);
}

TEST(SandboxedPostScript, TheHostsFilesCannotBeRead)
{
    // The file exists on the host; the document draws green if reading it fails, red if it
    // succeeds.
    const testing::TempDir dir;
    const std::string secret = dir.write("secret.txt", "secret").string();
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "{ (" +
                                 secret +
                                 ") (r) file 6 string readstring pop pop } stopped\n"
                                 "{ 0 1 0 } { 1 0 0 } ifelse setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    const DecodeStatus status = SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap);
    ASSERT_EQ(status, DecodeStatus::Ok);
    const Pixel p = pixelAt(bitmap, 5, 5);
    EXPECT_TRUE(p.green == 255 && p.red == 0) << "the document read a file of the host";
}

TEST(SandboxedPostScript, NothingOfTheHostCanBeWritten)
{
    const testing::TempDir dir;
    const std::string target = (dir.path() / "written.txt").string();
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "{ (" +
                                 target +
                                 ") (w) file (x) writestring } stopped pop\n"
                                 "0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap);
    EXPECT_FALSE(std::ifstream(target).good());
}

TEST(SandboxedPostScript, ALoopWithoutEndIsStoppedAtTheTimeBound)
{
    SandboxedPostScript::Options options;
    options.timeLimit = 1500ms;
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n{ } loop\n";
    Bitmap bitmap;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SandboxedPostScript(options).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Corrupt);
    EXPECT_TRUE(bitmap.empty());
    // Only that it ends: the bound is the option above, the margin is for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(SandboxedPostScript, WhatItPrintsDoesNotSpoilThePicture)
{
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "1 1 20000 { pop (P6 1 1 255 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) print } for\n"
                                 "0 0 1 setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    const Pixel p = pixelAt(bitmap, 5, 5);
    EXPECT_TRUE(p.blue == 255 && p.red == 0);
}

TEST(SandboxedPostScript, OnlyTheFirstPageIsTaken)
{
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "1 0 0 setrgbcolor 0 0 20 20 rectfill showpage\n"
                                 "0 1 0 setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(pixelAt(bitmap, 5, 5).red, 255);
}

// A document that does not say it is encapsulated, and leaves out its showpage as encapsulated
// ones may: cropped to its box and shown all the same.
TEST(SandboxedPostScript, ADocumentWithoutTheEncapsulatedFirstLineOrAShowpageIsShown)
{
    const std::string document = "%!PS-Adobe-2.0\n%%BoundingBox: 10 20 40 50\n"
                                 "1 1 1 setrgbcolor 0 0 100 100 rectfill 1 0 0 setrgbcolor 10 20 15 30 rectfill\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_EQ(bitmap.height(), 40);
    const Pixel left = pixelAt(bitmap, 5, 20);
    const Pixel right = pixelAt(bitmap, 35, 20);
    EXPECT_TRUE(left.red == 255 && left.green == 0 && left.blue == 0);
    EXPECT_TRUE(right.red == 255 && right.green == 255 && right.blue == 255);
}

TEST(SandboxedPostScript, FailuresAndTheirReasons)
{
    SandboxedPostScript::Options noInterpreter = quick();
    noInterpreter.ghostscript = "vistorra-no-such-interpreter";
    SandboxedPostScript::Options noSandbox = quick();
    noSandbox.bubblewrap = "false"; // exits before any sandbox stands
    DecodeLimits small;
    small.maxWidth = 100;
    const struct {
        const char* what;
        SandboxedPostScript::Options options;
        std::string document;
        DecodeLimits limits;
        DecodeStatus want;
    } cases[] = {
        {"no interpreter", noInterpreter, kHalves, {}, DecodeStatus::Unsupported},
        {"no sandbox", noSandbox, kHalves, {}, DecodeStatus::Unsupported},
        {"no bounding box", quick(), "%!PS\n0 0 10 10 rectfill showpage\n", {}, DecodeStatus::Corrupt},
        {"an error before any page",
         quick(),
         "%!PS\n%%BoundingBox: 0 0 10 10\nnosuchoperator\n",
         {},
         DecodeStatus::Corrupt},
        {"over the limits", quick(), kHalves, small, DecodeStatus::TooLarge},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(SandboxedPostScript(c.options).renderPostScript(bytesOf(c.document), c.limits, bitmap), c.want)
            << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

} // namespace
} // namespace vistorra
