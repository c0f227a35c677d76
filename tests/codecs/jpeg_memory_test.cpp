// How the JPEG decoder keeps a large picture small in memory: it streams through its input
// (loading each part just before reading it, dropping it once read), and a progressive
// picture's coefficients live inside the bitmap's own rows until its pixels replace them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "adapters/system_files.h"
#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "support/jpeg_encode.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using testing::encodeJpeg;
using testing::JpegOptions;
using testing::JpegSampling;
using testing::JpegScans;
using testing::TempDir;

const std::vector<std::uint8_t>& largeJpeg()
{
    static const std::vector<std::uint8_t> jpeg = encodeJpeg(1600, 1100, {.quality = 100, .noise = true});
    return jpeg;
}

// The decoder must never read a byte it has reported as consumed: whoever owns the bytes may
// drop them at once.
TEST(JpegStreamedInput, ConsumedBytesAreNeverReadAgain)
{
    const std::vector<std::uint8_t>& jpeg = largeJpeg();
    ASSERT_GT(jpeg.size(), 2u << 20) << "the picture must span several input windows";
    Bitmap expected;
    ASSERT_EQ(decodeJpeg(jpeg, {}, expected), DecodeStatus::Ok);

    // Every report comes in order, right after the last, and the reported bytes are spoilt
    // as a reader of a dropped byte would see them.
    struct Reports final : StreamedInput {
        std::vector<std::uint8_t> bytes;
        std::size_t consumedSoFar = 0;
        bool inOrder = true;
        bool load(const std::uint8_t*, std::size_t) override { return true; }
        void consumed(const std::uint8_t* begin, std::size_t length) override
        {
            inOrder = inOrder && begin == bytes.data() + consumedSoFar;
            consumedSoFar += length;
            std::memset(const_cast<std::uint8_t*>(begin), 0xA5, length);
        }
    } reports;
    reports.bytes = jpeg;
    Bitmap decoded;
    ASSERT_EQ(decodeJpeg({reports.bytes, &reports, nullptr}, {}, decoded), DecodeStatus::Ok);
    EXPECT_TRUE(reports.inOrder);
    EXPECT_GT(reports.consumedSoFar, jpeg.size() / 2);
    EXPECT_TRUE(std::ranges::equal(decoded.fileBytes(), expected.fileBytes()));
}

// Nor may it read a byte before asking for it to be loaded: the owner fills the bytes in only
// then, and refuses what the file no longer holds.
struct Loads final : StreamedInput {
    Loads(const std::vector<std::uint8_t>& from) : original(&from), bytes(from.size(), 0xA5) {}
    const std::vector<std::uint8_t>* original = nullptr;
    std::vector<std::uint8_t> bytes;
    std::size_t loaded = 0;
    std::size_t refuseFrom = SIZE_MAX;
    bool inOrder = true;

    bool load(const std::uint8_t* begin, std::size_t length) override
    {
        const auto offset = static_cast<std::size_t>(begin - bytes.data());
        inOrder = inOrder && offset == loaded;
        if (offset + length > refuseFrom) {
            return false;
        }
        std::memcpy(bytes.data() + offset, original->data() + offset, length);
        loaded = offset + length;
        return true;
    }
    void consumed(const std::uint8_t*, std::size_t) override {}
    DecodeInput input() { return {bytes, this, nullptr}; }
};

TEST(JpegStreamedInput, BytesAreReadOnlyOnceLoaded)
{
    for (const JpegScans scans : {JpegScans::Baseline, JpegScans::Progressive}) {
        const std::vector<std::uint8_t> jpeg = encodeJpeg(1700, 1200, {.quality = 100, .noise = true, .scans = scans});
        ASSERT_GT(jpeg.size(), 2u << 20);
        Bitmap expected;
        ASSERT_EQ(decodeJpeg(jpeg, {}, expected), DecodeStatus::Ok);

        Loads loads(jpeg);
        Bitmap decoded;
        ASSERT_EQ(decodeJpeg(loads.input(), {}, decoded), DecodeStatus::Ok);
        EXPECT_TRUE(loads.inOrder);
        EXPECT_TRUE(std::ranges::equal(decoded.fileBytes(), expected.fileBytes()));
    }
}

TEST(JpegStreamedInput, ARefusedLoadIsATruncatedFile)
{
    const std::vector<std::uint8_t>& jpeg = largeJpeg();
    Loads loads(jpeg);
    loads.refuseFrom = jpeg.size() / 2; // the file shrank after it was opened
    Bitmap decoded;
    EXPECT_EQ(decodeJpeg(loads.input(), {}, decoded), DecodeStatus::Truncated);
    EXPECT_TRUE(decoded.empty());
}

TEST(JpegStreamedInput, PreparationOfALargeFileGivesTheSameBitmap)
{
    TempDir dir;
    SystemFiles files;
    for (const JpegScans scans : {JpegScans::Baseline, JpegScans::Progressive}) {
        const std::vector<std::uint8_t> jpeg = encodeJpeg(1700, 1200, {.quality = 100, .noise = true, .scans = scans});
        dir.write("noisy.jpg", {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
        Bitmap expected;
        ASSERT_EQ(decodeJpeg(jpeg, {}, expected), DecodeStatus::Ok);
        PrepareWallpaperBitmap(files, dir.withSlash() + "noisy.jpg", dir.withSlash());
        EXPECT_EQ(dir.read(kPreparedFileName),
                  std::string(reinterpret_cast<const char*>(expected.fileBytes().data()), expected.fileBytes().size()));
    }
}

// What libjpeg itself makes of a picture, with its own memory for the coefficients: top-down
// rows of blue, green, red.
std::vector<std::uint8_t> referenceDecode(const std::vector<std::uint8_t>& jpeg, int& width, int& height)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

struct CoefficientCase {
    const char* what;
    int width;
    int height;
    JpegSampling sampling;
    JpegScans scans;
};

class CoefficientsInBitmap : public ::testing::TestWithParam<CoefficientCase> {};

// Every pixel as libjpeg makes it with its own memory, zero row padding, and headers as a
// fresh bitmap of the same size has them: the coefficients left no trace.
TEST_P(CoefficientsInBitmap, GiveLibjpegsOwnPixels)
{
    const CoefficientCase& c = GetParam();
    const std::vector<std::uint8_t> jpeg =
        encodeJpeg(c.width, c.height, {.quality = 92, .noise = true, .sampling = c.sampling, .scans = c.scans});
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> expected = referenceDecode(jpeg, width, height);

    Bitmap decoded;
    ASSERT_EQ(decodeJpeg(jpeg, {}, decoded), DecodeStatus::Ok);
    ASSERT_EQ(decoded.width(), width);
    ASSERT_EQ(decoded.height(), height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    int wrongRows = 0;
    int dirtyPadding = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = decoded.row(y);
        wrongRows += std::memcmp(row, expected.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes) != 0;
        dirtyPadding += std::any_of(row + rowBytes, row + decoded.stride(), [](std::uint8_t b) { return b != 0; });
    }
    EXPECT_EQ(wrongRows, 0);
    EXPECT_EQ(dirtyPadding, 0);

    Bitmap fresh;
    ASSERT_EQ(fresh.allocate(decoded.layout(), {}), DecodeStatus::Ok);
    const std::size_t headers = fresh.fileBytes().size() - decoded.stride() * static_cast<std::size_t>(height);
    EXPECT_TRUE(std::equal(fresh.fileBytes().begin(), fresh.fileBytes().begin() + static_cast<std::ptrdiff_t>(headers),
                           decoded.fileBytes().begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, CoefficientsInBitmap,
    ::testing::Values(
        CoefficientCase{"progressive 4:2:0, rows padded, height not a whole band", 1001, 501, JpegSampling::Yuv420,
                        JpegScans::Progressive},
        CoefficientCase{"progressive 4:2:0, whole bands", 1024, 768, JpegSampling::Yuv420, JpegScans::Progressive},
        CoefficientCase{"progressive 4:4:4, coefficients twice the bitmap", 601, 403, JpegSampling::Yuv444,
                        JpegScans::Progressive},
        CoefficientCase{"progressive 4:2:2", 777, 333, JpegSampling::Yuv422, JpegScans::Progressive},
        CoefficientCase{"progressive grey", 500, 300, JpegSampling::Grey, JpegScans::Progressive},
        CoefficientCase{"tiny progressive: every band in the separate buffer", 17, 9, JpegSampling::Yuv420,
                        JpegScans::Progressive},
        CoefficientCase{"one scan per component", 640, 480, JpegSampling::Yuv420, JpegScans::OneScanPerComponent},
        CoefficientCase{"baseline", 640, 480, JpegSampling::Yuv420, JpegScans::Baseline}),
    [](const ::testing::TestParamInfo<CoefficientCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

} // namespace
} // namespace vistorra
