#pragma once
// The info header of a device-independent bitmap, shared by the BMP and icon decoders and the
// X11 shell: one reader for the seven header forms, with every value checked before any pixel
// is touched, and one reading of run-length pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "codecs/bmp_format.h"
#include "codecs/decode_status.h"

namespace vistorra {

struct DibInfo {
    std::uint32_t headerSize = 0; // 12, 40, 52, 56, 64, 108 or 124
    bool core = false;            // the 12-byte form: 16-bit sizes, 3-byte colour table entries
    std::int32_t width = 0;
    std::int32_t height = 0; // rows stored, always positive
    bool topDown = false;    // the height was negative: the top row comes first
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb; // kBiRgb, kBiRle8, kBiRle4 or kBiBitfields
    bool bitfields = false;             // the masks below come from the file
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t paletteEntries = 0; // colour table entries that index pixels (up to 8 bits a pixel)
    std::size_t paletteEntrySize = 4; // 3 for the core form
    std::size_t paletteOffset = 0;    // from the header's start: past the header and any masks
    // From the header's start to the end of the colour table, counting the optional table that
    // 16- to 32-bit pictures may carry: where the pixels start when no file header says so.
    std::uint64_t colourEnd = 0;
};

// True for the header sizes that open a DIB: 12, 40, 52, 56, 64, 108, 124.
bool isDibHeaderSize(std::uint32_t size);

// Reads the header, and the masks that follow a 40-byte header, from the start of dib; pixelsAt
// is where a file header says the pixels start, from the DIB's start, when there is one (no
// room for masks there means they were left out). A colour table count beyond what the depth
// indexes is taken as the whole table. Returns Unsupported for valid variants we do not decode
// (JPEG or PNG inside, OS/2 Huffman or 24-bit run lengths, 2 bits a pixel), Corrupt for
// impossible values, Truncated when the header itself is cut short.
DecodeStatus readDibHeader(std::span<const std::uint8_t> dib, DibInfo& info,
                           std::uint64_t pixelsAt = std::numeric_limits<std::uint64_t>::max());

// Bytes in one stored row, padded to four bytes.
std::uint64_t dibRowStride(const DibInfo& info);

// The bytes the uncompressed rows need: the last row may lack its padding.
std::uint64_t dibPixelBytesNeeded(const DibInfo& info);

// Walks a BI_RLE8 or BI_RLE4 stream and calls put(x, row, index) for every pixel that lands
// inside the picture, row 0 being the first row stored (the bottom one). Runs, absolute runs
// and deltas may go past a row's last pixel, as common writers encode a row's padding: what
// lies past the row is dropped, and the row's later pixels with it until the next line end.
// The walk ends at the end-of-bitmap code or as soon as the position leaves the picture at the
// top; Ok then, Truncated when the stream ends first. Linear in the stream's length whatever
// the declared size; a put that does nothing makes it a check of the stream.
template <typename Put>
DecodeStatus walkRunLengths(std::span<const std::uint8_t> stream, const DibInfo& info, Put&& put)
{
    const bool fourBit = info.compression == kBiRle4;
    const auto width = static_cast<std::uint32_t>(info.width);
    const auto height = static_cast<std::uint32_t>(info.height);
    const std::size_t size = stream.size();
    std::uint32_t x = 0;
    std::uint32_t row = 0;
    std::size_t at = 0;
    while (row < height) {
        if (size - at < 2) {
            return DecodeStatus::Truncated;
        }
        const std::uint8_t count = stream[at];
        const std::uint8_t code = stream[at + 1];
        at += 2;
        if (count > 0) { // one index repeated, or two indices in turn
            const std::uint32_t inside = std::min<std::uint32_t>(count, width - x);
            for (std::uint32_t k = 0; k < inside; ++k) {
                put(x + k, row, fourBit ? ((k & 1) ? code & 0xF : code >> 4) : code);
            }
            x += inside;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0;
            ++row;
            break;
        case 1: // end of bitmap
            return DecodeStatus::Ok;
        case 2: // delta: right and up
            if (size - at < 2) {
                return DecodeStatus::Truncated;
            }
            x = std::min<std::uint32_t>(x + stream[at], width);
            row += stream[at + 1];
            at += 2;
            break;
        default: { // `code` indices as they are, padded to a 16-bit boundary
            const std::size_t bytes = fourBit ? (code + 1u) / 2 : code;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (size - at < padded) {
                return DecodeStatus::Truncated;
            }
            const std::uint8_t* indices = stream.data() + at;
            const std::uint32_t inside = std::min<std::uint32_t>(code, width - x);
            for (std::uint32_t k = 0; k < inside; ++k) {
                put(x + k, row, fourBit ? ((k & 1) ? indices[k / 2] & 0xF : indices[k / 2] >> 4) : indices[k]);
            }
            x += inside;
            at += padded;
            break;
        }
        }
    }
    return DecodeStatus::Ok;
}

// Where the parts of a BMP file, or of a bare DIB without the file header, lie.
struct BmpFileLayout {
    DibInfo dib;
    bool hasFileHeader = false;
    std::size_t dibStart = 0;    // where the info header starts
    std::size_t pixelOffset = 0; // where the rows or the run-length stream start
};

// Reads the headers and checks that the colour table and the pixels lie inside the data:
// every uncompressed row (the last one may lack its padding), or a run-length stream that
// ends as walkRunLengths() requires. The one reading of BMP files for the decoder and for the
// shells that draw the prepared file, so that whatever preparation writes is drawn.
DecodeStatus readBmpFile(std::span<const std::uint8_t> data, BmpFileLayout& layout);

} // namespace vistorra
