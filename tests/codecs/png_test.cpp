// The PNG decoder reading a streamed file: every fixture of tests/data/png (checked against
// their references in library_decoders_test.cpp) and large pictures written here with libpng.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "decoded_fixture.h"
#include "streamed_expectations.h"

namespace vistorra {
namespace {

using testing::readBytes;

const std::string kData = std::string(VISTORRA_TEST_DATA) + "/png";

// The same status and the same bitmap through a streamed input as from the whole file, for
// every fixture and every broken file, in both of the decoder's layouts.
TEST(PngStreamedInput, EveryFixtureAndCrasherDecodesAsFromTheWholeFile)
{
    std::vector<std::string> files = testing::fixtureFilesIn(kData, ".png");
    for (const std::string& crasher : testing::fixtureFilesIn(kData + "/crashers", ".png")) {
        files.push_back("crashers/" + crasher);
    }
    ASSERT_GT(files.size(), 20u);
    for (DecodeFunction* decode : {decodePng, decodePngOverWhite}) {
        for (const std::string& name : files) {
            SCOPED_TRACE(name);
            testing::expectStreamsLikeWhole(decode, readBytes(kData + "/" + name), false);
        }
    }
}

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// A noisy picture of the given colour type, 8 bits a sample, that hardly deflates: a file of
// several windows of input.
std::vector<std::uint8_t> noisyPng(std::uint32_t width, std::uint32_t height, int colorType, bool interlaced)
{
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : (colorType == PNG_COLOR_TYPE_RGB ? 3 : 1);
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * static_cast<std::size_t>(channels));
    std::uint32_t seed = 17;
    for (std::uint8_t& b : pixels) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the picture";
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * width * static_cast<std::size_t>(channels);
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct LargePngCase {
    const char* what;
    int colorType;
    bool interlaced;
    std::uint32_t width; // and height: the file is some 6 MB
    std::uint32_t height;
};

// Each picture spans several windows, and less than half of it is in memory at once; the
// bitmap is the one the whole file gives; a file that cannot be read on is Truncated.
TEST(PngStreamedInput, ReadsEachByteBetweenItsLoadAndItsRelease)
{
    const LargePngCase cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, false, 1600, 1300},
        {"RGB with alpha, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, true, 1400, 1100},
        {"grey", PNG_COLOR_TYPE_GRAY, false, 2600, 2400},
    };
    for (const LargePngCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> file = noisyPng(c.width, c.height, c.colorType, c.interlaced);
        ASSERT_GT(file.size(), 5 * ForwardWindow::kWindow) << "the picture must span several windows of input";
        Bitmap expected;
        ASSERT_EQ(decodePng(file, {}, expected), DecodeStatus::Ok);
        testing::expectStreamsLikeWhole(decodePng, file, true);
        testing::expectTruncatedWhenCut(decodePng, file, 20);
        testing::expectTruncatedWhenCut(decodePng, file, file.size() / 2);
    }
}

} // namespace
} // namespace vistorra
