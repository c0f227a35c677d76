// The TIFF decoder reading a stream: every byte it reads is loaded first and never read again
// once given back, whatever order the file keeps its strips or tiles in. The fixtures of
// tests/data/tiff are compared with the library decoders' tests (library_decoders_test.cpp);
// here each is decoded twice, whole and streamed, and the two must agree. The larger files
// are written here with libtiff, among them the large preview of an EPS file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "picture_compare.h"
#include "streamed_input_double.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::StreamedInputDouble;
using testing::TempDir;

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "tiff";

// Decodes the file whole and streamed: the same status and the same bitmap. The bytes the
// stream got back.
std::size_t expectStreamedDecodesAlike(const std::vector<std::uint8_t>& file)
{
    Bitmap whole;
    const DecodeStatus expected = decodeTiff(file, {}, whole);
    StreamedInputDouble stream(file);
    Bitmap streamed;
    EXPECT_EQ(decodeTiff(stream.input(), {}, streamed), expected);
    EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), whole.fileBytes()));
    EXPECT_FALSE(stream.outside);
    return stream.givenBack;
}

std::vector<std::string> fixtures()
{
    std::vector<std::string> names;
    for (const char* folder : {"", "samples", "crashers"}) {
        for (const auto& entry : fs::directory_iterator(kData / folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".tif" || extension == ".fax")) {
                names.push_back(fs::relative(entry.path(), kData).string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TiffStreamedFixture : public ::testing::TestWithParam<std::string> {};

// Every layout the fixtures have (orientations, LZW grey, 16-bit CMYK, ThunderScan, extra
// samples, fax, planes, tiles), and the damaged files, which fail as they do whole.
TEST_P(TiffStreamedFixture, DecodesAsTheWholeFile)
{
    expectStreamedDecodesAlike(readBytes((kData / GetParam()).string()));
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffStreamedFixture, ::testing::ValuesIn(fixtures()), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// ---- Files written here -------------------------------------------------------------------

// The order a file stores its strips or tiles in: as numbered, the last first, or each pair
// swapped (1, 0, 3, 2, ...).
enum class Order { Forward, Backwards, Swapped };

struct Layout {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t samples; // 1 (grey) or 3 (RGB), 8 bits each
    std::uint16_t compression;
    std::uint32_t rowsPerStrip; // strips of this many rows, or
    std::uint32_t tileSide;     // square tiles of this side when not 0
    bool planes;                // separate planes
    Order order;
    bool givesBack; // most of the file is given back before the decode ends
};

std::ostream& operator<<(std::ostream& out, const Layout& l)
{
    return out << l.what;
}

// A picture of some detail, so that it does not compress to nothing.
std::uint8_t sampleAt(std::uint32_t x, std::uint32_t y, std::uint32_t s)
{
    return static_cast<std::uint8_t>((x * 7 + y * 13 + s * 85) ^ ((x * y) >> 3));
}

std::vector<std::uint8_t> writeTiff(const Layout& l)
{
    TempDir dir;
    const std::string path = (dir.path() / "written.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    const std::uint32_t across = l.tileSide ? l.tileSide : l.width;
    const std::uint32_t down = l.tileSide ? l.tileSide : l.rowsPerStrip;
    if (l.tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tileSide);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    }
    const std::uint32_t inPixel = l.planes ? 1 : l.samples;
    const std::uint32_t chunks = l.tileSide ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t perPlane = l.planes ? chunks / l.samples : chunks;
    const std::uint32_t chunksAcross = (l.width + across - 1) / across;
    std::vector<std::uint8_t> chunk(std::size_t{across} * down * inPixel);
    for (std::uint32_t n = 0; n < chunks; ++n) {
        const std::uint32_t index = l.order == Order::Backwards                     ? chunks - 1 - n
                                    : l.order == Order::Swapped && (n ^ 1) < chunks ? n ^ 1
                                                                                    : n;
        const std::uint32_t plane = index / perPlane;
        const std::uint32_t x0 = index % perPlane % chunksAcross * across;
        const std::uint32_t y0 = index % perPlane / chunksAcross * down;
        const std::uint32_t rows = l.tileSide ? down : std::min(down, l.height - y0);
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (std::uint32_t x = 0; x < across; ++x) {
                for (std::uint32_t s = 0; s < inPixel; ++s) {
                    chunk[(std::size_t{y} * across + x) * inPixel + s] = sampleAt(x0 + x, y0 + y, plane + s);
                }
            }
        }
        const tmsize_t size = static_cast<tmsize_t>(std::size_t{across} * rows * inPixel);
        const tmsize_t written = l.tileSide ? TIFFWriteEncodedTile(tif, index, chunk.data(), size)
                                            : TIFFWriteEncodedStrip(tif, index, chunk.data(), size);
        EXPECT_EQ(written < 0, false) << "chunk " << index;
    }
    TIFFClose(tif);
    return readBytes(path);
}

class TiffStreamedLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(TiffStreamedLayout, ReadsEachByteBetweenItsLoadAndItsRelease)
{
    const Layout& l = GetParam();
    const std::vector<std::uint8_t> file = writeTiff(l);
    ASSERT_FALSE(file.empty());
    Bitmap whole;
    ASSERT_EQ(decodeTiff(file, {}, whole), DecodeStatus::Ok);
    // The picture is what was written.
    const std::uint32_t x = l.width / 2 + 3;
    const std::uint32_t y = l.height - 5;
    const std::uint8_t* pixel = whole.row(static_cast<std::int32_t>(y)) + (l.samples == 3 ? 3 * x : x);
    EXPECT_EQ(pixel[0], sampleAt(x, y, l.samples == 3 ? 2 : 0));

    const std::size_t released = expectStreamedDecodesAlike(file);
    if (l.givesBack) {
        EXPECT_GT(released, file.size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffStreamedLayout,
    ::testing::Values(
        Layout{"rgb_strips_uncompressed", 900, 700, 3, COMPRESSION_NONE, 16, 0, false, Order::Forward, true},
        Layout{"rgb_one_strip_uncompressed", 900, 700, 3, COMPRESSION_NONE, 700, 0, false, Order::Forward, true},
        Layout{"rgb_strips_lzw", 900, 700, 3, COMPRESSION_LZW, 16, 0, false, Order::Forward, true},
        Layout{"rgb_strips_deflate", 900, 700, 3, COMPRESSION_ADOBE_DEFLATE, 7, 0, false, Order::Forward, true},
        Layout{"rgb_strips_packbits", 900, 700, 3, COMPRESSION_PACKBITS, 16, 0, false, Order::Forward, true},
        Layout{"rgb_one_strip_lzw_row_by_row", 1500, 2000, 3, COMPRESSION_LZW, 2000, 0, false, Order::Forward, true},
        Layout{"grey_strips", 900, 700, 1, COMPRESSION_LZW, 10, 0, false, Order::Forward, true},
        Layout{"rgb_tiles", 900, 700, 3, COMPRESSION_ADOBE_DEFLATE, 0, 64, false, Order::Forward, true},
        Layout{"rgb_strips_backwards", 900, 700, 3, COMPRESSION_NONE, 16, 0, false, Order::Backwards, false},
        Layout{"rgb_strips_lzw_backwards", 900, 700, 3, COMPRESSION_LZW, 16, 0, false, Order::Backwards, false},
        Layout{"rgb_tiles_backwards", 900, 700, 3, COMPRESSION_NONE, 0, 64, false, Order::Backwards, false},
        Layout{"rgb_strips_swapped", 900, 700, 3, COMPRESSION_NONE, 16, 0, false, Order::Swapped, false},
        Layout{"rgb_tiles_swapped", 900, 700, 3, COMPRESSION_LZW, 0, 64, false, Order::Swapped, false},
        Layout{"rgb_planes", 900, 700, 3, COMPRESSION_LZW, 16, 0, true, Order::Forward, false},
        Layout{"rgb_planes_backwards", 900, 700, 3, COMPRESSION_NONE, 16, 0, true, Order::Backwards, false}),
    [](const auto& info) { return std::string(info.param.what); });

// Strips that share their bytes, as some writers store blank ones: every strip of this file
// points to the first one's bytes. Nothing may be given back before the last strip is read.
TEST(TiffStreamedInput, StripsSharingTheirBytesAreReadAlike)
{
    std::vector<std::uint8_t> file =
        writeTiff({"strips", 900, 700, 3, COMPRESSION_NONE, 16, 0, false, Order::Forward, true});
    // libtiff stores the strips from byte 8 on, in order, and their offsets as 32-bit numbers.
    const std::uint32_t strips = (700 + 15) / 16;
    const std::uint32_t stripBytes = 900 * 3 * 16;
    std::vector<std::uint8_t> offsets;
    for (std::uint32_t i = 0; i < strips; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            offsets.push_back(static_cast<std::uint8_t>((8 + i * stripBytes) >> shift));
        }
    }
    const auto at = std::search(file.begin(), file.end(), offsets.begin(), offsets.end());
    ASSERT_NE(at, file.end());
    for (std::uint32_t i = 1; i < strips; ++i) {
        std::copy_n(offsets.begin(), 4, at + 4 * i);
    }
    Bitmap whole;
    ASSERT_EQ(decodeTiff(file, {}, whole), DecodeStatus::Ok);
    EXPECT_TRUE(std::equal(whole.row(0), whole.row(0) + 2700, whole.row(16)));
    expectStreamedDecodesAlike(file);
}

// A file that shrank after it was opened: what it no longer holds cannot be loaded, and the
// picture fails cleanly.
TEST(TiffStreamedInput, ARefusedLoadFailsThePicture)
{
    const std::vector<std::uint8_t> file =
        writeTiff({"strips", 900, 700, 3, COMPRESSION_LZW, 16, 0, false, Order::Forward, true});
    for (const std::size_t refuseFrom : {file.size() / 2, file.size() - 1}) {
        StreamedInputDouble stream(file);
        stream.refuseFrom = refuseFrom;
        Bitmap decoded;
        EXPECT_NE(decodeTiff(stream.input(), {}, decoded), DecodeStatus::Ok) << refuseFrom;
        EXPECT_TRUE(decoded.empty());
    }
}

// An EPS file shows its TIFF preview, however large, whole or streamed: a DOS EPS header
// (magic, then offset and length of the PostScript, the metafile and the TIFF), the
// PostScript, then an uncompressed 700x600 preview of 1.26 MB, or the preview before the
// PostScript.
TEST(EpsTiffPreview, ALargePreviewIsShown)
{
    const std::vector<std::uint8_t> tiff =
        writeTiff({"preview", 700, 600, 3, COMPRESSION_NONE, 496, 0, false, Order::Forward, true});
    ASSERT_GT(tiff.size(), 1'200'000u);
    Bitmap expected;
    ASSERT_EQ(decodeTiff(tiff, {}, expected), DecodeStatus::Ok);
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 700 600\nshowpage\n%%EOF\n";
    for (const bool previewFirst : {false, true}) {
        const std::uint32_t psAt = previewFirst ? 30 + static_cast<std::uint32_t>(tiff.size()) : 30;
        const std::uint32_t tiffAt = previewFirst ? 30 : 30 + static_cast<std::uint32_t>(postscript.size());
        std::vector<std::uint8_t> eps = {0xC5, 0xD0, 0xD3, 0xC6};
        for (const std::uint32_t field : {psAt, static_cast<std::uint32_t>(postscript.size()), 0u, 0u, tiffAt,
                                          static_cast<std::uint32_t>(tiff.size())}) {
            for (int shift = 0; shift < 32; shift += 8) {
                eps.push_back(static_cast<std::uint8_t>(field >> shift));
            }
        }
        eps.insert(eps.end(), {0xFF, 0xFF}); // no checksum
        eps.resize(30 + postscript.size() + tiff.size());
        std::copy(postscript.begin(), postscript.end(), eps.begin() + psAt);
        std::copy(tiff.begin(), tiff.end(), eps.begin() + tiffAt);
        Bitmap shown;
        ASSERT_EQ(decodeEps(eps, {}, shown), DecodeStatus::Ok) << previewFirst;
        EXPECT_TRUE(std::ranges::equal(shown.fileBytes(), expected.fileBytes()));
        // Streamed, the preview streams as a TIFF file does.
        StreamedInputDouble stream(eps);
        Bitmap streamed;
        ASSERT_EQ(decodeEps(stream.input(), {}, streamed), DecodeStatus::Ok) << previewFirst;
        EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), expected.fileBytes()));
        EXPECT_GT(stream.givenBack, tiff.size() / 2);
    }
}

} // namespace
} // namespace vistorra
