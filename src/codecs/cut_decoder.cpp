// Dr. Halo pictures (cut), with their palette from the .pal file of the same name beside them.
//
// A CUT file is a 6-byte header (width, height, a reserved word; 16-bit little-endian) and
// then one run-length coded row after another, each 8 bits a pixel: a 16-bit byte count, then
// packets: a byte c; 0 ends the row; with its high bit set, the next byte is repeated c & 0x7F
// times; otherwise the next c bytes are pixels. The closing 0 alone ends the row, as other
// readers take it too; the byte count is skipped, so one that leaves out the closing 0 does
// no harm. Runs and literals that go past the row's width are cut at it (a literal's bytes
// past it are skipped); a row that ends short is filled with colour 0.
//
// The PAL file is a 40-byte header ("AH", version, size, file type, subtype, board, graphics
// mode, the highest colour index, the largest red, green and blue values, "Dr. Halo") and
// then 16-bit (red, green, blue) triples, each scaled by its channel's largest value. The file
// is read in 512-byte blocks and a triple never straddles two: what is left of a block too
// short for one is skipped.
//
// Without a palette (or with one that cannot be read whole) the picture is grey: colour n is
// grey level n, except that a picture of colours 0 and 1 alone, the common line drawing, is
// black on white.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 6;

constexpr std::size_t kPaletteHeaderSize = 40;
constexpr std::size_t kPaletteBlockSize = 512;
constexpr std::size_t kPaletteEntrySize = 6;
constexpr std::uint32_t kColours = 256;
// A palette of 256 colours takes four blocks; anything much larger is not a palette.
constexpr std::uint64_t kMaxPaletteFileSize = 64 * 1024;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The colours of a PAL file; empty when it is not one or is cut short.
std::vector<Rgb> readPalette(std::span<const std::uint8_t> file)
{
    ByteReader header(file);
    const std::uint8_t id0 = header.u8();
    const std::uint8_t id1 = header.u8();
    header.skip(10); // version, size, file type, subtype, board, graphics mode
    const auto maxIndex = static_cast<std::int16_t>(header.u16le());
    const std::uint16_t maxValue[3] = {header.u16le(), header.u16le(), header.u16le()};
    if (!header.ok() || file.size() < kPaletteHeaderSize || id0 != 'A' || id1 != 'H' || maxIndex < 0 ||
        maxValue[0] == 0 || maxValue[1] == 0 || maxValue[2] == 0) {
        return {};
    }
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(maxIndex) + 1, kColours);
    const auto scale = [](std::uint16_t value, std::uint16_t max) {
        return static_cast<std::uint8_t>(value >= max ? 255 : (value * 255u + max / 2) / max);
    };
    try {
        std::vector<Rgb> colours;
        colours.reserve(count);
        std::size_t at = kPaletteHeaderSize;
        while (colours.size() < count) {
            if (kPaletteBlockSize - at % kPaletteBlockSize < kPaletteEntrySize) {
                at += kPaletteBlockSize - at % kPaletteBlockSize;
            }
            if (at + kPaletteEntrySize > file.size()) {
                return {};
            }
            const std::uint8_t* e = file.data() + at;
            colours.push_back({scale(static_cast<std::uint16_t>(e[0] | e[1] << 8), maxValue[0]),
                               scale(static_cast<std::uint16_t>(e[2] | e[3] << 8), maxValue[1]),
                               scale(static_cast<std::uint16_t>(e[4] | e[5] << 8), maxValue[2])});
            at += kPaletteEntrySize;
        }
        return colours;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<Rgb> companionPalette(const DecodeInput& input)
{
    if (input.services == nullptr) {
        return {};
    }
    try {
        std::vector<std::uint8_t> file;
        if (!input.services->readCompanionFile("pal", kMaxPaletteFileSize, file)) {
            return {};
        }
        return readPalette(file);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Decodes one row's packets from data[at] on into row (width pixels); at moves past the row's
// closing 0. False when the data ends first, except at the very end of a picture whose last
// row is whole, which a writer may leave without its closing 0.
bool decodeRow(std::span<const std::uint8_t> data, std::size_t& at, std::uint8_t* row, std::size_t width, bool lastRow)
{
    std::size_t x = 0;
    for (;;) {
        if (at >= data.size()) {
            if (lastRow && x == width) {
                return true;
            }
            return false;
        }
        const std::uint8_t code = data[at++];
        if (code == 0) {
            break;
        }
        const std::size_t count = code & 0x7F;
        const std::size_t kept = std::min(count, width - x);
        if ((code & 0x80) != 0) {
            if (at >= data.size()) {
                return false;
            }
            std::memset(row + x, data[at++], kept);
        } else {
            if (count > data.size() - at) {
                return false;
            }
            std::memcpy(row + x, data.data() + at, kept);
            at += count;
        }
        x += kept;
    }
    std::memset(row + x, 0, width - x);
    return true;
}

class CutFormat final : public PictureFormat {
public:
    explicit CutFormat(const DecodeInput& input) : input_(input), data_(input.bytes) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        ByteReader reader(data_);
        header.width = reader.u16le();
        header.height = reader.u16le();
        reader.skip(2);
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        header.bitsPerPixel = 8;
        header.paletteEntries = kColours;
        return DecodeStatus::Ok;
    }
    // Every row takes its byte count and at least one packet or its closing 0: a file too
    // short for that is not worth a bitmap of the size it claims.
    DecodeStatus checkData(const PictureHeader& header) override
    {
        const auto height = static_cast<std::size_t>(header.height);
        return data_.size() - kHeaderSize < 3 * height - 1 ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        const std::int32_t width = out.width();
        const std::int32_t height = out.height();
        std::size_t at = kHeaderSize;
        bool onlyZeroAndOne = true;
        for (std::int32_t y = 0; y < height; ++y) {
            if (data_.size() - at < 2) {
                return DecodeStatus::Truncated;
            }
            at += 2; // the row's byte count
            std::uint8_t* row = out.row(y);
            if (!decodeRow(data_, at, row, width, y == height - 1)) {
                return DecodeStatus::Truncated;
            }
            onlyZeroAndOne = onlyZeroAndOne && std::all_of(row, row + width, [](std::uint8_t v) { return v <= 1; });
        }
        const std::vector<Rgb> palette = companionPalette(input_);
        if (!palette.empty()) {
            for (std::uint32_t i = 0; i < kColours; ++i) {
                const Rgb c = i < palette.size() ? palette[i] : Rgb{};
                out.setPaletteEntry(i, c.red, c.green, c.blue);
            }
            return DecodeStatus::Ok;
        }
        for (std::uint32_t i = 0; i < kColours; ++i) {
            const auto grey = static_cast<std::uint8_t>(i == 1 && onlyZeroAndOne ? 255 : i);
            out.setPaletteEntry(i, grey, grey, grey);
        }
        return DecodeStatus::Ok;
    }

private:
    const DecodeInput& input_;
    std::span<const std::uint8_t> data_;
};

} // namespace

DecodeStatus decodeCut(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    CutFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
