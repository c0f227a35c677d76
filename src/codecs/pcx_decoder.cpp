// ZSoft PCX (pcx, pcc, scr): a 128-byte header, then the scanlines, each holding its bit planes
// one after another, run-length encoded (or, from a few writers, stored as they are).
//
// What the picture becomes, by planes × bits a pixel in each plane:
// - 1×1: 1-bit. Black for 0 and white for 1, as most writers mean it whatever they leave in
//   the header's palette (a default 16-colour palette, leftovers, nothing); but when the header
//   holds exactly two different colours and nothing else, as netpbm writes any two-colour
//   picture, those two.
// - 1×2 (packed) and 2×1 (planar): four colours; 3×1 and 4×1 (planar) and 1×4 (packed): eight
//   or sixteen colours. These take the header's palette, or the standard EGA palette when the
//   file says it has none (version 3) or the entries it would use are all black.
//   Four-colour pictures become 8-bit (a bitmap has no 2-bit form), the others 4-bit.
// - 1×8: 8-bit indexed with the 256-colour palette that follows the pixels (a 0x0C byte and
//   768 bytes, at the end of the file or right after the last scanline); without one, the
//   header's sixteen colours, or a grey ramp when those are all black or the file says grey.
// - 3×8: 24-bit; 4×8: 24-bit with the fourth plane as alpha composed over white, unless the
//   alpha is 0 everywhere (a plane a writer left empty), which is taken as opaque. Scanlines are
//   made opaque until the first alpha other than 0: every pixel before it had alpha 0, which
//   over white is white whatever the colour, and is made so then.
//
// A scanline may be longer than the picture is wide (bytesPerLine is rounded up, often to
// an even count); the extra bytes are skipped. Runs may go on across plane and scanline ends,
// so the encoded data is read as one stream.
//
// The file streams (see ForwardWindow): the header is kept from its start, the scanlines are
// read in as they are decoded, and a 256-colour palette, once they are, from where it lies.
#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kVersionWithoutPalette = 3;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kEndPaletteSize = 1 + 768;
constexpr std::size_t kHeaderPaletteOffset = 16;
constexpr unsigned kPaletteInfoGrey = 2;
constexpr unsigned kLongestRun = 63;

// The standard 16-colour EGA palette.
constexpr std::uint8_t kEgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

enum class Kind {
    Mono,    // 1×1
    Packed2, // 1×2
    Packed4, // 1×4
    Packed8, // 1×8
    Planar,  // 2, 3 or 4 planes of 1 bit
    Rgb,     // 3×8
    Rgba,    // 4×8
};

struct PcxInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t version = 0;
    bool runLength = false;
    unsigned bitsPerPixel = 0; // in each plane
    unsigned planes = 0;
    std::size_t bytesPerLine = 0;
    unsigned paletteInfo = 0;
    Kind kind = Kind::Mono;
};

std::uint8_t overWhite(unsigned colour, unsigned alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

DecodeStatus readHeader(std::span<const std::uint8_t> data, PcxInfo& info)
{
    ByteReader reader(data);
    const std::uint8_t manufacturer = reader.u8();
    info.version = reader.u8();
    const std::uint8_t encoding = reader.u8();
    info.bitsPerPixel = reader.u8();
    const std::uint16_t xMin = reader.u16le();
    const std::uint16_t yMin = reader.u16le();
    const std::uint16_t xMax = reader.u16le();
    const std::uint16_t yMax = reader.u16le();
    reader.skip(4 + 48 + 1); // resolution, header palette, reserved
    info.planes = reader.u8();
    info.bytesPerLine = reader.u16le();
    info.paletteInfo = reader.u16le();
    reader.seek(kHeaderSize);
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }

    if (manufacturer != kManufacturer || info.version > 5 || encoding > 1 || xMax < xMin || yMax < yMin) {
        return DecodeStatus::Corrupt;
    }
    info.runLength = encoding == 1;
    info.width = xMax - xMin + 1;
    info.height = yMax - yMin + 1;

    // Some writers put 8 in the bits field of 1-bit planes: a line of exactly the length 1 bit
    // a pixel takes (rounded up to an even count, as lines are), too short for 8, says so.
    const std::uint64_t oneBitLine = (static_cast<std::uint64_t>(info.width) + 7) / 8;
    if (info.bitsPerPixel == 8 && info.bytesPerLine < static_cast<std::uint64_t>(info.width) &&
        (info.bytesPerLine == oneBitLine || info.bytesPerLine == (oneBitLine + 1) / 2 * 2)) {
        info.bitsPerPixel = 1;
    }
    const unsigned bits = info.bitsPerPixel;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || info.planes < 1 || info.planes > 4) {
        return DecodeStatus::Corrupt;
    }
    if (info.planes == 1) {
        info.kind = bits == 1 ? Kind::Mono : bits == 2 ? Kind::Packed2 : bits == 4 ? Kind::Packed4 : Kind::Packed8;
    } else if (bits == 1) {
        info.kind = Kind::Planar;
    } else if (bits == 8 && info.planes >= 3) {
        info.kind = info.planes == 3 ? Kind::Rgb : Kind::Rgba;
    } else {
        return DecodeStatus::Unsupported;
    }

    const std::uint64_t usedBytes = (std::uint64_t(info.width) * bits + 7) / 8;
    if (info.bytesPerLine < usedBytes) {
        return DecodeStatus::Corrupt;
    }
    return DecodeStatus::Ok;
}

// The encoded scanlines as one stream of bytes.
class RunReader {
public:
    RunReader(std::span<const std::uint8_t> data, std::size_t start)
        : next_(data.data() + start), end_(data.data() + data.size())
    {
    }

    // Writes count bytes to out; false when the data ends first.
    bool read(std::uint8_t* out, std::size_t count)
    {
        while (count > 0) {
            if (left_ > 0) {
                const std::size_t n = std::min<std::size_t>(count, left_);
                std::memset(out, value_, n);
                out += n;
                count -= n;
                left_ -= static_cast<unsigned>(n);
                continue;
            }
            if (next_ == end_) {
                return false;
            }
            const std::uint8_t byte = *next_++;
            if ((byte & 0xC0) != 0xC0) {
                *out++ = byte;
                --count;
                continue;
            }
            if (next_ == end_) {
                return false;
            }
            left_ = byte & 0x3Fu;
            value_ = *next_++;
        }
        return true;
    }

    const std::uint8_t* position() const { return next_; }

private:
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    unsigned left_ = 0;
    std::uint8_t value_ = 0;
};

// Turns one scanline (its planes one after another) into the bitmap's row. Returns the OR of
// the alpha values met.
unsigned convertScanline(const std::uint8_t* line, std::uint8_t* out, const PcxInfo& info, bool useAlpha)
{
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t plane = info.bytesPerLine;
    switch (info.kind) {
    case Kind::Mono:
        std::memcpy(out, line, (width + 7) / 8);
        return 0;
    case Kind::Packed4:
        std::memcpy(out, line, (width + 1) / 2);
        return 0;
    case Kind::Packed8:
        std::memcpy(out, line, width);
        return 0;
    case Kind::Packed2:
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = (line[x / 4] >> (6 - 2 * (x % 4))) & 3;
        }
        return 0;
    case Kind::Planar:
        std::memset(out, 0, (width + 1) / 2);
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned shift = 7 - x % 8;
            unsigned index = 0;
            for (unsigned p = 0; p < info.planes; ++p) {
                index |= ((line[p * plane + x / 8] >> shift) & 1u) << p;
            }
            out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        return 0;
    case Kind::Rgb: {
        const std::uint8_t* red = line;
        const std::uint8_t* green = line + plane;
        const std::uint8_t* blue = line + 2 * plane;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            out[0] = blue[x];
            out[1] = green[x];
            out[2] = red[x];
        }
        return 0;
    }
    case Kind::Rgba: {
        const std::uint8_t* red = line;
        const std::uint8_t* green = line + plane;
        const std::uint8_t* blue = line + 2 * plane;
        const std::uint8_t* alpha = line + 3 * plane;
        unsigned alphaSeen = 0;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            const unsigned a = useAlpha ? alpha[x] : 255;
            alphaSeen |= alpha[x];
            out[0] = overWhite(blue[x], a);
            out[1] = overWhite(green[x], a);
            out[2] = overWhite(red[x], a);
        }
        return alphaSeen;
    }
    }
    return 0;
}

// Decodes every scanline into the bitmap, each read in just before and given back after.
// dataEnd receives where the pixel data ended.
DecodeStatus decodeScanlines(std::span<const std::uint8_t> data, const PcxInfo& info,
                             std::span<std::uint8_t> lineBuffer, ForwardWindow& window, Bitmap& out,
                             std::size_t& dataEnd)
{
    const std::size_t lineBytes = info.planes * info.bytesPerLine;
    // A scanline takes at most two bytes for each of its own (runs of one), and a run from the
    // scanline before may fill it without any.
    const std::size_t longestLine = 2 * lineBytes;
    RunReader runs(data, kHeaderSize);
    // Opaque until the first alpha other than 0 (see the top of this file).
    bool alphaMet = info.kind != Kind::Rgba;
    for (std::int32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* line = lineBuffer.data();
        if (!info.runLength) {
            const std::size_t start = kHeaderSize + static_cast<std::size_t>(y) * lineBytes;
            window.release(start);
            if (!window.reach(start + lineBytes)) {
                return DecodeStatus::Truncated;
            }
            line = data.data() + start;
        } else {
            const auto at = static_cast<std::size_t>(runs.position() - data.data());
            window.release(at);
            if (!window.reach(std::min(data.size(), at + longestLine)) || !runs.read(lineBuffer.data(), lineBytes)) {
                return DecodeStatus::Truncated;
            }
        }
        std::uint8_t* row = out.row(y);
        if (convertScanline(line, row, info, alphaMet) != 0 && !alphaMet) {
            alphaMet = true;
            for (std::int32_t before = 0; before < y; ++before) {
                std::memset(out.row(before), 255, static_cast<std::size_t>(info.width) * 3);
            }
            convertScanline(line, row, info, true);
        }
    }
    dataEnd = info.runLength ? static_cast<std::size_t>(runs.position() - data.data())
                             : kHeaderSize + lineBytes * static_cast<std::size_t>(info.height);
    return DecodeStatus::Ok;
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void setColours(Bitmap& out, std::span<const std::uint8_t> rgb)
{
    for (std::uint32_t i = 0; i < rgb.size() / 3; ++i) {
        out.setPaletteEntry(i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
}

// The palette of a 1×8 picture: 769 bytes at the end of the file, or right after the pixels
// for writers that leave something behind it; else what the header has. Truncated when the
// palette's bytes cannot be read in (the file shrank).
DecodeStatus setEightBitPalette(const DecodeInput& input, std::span<const std::uint8_t> fileHeader, const PcxInfo& info,
                                std::size_t dataEnd, Bitmap& out)
{
    const std::span<const std::uint8_t> data = input.bytes;
    const std::size_t size = data.size();
    for (const std::size_t at : {size - std::min(size, kEndPaletteSize), dataEnd}) {
        if (at < kHeaderSize || at > size || size - at < kEndPaletteSize) {
            continue;
        }
        if (!input.load(data.data() + at, kEndPaletteSize)) {
            return DecodeStatus::Truncated;
        }
        if (data[at] == kPaletteMarker) {
            setColours(out, data.subspan(at + 1, 768));
            return DecodeStatus::Ok;
        }
    }
    const std::span<const std::uint8_t> header = fileHeader.subspan(kHeaderPaletteOffset, 48);
    if (info.paletteInfo == kPaletteInfoGrey || allZero(header)) {
        setGreyPalette(out);
        return DecodeStatus::Ok;
    }
    setColours(out, header);
    return DecodeStatus::Ok;
}

void setMonoPalette(std::span<const std::uint8_t> fileHeader, const PcxInfo& info, Bitmap& out)
{
    const std::span<const std::uint8_t> header = fileHeader.subspan(kHeaderPaletteOffset, 48);
    const bool twoColours = !std::equal(header.begin(), header.begin() + 3, header.begin() + 3);
    if (info.version != kVersionWithoutPalette && twoColours && allZero(header.subspan(6))) {
        setColours(out, header.first(6));
        return;
    }
    out.setPaletteEntry(0, 0, 0, 0);
    out.setPaletteEntry(1, 255, 255, 255);
}

// The palette of a picture of up to sixteen colours.
void setSmallPalette(std::span<const std::uint8_t> fileHeader, const PcxInfo& info, std::uint32_t colours, Bitmap& out)
{
    const std::span<const std::uint8_t> header = fileHeader.subspan(kHeaderPaletteOffset, 3 * colours);
    if (info.version != kVersionWithoutPalette && !allZero(header)) {
        setColours(out, header);
        return;
    }
    for (std::uint32_t i = 0; i < colours; ++i) {
        out.setPaletteEntry(i, kEgaPalette[i][0], kEgaPalette[i][1], kEgaPalette[i][2]);
    }
}

BitmapLayout layoutOf(const PcxInfo& info)
{
    BitmapLayout layout;
    layout.width = info.width;
    layout.height = info.height;
    switch (info.kind) {
    case Kind::Mono:
        layout.bitsPerPixel = 1;
        layout.paletteEntries = 2;
        break;
    case Kind::Packed2:
        layout.bitsPerPixel = 8;
        layout.paletteEntries = 4;
        break;
    case Kind::Packed4:
        layout.bitsPerPixel = 4;
        layout.paletteEntries = 16;
        break;
    case Kind::Planar:
        layout.bitsPerPixel = 4;
        layout.paletteEntries = 1u << info.planes;
        break;
    case Kind::Packed8:
        layout.bitsPerPixel = 8;
        layout.paletteEntries = 256;
        break;
    case Kind::Rgb:
    case Kind::Rgba:
        layout.bitsPerPixel = 24;
        break;
    }
    return layout;
}

class PcxFormat final : public PictureFormat {
public:
    explicit PcxFormat(const DecodeInput& input) : input_(input), data_(input.bytes), window_(input) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        const std::size_t fixed = std::min(data_.size(), kHeaderSize);
        if (!window_.reach(fixed)) {
            return DecodeStatus::Truncated;
        }
        if (const DecodeStatus status = vistorra::readHeader(data_.first(fixed), info_); status != DecodeStatus::Ok) {
            return status;
        }
        // Kept for the palettes: the file's start is given back as the scanlines are read.
        std::memcpy(fileHeader_.data(), data_.data(), kHeaderSize);
        const std::size_t lineBytes = info_.planes * info_.bytesPerLine;
        header = PictureHeader::of(layoutOf(info_), info_.runLength ? lineBytes : 0);
        return DecodeStatus::Ok;
    }
    // Enough data for every scanline, or at least for the fewest runs that could make them.
    DecodeStatus checkData(const PictureHeader&) override
    {
        const std::uint64_t total =
            std::uint64_t{info_.planes * info_.bytesPerLine} * static_cast<std::uint64_t>(info_.height);
        const std::uint64_t available = data_.size() - kHeaderSize;
        const std::uint64_t needed = info_.runLength ? total / kLongestRun * 2 : total;
        return available < needed ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> lineBuffer) override
    {
        std::size_t dataEnd = 0;
        if (const DecodeStatus status = decodeScanlines(data_, info_, lineBuffer, window_, out, dataEnd);
            status != DecodeStatus::Ok) {
            return status;
        }
        switch (info_.kind) {
        case Kind::Mono:
            setMonoPalette(fileHeader_, info_, out);
            break;
        case Kind::Packed2:
        case Kind::Packed4:
        case Kind::Planar:
            setSmallPalette(fileHeader_, info_, out.layout().paletteEntries, out);
            break;
        case Kind::Packed8:
            return setEightBitPalette(input_, fileHeader_, info_, dataEnd, out);
        case Kind::Rgb:
        case Kind::Rgba:
            break;
        }
        return DecodeStatus::Ok;
    }

private:
    const DecodeInput& input_;
    std::span<const std::uint8_t> data_;
    ForwardWindow window_;
    PcxInfo info_;
    std::array<std::uint8_t, kHeaderSize> fileHeader_{};
};

} // namespace

DecodeStatus decodePcx(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PcxFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
