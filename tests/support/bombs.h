#pragma once
// Decompression bombs and their kin, one for every decoder whose format can claim a size: small
// files that claim pictures far beyond any machine's bitmap limit (at least 2.7 GB as a BMP),
// with compressed data that would unpack to gigabytes where the format compresses. Each
// decoder must refuse its bomb right after the header, before it allocates anything of the
// claimed size. Most are one of our own fixtures with its size fields raised; PNG, TIFF and
// PNM are written here whole. Photo CD pictures have fixed sizes and cannot claim more.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/jpeg_encode.h"

namespace vistorra::testing {

struct Bomb {
    std::string name; // a file name; its extension picks the decoder
    std::vector<std::uint8_t> bytes;
};

namespace bomb_detail {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFixture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        throw std::runtime_error("no fixture " + path);
    }
    return bytes;
}

inline void put16le(Bytes& b, std::size_t at, std::uint32_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void put32le(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16le(b, at, v & 0xffff);
    put16le(b, at + 2, v >> 16);
}
inline void put16be(Bytes& b, std::size_t at, std::uint32_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<std::uint8_t>(v);
}
inline void put32be(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16be(b, at, v >> 16);
    put16be(b, at + 2, v & 0xffff);
}
inline void append32be(Bytes& b, std::uint32_t v)
{
    b.resize(b.size() + 4);
    put32be(b, b.size() - 4, v);
}
inline void append16le(Bytes& b, std::uint32_t v)
{
    b.resize(b.size() + 2);
    put16le(b, b.size() - 2, v);
}
inline void append32le(Bytes& b, std::uint32_t v)
{
    b.resize(b.size() + 4);
    put32le(b, b.size() - 4, v);
}

// A zlib stream of `zeros` zero bytes: about a thousandth of their size.
inline Bytes deflatedZeros(std::size_t zeros)
{
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes block(1 << 20, 0);
    Bytes out;
    std::uint8_t buffer[1 << 16];
    for (std::size_t left = zeros;;) {
        const std::size_t now = left < block.size() ? left : block.size();
        left -= now;
        z.next_in = const_cast<std::uint8_t*>(block.data());
        z.avail_in = static_cast<uInt>(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (status == Z_STREAM_END) {
            break;
        }
    }
    deflateEnd(&z);
    return out;
}

inline void appendPngChunk(Bytes& png, const char* type, const Bytes& data)
{
    append32be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append32be(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// An RGB PNG of width x height whose pixel data is a zlib stream of zeros (cut short: a bomb
// need not be whole to be refused, and a whole one would take minutes to make).
inline Bytes pngBomb(std::uint32_t width, std::uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    append32be(header, width);
    append32be(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, filter 0, no interlace
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", deflatedZeros(64 << 20));
    appendPngChunk(png, "IEND", {});
    return png;
}

// A little-endian TIFF with the given tags (all one value of type SHORT or LONG, or the
// 8-8-8 bits per sample) followed by its data.
struct TiffTag {
    std::uint16_t tag;
    std::uint32_t value;
};
inline Bytes tiffBomb(const std::vector<TiffTag>& tags, const Bytes& data, std::uint16_t dataOffsetTag,
                      std::uint16_t dataLengthTag)
{
    Bytes tiff = {'I', 'I', 42, 0};
    append32le(tiff, 8);
    const std::size_t count = tags.size() + 3; // and BitsPerSample, the data's offset and length
    const std::size_t ifdEnd = 8 + 2 + 12 * count + 4;
    const std::size_t bitsAt = ifdEnd;
    const std::size_t dataAt = bitsAt + 6;
    std::vector<TiffTag> all = tags;
    all.push_back({258, 0});
    all.push_back({dataOffsetTag, static_cast<std::uint32_t>(dataAt)});
    all.push_back({dataLengthTag, static_cast<std::uint32_t>(data.size())});
    std::sort(all.begin(), all.end(), [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });
    append16le(tiff, static_cast<std::uint32_t>(count));
    for (const TiffTag& t : all) {
        append16le(tiff, t.tag);
        if (t.tag == 258) {
            append16le(tiff, 3); // SHORT
            append32le(tiff, 3);
            append32le(tiff, static_cast<std::uint32_t>(bitsAt));
        } else {
            append16le(tiff, 4); // LONG
            append32le(tiff, 1);
            append32le(tiff, t.value);
        }
    }
    append32le(tiff, 0); // no next directory
    for (int i = 0; i < 3; ++i) {
        append16le(tiff, 8);
    }
    tiff.insert(tiff.end(), data.begin(), data.end());
    return tiff;
}

inline Bytes tiffStripBomb()
{
    // 37000 x 37000 RGB in one deflated strip.
    return tiffBomb({{256, 37000}, {257, 37000}, {259, 8}, {262, 2}, {277, 3}, {278, 37000}, {284, 1}},
                    deflatedZeros(64 << 20), 273, 279);
}

inline Bytes tiffTileBomb()
{
    // A 64 x 64 picture in one tile of 32768 x 32768: the picture is small, its tile is not.
    return tiffBomb({{256, 64}, {257, 64}, {259, 8}, {262, 2}, {277, 3}, {284, 1}, {322, 32768}, {323, 32768}},
                    deflatedZeros(64 << 20), 324, 325);
}

inline std::size_t find(const Bytes& b, const Bytes& what, std::size_t from = 0)
{
    const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
    if (at == b.end()) {
        throw std::runtime_error("fixture lacks what a bomb is made from");
    }
    return static_cast<std::size_t>(at - b.begin());
}

inline Bytes jpegBomb(JpegScans scans)
{
    Bytes jpeg = encodeJpeg(16, 16, {.scans = scans});
    const std::size_t frame =
        find(jpeg, {0xFF, static_cast<std::uint8_t>(scans == JpegScans::Progressive ? 0xC2 : 0xC0)});
    put16be(jpeg, frame + 5, 65000); // height
    put16be(jpeg, frame + 7, 65000); // width
    return jpeg;
}

} // namespace bomb_detail

// Every bomb; fixtures is tests/data.
inline std::vector<Bomb> makeBombs(const std::string& fixtures)
{
    using namespace bomb_detail;
    std::vector<Bomb> bombs;
    const auto fixture = [&](const std::string& name) { return readFixture(fixtures + "/" + name); };

    bombs.push_back({"png_37000x37000.png", pngBomb(37000, 37000)});
    {
        // An icon whose only image is that PNG.
        Bytes ico = fixture("ico/png_largest_8x6.ico");
        const std::size_t png = find(ico, {0x89, 'P', 'N', 'G'});
        Bytes bomb(ico.begin(), ico.begin() + static_cast<std::ptrdiff_t>(png));
        const Bytes inner = pngBomb(37000, 37000);
        bomb.insert(bomb.end(), inner.begin(), inner.end());
        for (std::size_t entry = 0; entry < static_cast<std::size_t>(ico[4] | ico[5] << 8); ++entry) {
            put32le(bomb, 6 + 16 * entry + 8, static_cast<std::uint32_t>(inner.size()));
            put32le(bomb, 6 + 16 * entry + 12, static_cast<std::uint32_t>(png));
        }
        bombs.push_back({"png_in_icon_37000x37000.ico", bomb});
    }
    bombs.push_back({"tiff_deflate_37000x37000.tif", tiffStripBomb()});
    bombs.push_back({"tiff_tile_32768x32768.tif", tiffTileBomb()});
    {
        // A DOS EPS file whose TIFF preview is the strip bomb.
        const Bytes preview = tiffStripBomb();
        Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
        for (std::uint32_t field : {30u, 0u, 0u, 0u, 30u, static_cast<std::uint32_t>(preview.size())}) {
            append32le(eps, field);
        }
        append16le(eps, 0xFFFF);
        eps.insert(eps.end(), preview.begin(), preview.end());
        bombs.push_back({"eps_tiff_preview_37000x37000.eps", eps});
    }
    bombs.push_back({"jpeg_65000x65000.jpg", jpegBomb(JpegScans::Baseline)});
    bombs.push_back({"jpeg_progressive_65000x65000.jpg", jpegBomb(JpegScans::Progressive)});
    // A run-length bitmap becomes the prepared file as it is, so its limit is that of the
    // bitmap it stands for: 100000 x 100000 is 5 GB at 4 bits a pixel.
    for (const char* name : {"rle8", "rle4", "rgb24"}) {
        Bytes bmp = fixture(std::string("bmp/") + name + (name[0] == 'r' && name[1] == 'l' ? "_8x4.bmp" : "_3x2.bmp"));
        put32le(bmp, 18, 100000);
        put32le(bmp, 22, 100000);
        bombs.push_back({std::string("bmp_") + name + "_100000x100000.bmp", bmp});
    }
    {
        Bytes psd = fixture("psd/rgb8_packbits.psd");
        put32be(psd, 14, 30000); // height
        put32be(psd, 18, 30000); // width
        bombs.push_back({"psd_packbits_30000x30000.psd", psd});
    }
    {
        // The general image attributes: the first block's chunk, after its length.
        Bytes psp = fixture("psp/v8_layers_lz77.psp");
        const std::size_t block = find(psp, {'~', 'B', 'K', 0});
        put32le(psp, block + 10 + 4, 40000);
        put32le(psp, block + 10 + 8, 40000);
        bombs.push_back({"psp_40000x40000.psp", psp});
    }
    {
        // With its row offset and length tables (four channels), so that only the size is wrong.
        Bytes sgi = fixture("sgi/rgba16_rle_13x7.rgba");
        put16be(sgi, 6, 65535);
        put16be(sgi, 8, 65535);
        sgi.resize(512 + 2 * 4 * 4 * 65535 + 4096, 0);
        bombs.push_back({"sgi_rle_65535x65535.rgba", sgi});
    }
    {
        Bytes tga = fixture("tga/rgb24_rle.tga");
        put16le(tga, 12, 65535);
        put16le(tga, 14, 65535);
        bombs.push_back({"tga_rle_65535x65535.tga", tga});
    }
    {
        Bytes pcx = fixture("pcx/pal8.pcx");
        put16le(pcx, 8, 64999);  // xmax
        put16le(pcx, 10, 64999); // ymax
        put16le(pcx, 66, 65000); // bytes per line
        bombs.push_back({"pcx_rle_65000x65000.pcx", pcx});
    }
    {
        // With its row offset table present, so that only the size is wrong.
        Bytes rla = fixture("rla/rgb16_matte16_11x6.rla");
        put16be(rla, 8, 0); // active window: left, right, bottom, top
        put16be(rla, 10, 32766);
        put16be(rla, 12, 0);
        put16be(rla, 14, 32766);
        rla.resize(740 + 4 * 32767 + 4096, 0);
        bombs.push_back({"rla_32767x32767.rla", rla});
    }
    {
        // With a byte count for every row, so that only the size is wrong.
        Bytes cut = fixture("cut/grey_300x7.cut");
        put16le(cut, 0, 65535);
        put16le(cut, 2, 65535);
        cut.resize(6 + 3 * 65535, 0);
        bombs.push_back({"cut_65535x65535.cut", cut});
    }
    {
        Bytes cel = fixture("autodesk/cel_7x5.cel");
        put16le(cel, 2, 65535);
        put16le(cel, 4, 65535);
        put32le(cel, 12, 65535u * 65535u); // the pixel data's size
        bombs.push_back({"cel_65535x65535.cel", cel});
    }
    {
        const std::string header = "P6\n60000 60000\n255\n";
        Bytes pnm(header.begin(), header.end());
        pnm.resize(pnm.size() + 4096, 0);
        bombs.push_back({"pnm_60000x60000.ppm", pnm});
    }
    return bombs;
}

} // namespace vistorra::testing
