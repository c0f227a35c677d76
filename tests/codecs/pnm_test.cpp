// The netpbm decoder: every fixture in tests/data/pnm against the picture in expected/ (made by
// ImageMagick and checked against the drawing the file was made from; see make_fixtures.py),
// and the rules that no fixture shows alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "decoded_fixture.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::FixtureCase;
using testing::readBytes;

const fs::path kData = fs::path(VISTORRA_TEST_DATA) / "pnm";

class PnmFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PnmFixture, MatchesTheExpectedPicture)
{
    testing::expectDecodesLikeExpected(decodePnm, kData, GetParam());
}

// Alpha composed over white may round one step apart from ImageMagick.
INSTANTIATE_TEST_SUITE_P(
    Pnm, PnmFixture,
    ::testing::Values(FixtureCase{"p1.pbm", 1, 2, 0}, FixtureCase{"p1_no_spaces.pbm", 1, 2, 0},
                      FixtureCase{"p4.pbm", 1, 2, 0}, FixtureCase{"p2.pgm", 8, 256, 0},
                      FixtureCase{"p2_maxval1000.pgm", 8, 256, 0}, FixtureCase{"p5.pgm", 8, 256, 0},
                      FixtureCase{"p5_maxval7.pgm", 8, 256, 0}, FixtureCase{"p5_maxval65535.pgm", 8, 256, 0},
                      FixtureCase{"p3.ppm", 24, 0, 0}, FixtureCase{"p3_maxval15.ppm", 24, 0, 0},
                      FixtureCase{"p6.ppm", 24, 0, 0}, FixtureCase{"p6_maxval1023.ppm", 24, 0, 0},
                      FixtureCase{"p6_maxval65535.ppm", 24, 0, 0}, FixtureCase{"comments.ppm", 24, 0, 0},
                      FixtureCase{"two_images.ppm", 24, 0, 0}, FixtureCase{"p7_blackandwhite.pbm", 1, 2, 0},
                      FixtureCase{"p7_blackandwhite_alpha.pbm", 1, 2, 0}, FixtureCase{"p7_grayscale.pgm", 8, 256, 0},
                      FixtureCase{"p7_grayscale_alpha.pgm", 8, 256, 1}, FixtureCase{"p7_rgb.ppm", 24, 0, 0},
                      FixtureCase{"p7_rgb_alpha.ppm", 24, 0, 1}, FixtureCase{"p7_rgb_alpha_maxval65535.ppm", 24, 0, 1},
                      FixtureCase{"p7_no_tuple_type.ppm", 24, 0, 0}));

// A raw file cut short anywhere, header or raster, is Truncated: never a picture made of what
// happened to be in memory. (A plain file cut inside its last number still reads as a shorter
// number.)
TEST(PnmDecoder, EveryShorterPrefixOfARawFileIsTruncated)
{
    for (const char* file : {"p4.pbm", "p5_maxval65535.pgm", "comments.ppm", "p7_rgb_alpha.ppm"}) {
        const std::vector<std::uint8_t> whole = readBytes((kData / file).string());
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            Bitmap bitmap;
            ASSERT_EQ(decodePnm(prefix, {}, bitmap), DecodeStatus::Truncated) << file << " cut to " << size;
            ASSERT_TRUE(bitmap.empty());
        }
    }
}

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> rowOf(const Bitmap& bitmap, std::int32_t y)
{
    const std::uint8_t* row = bitmap.row(y);
    return {row, row + (bitmap.width() * bitmap.layout().bitsPerPixel + 7) / 8};
}

// Samples scale to 8 bits rounded, a sample above maxval counts as maxval, and 16-bit samples
// are big-endian.
TEST(PnmDecoder, SamplesScaleToEightBits)
{
    const struct {
        std::string_view file;
        std::vector<std::uint8_t> row;
    } cases[] = {
        {"P2\n4 1\n10\n0 5 10 99\n", {0, 128, 255, 255}},
        {"P2 3 1 1 0 1 1 ", {0, 255, 255}},
        {std::string_view("P5\n3 1\n65535\n\x00\x00\x80\x00\xff\xff", 20), {0, 128, 255}},
        {std::string_view("P5\n2 1\n300\n\x00\x96\x01\x2c", 16), {128, 255}},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        ASSERT_EQ(decodePnm(bytesOf(c.file), {}, bitmap), DecodeStatus::Ok) << c.file;
        EXPECT_EQ(rowOf(bitmap, 0), c.row) << c.file;
    }
}

// The raster of a raw file starts after exactly one white space character, even when the
// first sample looks like white space.
TEST(PnmDecoder, RawSamplesStartAfterOneWhiteSpaceCharacter)
{
    Bitmap bitmap;
    ASSERT_EQ(decodePnm(bytesOf("P5\n3 1\n255\n\n \t"), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(rowOf(bitmap, 0), (std::vector<std::uint8_t>{'\n', ' ', '\t'}));
}

// The registry sends every netpbm extension here, and the magic number decides the kind.
TEST(PnmDecoder, EveryExtensionReadsEveryKind)
{
    for (const char* extension : {"ppm", "pgm", "pbm", "PPM"}) {
        const FormatRow* row = findFormat(extension);
        ASSERT_NE(row, nullptr) << extension;
        for (const char* file : {"p4.pbm", "p5.pgm", "p6.ppm"}) {
            Bitmap bitmap;
            EXPECT_EQ(row->decode(readBytes((kData / file).string()), {}, bitmap), DecodeStatus::Ok)
                << extension << " " << file;
        }
    }
}

// A raw file streams: no byte is read before it is loaded (the bytes start spoilt and are
// filled in only then), none after it was given back (it is spoilt again), and most of the
// file is given back before the decode ends.
TEST(PnmStreamedInput, ReadsEachByteBetweenItsLoadAndItsRelease)
{
    for (const std::string_view magic : {"P6", "P5", "P4"}) {
        SCOPED_TRACE(magic);
        // Several windows of input each: 4.5 MB, 1.5 MB, 3 MB.
        const bool bilevel = magic == "P4";
        const std::string header =
            std::string(magic) + "\n# a comment\n" + (bilevel ? "8000 3000\n" : "1500 1000\n255\n");
        const std::size_t raster = magic == "P6" ? 1500 * 1000 * 3 : magic == "P5" ? 1500 * 1000 : 1000 * 3000;
        std::vector<std::uint8_t> file(header.begin(), header.end());
        for (std::size_t i = 0; i < raster; ++i) {
            file.push_back(static_cast<std::uint8_t>(i * 7 + i / 1500));
        }
        Bitmap expected;
        ASSERT_EQ(decodePnm(file, {}, expected), DecodeStatus::Ok);

        struct Stream final : StreamedInput {
            const std::vector<std::uint8_t>* original = nullptr;
            std::vector<std::uint8_t> bytes;
            std::size_t loaded = 0;
            std::size_t released = 0;
            bool inOrder = true;
            bool load(const std::uint8_t* begin, std::size_t length) override
            {
                const auto offset = static_cast<std::size_t>(begin - bytes.data());
                inOrder = inOrder && offset == loaded;
                std::copy_n(original->begin() + static_cast<std::ptrdiff_t>(offset), length,
                            bytes.begin() + static_cast<std::ptrdiff_t>(offset));
                loaded = offset + length;
                return true;
            }
            void consumed(const std::uint8_t* begin, std::size_t length) override
            {
                inOrder = inOrder && begin == bytes.data() + released && released + length <= loaded;
                std::fill_n(const_cast<std::uint8_t*>(begin), length, std::uint8_t{0xA5});
                released += length;
            }
        } stream;
        stream.original = &file;
        stream.bytes.assign(file.size(), 0xA5);
        Bitmap streamed;
        ASSERT_EQ(decodePnm({stream.bytes, &stream, nullptr}, {}, streamed), DecodeStatus::Ok);
        EXPECT_TRUE(stream.inOrder);
        EXPECT_GT(stream.released, file.size() / 2);
        EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), expected.fileBytes()));
    }
}

} // namespace
} // namespace vistorra
