// The decoders that stream their files (TGA, PCX, SGI): each reads only bytes it has loaded,
// never holds much more of the file than a few windows at once, gives the bitmap it gives with
// the whole file present, and takes a load that fails as a file cut short. The pictures are
// written here, large enough to span many windows, in the layouts whose parts lie out of the
// decoding order: a TGA footer that qualifies the alpha, a PCX palette after the scanlines,
// SGI rows stored channel after channel, row by row, and alpha before colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/system_files.h"
#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "picture_compare.h"
#include "streamed_input_double.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using testing::StreamedInputDouble;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Noise that run-length encoding cannot shrink, with flat bands that it can.
std::uint8_t sampleAt(std::uint32_t x, std::uint32_t y, unsigned channel)
{
    if (y / 64 % 4 == 1) {
        return static_cast<std::uint8_t>(40 * channel + 20);
    }
    std::uint32_t h = x * 73856093u ^ y * 19349663u ^ (channel + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<std::uint8_t>(h);
}

// An alpha that is 0 over the first rows (as if the writer left it empty), then real.
std::uint8_t alphaAt(std::uint32_t x, std::uint32_t y)
{
    return y < 100 ? 0 : sampleAt(x, y, 3);
}

void put16le(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put16be(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32be(std::uint8_t* at, std::uint32_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// TGA of 24 or 32 bits (bottom-up, blue first), raw or in run-length packets of whole rows,
// or of 1-bit grey; with a TGA 2.0 footer and extension area of the given attribute type, or
// none when it is negative.
Bytes tga(std::uint32_t w, std::uint32_t h, unsigned depth, bool runLength, int attributeType)
{
    const std::uint8_t type = depth == 1 ? 3 : runLength ? 10 : 2;
    Bytes out = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16le(out, w);
    put16le(out, h);
    out.push_back(static_cast<std::uint8_t>(depth));
    out.push_back(depth == 32 ? 8 : 0);
    const unsigned bytes = depth / 8;
    for (std::uint32_t stored = 0; stored < h; ++stored) {
        const std::uint32_t y = h - 1 - stored;
        if (depth == 1) {
            for (std::uint32_t x = 0; x < w; x += 8) {
                out.push_back(sampleAt(x, y, 0));
            }
            continue;
        }
        Bytes row;
        for (std::uint32_t x = 0; x < w; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                row.push_back(sampleAt(x, y, 2 - c));
            }
            if (depth == 32) {
                row.push_back(alphaAt(x, y));
            }
        }
        if (!runLength) {
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        for (std::uint32_t x = 0; x < w;) {
            const auto pixel = [&](std::uint32_t i) { return row.begin() + static_cast<std::ptrdiff_t>(i * bytes); };
            std::uint32_t same = 1;
            while (x + same < w && same < 128 && std::equal(pixel(x), pixel(x + 1), pixel(x + same))) {
                ++same;
            }
            if (same > 1) {
                out.push_back(static_cast<std::uint8_t>(0x80 | (same - 1)));
                out.insert(out.end(), pixel(x), pixel(x + 1));
                x += same;
                continue;
            }
            std::uint32_t n = 1;
            while (x + n < w && n < 128 && !std::equal(pixel(x + n - 1), pixel(x + n), pixel(x + n))) {
                ++n;
            }
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), pixel(x), pixel(x + n));
            x += n;
        }
    }
    if (attributeType >= 0) {
        const auto extension = static_cast<std::uint32_t>(out.size());
        Bytes area(495, 0);
        area[0] = 495 & 0xFF;
        area[1] = 495 >> 8;
        area[494] = static_cast<std::uint8_t>(attributeType);
        out.insert(out.end(), area.begin(), area.end());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(extension >> (8 * i)));
        }
        out.insert(out.end(), 4, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        out.insert(out.end(), signature, signature + sizeof signature);
    }
    return out;
}

// PCX of 8-bit planes, run-length encoded a scanline at a time; one plane has the 256-colour
// palette after the scanlines.
Bytes pcx(std::uint32_t w, std::uint32_t h, unsigned planes)
{
    const std::uint32_t bytesPerLine = (w + 1) / 2 * 2;
    Bytes out = {0x0A, 5, 1, 8, 0, 0, 0, 0};
    put16le(out, w - 1);
    put16le(out, h - 1);
    put16le(out, 72);
    put16le(out, 72);
    out.resize(65, 0); // header palette and the reserved byte
    out.push_back(static_cast<std::uint8_t>(planes));
    put16le(out, bytesPerLine);
    put16le(out, 1);
    out.resize(128, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        Bytes line;
        for (unsigned p = 0; p < planes; ++p) {
            for (std::uint32_t x = 0; x < bytesPerLine; ++x) {
                line.push_back(x >= w ? 0 : p == 3 ? alphaAt(x, y) : sampleAt(x, y, p));
            }
        }
        for (std::size_t x = 0; x < line.size();) {
            std::size_t n = 1;
            while (x + n < line.size() && n < 63 && line[x + n] == line[x]) {
                ++n;
            }
            if (n > 1 || line[x] >= 0xC0) {
                out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            }
            out.push_back(line[x]);
            x += n;
        }
    }
    if (planes == 1) {
        out.push_back(0x0C);
        for (unsigned i = 0; i < 256; ++i) {
            out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)});
        }
    }
    return out;
}

enum class SgiOrder {
    Verbatim,         // planes one after another, uncompressed
    ChannelByChannel, // run-length rows, every row of a channel before the next channel's
    RowByRow,         // run-length rows, each row's channels together
    AlphaFirst,       // run-length rows, each row's alpha before its colours
};

// SGI of 8-bit channels (RGB, or RGBA with 4 channels), bottom row first.
Bytes sgi(std::uint32_t w, std::uint32_t h, unsigned channels, SgiOrder order)
{
    const bool runLength = order != SgiOrder::Verbatim;
    Bytes out;
    put16be(out, 474);
    out.push_back(runLength ? 1 : 0);
    out.push_back(1);
    put16be(out, 3);
    put16be(out, w);
    put16be(out, h);
    put16be(out, channels);
    out.resize(512, 0);
    const auto channelRow = [&](unsigned c, std::uint32_t stored) {
        const std::uint32_t y = h - 1 - stored;
        Bytes samples;
        for (std::uint32_t x = 0; x < w; ++x) {
            samples.push_back(c == 3 ? alphaAt(x, y) : sampleAt(x, y, c));
        }
        return samples;
    };
    if (!runLength) {
        for (unsigned c = 0; c < channels; ++c) {
            for (std::uint32_t stored = 0; stored < h; ++stored) {
                const Bytes samples = channelRow(c, stored);
                out.insert(out.end(), samples.begin(), samples.end());
            }
        }
        return out;
    }
    const std::size_t table = 512;
    out.resize(table + 8 * std::size_t{h} * channels, 0);
    const auto encode = [&](unsigned c, std::uint32_t stored) {
        const Bytes samples = channelRow(c, stored);
        const auto start = static_cast<std::uint32_t>(out.size());
        for (std::size_t x = 0; x < samples.size();) {
            std::size_t n = 1;
            while (x + n < samples.size() && n < 127 && samples[x + n] == samples[x]) {
                ++n;
            }
            if (n > 2) {
                out.push_back(static_cast<std::uint8_t>(n));
                out.push_back(samples[x]);
            } else {
                n = std::min<std::size_t>(127, samples.size() - x);
                out.push_back(static_cast<std::uint8_t>(0x80 | n));
                out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(x),
                           samples.begin() + static_cast<std::ptrdiff_t>(x + n));
            }
            x += n;
        }
        out.push_back(0);
        const std::size_t index = std::size_t{c} * h + stored;
        put32be(out.data() + table + 4 * index, start);
        put32be(out.data() + table + 4 * (std::size_t{h} * channels + index),
                static_cast<std::uint32_t>(out.size() - start));
    };
    if (order == SgiOrder::ChannelByChannel) {
        for (unsigned c = 0; c < channels; ++c) {
            for (std::uint32_t stored = 0; stored < h; ++stored) {
                encode(c, stored);
            }
        }
        return out;
    }
    for (std::uint32_t stored = 0; stored < h; ++stored) {
        for (unsigned i = 0; i < channels; ++i) {
            encode(order == SgiOrder::AlphaFirst ? (i + channels - 1) % channels : i, stored);
        }
    }
    return out;
}

struct StreamCase {
    const char* name;
    const char* extension;
    DecodeFunction* decode;
    Bytes (*make)();
    // The file read in more than once over: SGI alpha rows stored before their colours.
    bool readsAgain = false;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// What a decoder may hold of its file at once: two windows and change.
constexpr std::size_t kMostResident = 2 * ForwardWindow::kWindow + 256 * 1024;

const StreamCase kCases[] = {
    {"tga_24_raw", "tga", decodeTga, [] { return tga(1800, 1400, 24, false, -1); }},
    {"tga_24_rle", "tga", decodeTga, [] { return tga(1800, 1400, 24, true, -1); }},
    {"tga_32_premultiplied_footer", "tga", decodeTga, [] { return tga(1500, 1200, 32, false, 4); }},
    {"tga_32_rle_footer", "tga", decodeTga, [] { return tga(1500, 1200, 32, true, 3); }},
    {"tga_1_bit", "tga", decodeTga, [] { return tga(8000, 5000, 1, false, -1); }},
    {"pcx_8_palette_after", "pcx", decodePcx, [] { return pcx(3000, 2200, 1); }},
    {"pcx_24", "pcx", decodePcx, [] { return pcx(1800, 1400, 3); }},
    {"pcx_32_alpha", "pcx", decodePcx, [] { return pcx(1500, 1200, 4); }},
    {"sgi_verbatim_rgba", "rgba", decodeSgi, [] { return sgi(1500, 1200, 4, SgiOrder::Verbatim); }},
    {"sgi_channel_by_channel", "sgi", decodeSgi, [] { return sgi(1800, 1400, 3, SgiOrder::ChannelByChannel); }},
    {"sgi_row_by_row_rgba", "rgba", decodeSgi, [] { return sgi(1500, 1200, 4, SgiOrder::RowByRow); }},
    {"sgi_alpha_first", "rgba", decodeSgi, [] { return sgi(1500, 1200, 4, SgiOrder::AlphaFirst); }, true},
};

class StreamedDecoder : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedDecoder, ReadsOnlyWhatItLoadedAndHoldsLittleOfTheFile)
{
    const StreamCase& c = GetParam();
    const Bytes file = c.make();
    ASSERT_GT(file.size(), 2 * kMostResident) << "the file must span many windows";
    Bitmap whole;
    ASSERT_EQ(c.decode(file, {}, whole), DecodeStatus::Ok);

    StreamedInputDouble stream(file);
    Bitmap streamed;
    ASSERT_EQ(c.decode(stream.input(), {}, streamed), DecodeStatus::Ok);
    EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), whole.fileBytes()));
    EXPECT_FALSE(stream.outside);
    EXPECT_LE(stream.peakResident, kMostResident);
    EXPECT_LE(stream.loadedBytes, (c.readsAgain ? 2 : 1) * file.size() + kMostResident);
}

TEST_P(StreamedDecoder, AFailedLoadIsAFileCutShort)
{
    const StreamCase& c = GetParam();
    const Bytes file = c.make();
    StreamedInputDouble stream(file);
    stream.refuseFrom = file.size() / 2; // the file shrank after it was opened
    Bitmap bitmap;
    EXPECT_EQ(c.decode(stream.input(), {}, bitmap), DecodeStatus::Truncated);
    EXPECT_TRUE(bitmap.empty());
}

// Through the program's own file reading: parts read out of order, and again, come from
// where they lie in the file.
TEST_P(StreamedDecoder, PreparesTheSameBitmapFromTheFile)
{
    const StreamCase& c = GetParam();
    const Bytes file = c.make();
    Bitmap whole;
    ASSERT_EQ(c.decode(file, {}, whole), DecodeStatus::Ok);
    TempDir dir;
    const std::string name = std::string("picture.") + c.extension;
    dir.write(name, {reinterpret_cast<const char*>(file.data()), file.size()});
    SystemFiles files;
    PrepareWallpaperBitmap(files, dir.withSlash() + name, dir.withSlash());
    const std::span<const std::uint8_t> expected = whole.fileBytes();
    EXPECT_EQ(dir.read(kPreparedFileName),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));
}

// Every fixture and crasher of the streaming formats, hostile ones included, gives through a
// stream what it gives whole: the same status and the same bitmap, with no range asked for
// outside the file.
TEST(StreamedDecoders, EveryFixtureAndCrasherDecodesAsItDoesWhole)
{
    namespace fs = std::filesystem;
    const struct {
        const char* folder;
        DecodeFunction* decode;
    } families[] = {{"tga", decodeTga}, {"pcx", decodePcx}, {"sgi", decodeSgi}};
    for (const auto& family : families) {
        const fs::path folder = fs::path(VISTORRA_TEST_DATA) / family.folder;
        std::size_t files = 0;
        for (const fs::path& under : {folder, folder / "crashers"}) {
            for (const fs::directory_entry& entry : fs::directory_iterator(under)) {
                const std::string extension = entry.path().extension().string();
                if (!entry.is_regular_file() || extension == ".py" || extension == ".ppm") {
                    continue;
                }
                SCOPED_TRACE(entry.path().string());
                ++files;
                const Bytes file = testing::readBytes(entry.path().string());
                Bitmap whole;
                const DecodeStatus expected = family.decode(file, {}, whole);
                StreamedInputDouble stream(file);
                Bitmap streamed;
                EXPECT_EQ(family.decode(stream.input(), {}, streamed), expected);
                EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), whole.fileBytes()));
                EXPECT_FALSE(stream.outside);
            }
        }
        EXPECT_GT(files, 20u) << family.folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamedDecoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vistorra
