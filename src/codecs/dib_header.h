#pragma once
// The info header of a device-independent bitmap, shared by the BMP and icon decoders: one
// reader for the seven header forms, with every value checked before any pixel is touched.

#include <cstddef>
#include <cstdint>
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

// Reads the header, and the masks that follow a 40-byte header, from the start of dib. Returns
// Unsupported for valid variants we do not decode (JPEG or PNG inside, OS/2 Huffman or 24-bit
// run lengths, 2 bits a pixel), Corrupt for impossible values (including more colour table
// entries than the depth can index), Truncated when the header itself is cut short.
DecodeStatus readDibHeader(std::span<const std::uint8_t> dib, DibInfo& info);

// Bytes in one stored row, padded to four bytes.
std::uint64_t dibRowStride(const DibInfo& info);

// The bytes the uncompressed rows need: the last row may lack its padding.
std::uint64_t dibPixelBytesNeeded(const DibInfo& info);

} // namespace vistorra
