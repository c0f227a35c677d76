#pragma once
// The device-independent bitmaps inside metafile records, read into canvas pictures: every
// depth, run lengths, colour masks, top-down rows, and JPEG or PNG inside. A picture larger
// than its place in the output is read at a reduced resolution (whole pixels averaged), so
// that its memory follows the output's size and not the file's claims.

#include <cstdint>
#include <span>

#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"
#include "codecs/metafile/canvas.h"

namespace vistorra::metafile {

struct DibRequest {
    std::span<const std::uint8_t> info; // header, masks and colour table
    std::span<const std::uint8_t> bits; // the pixel data
    bool paletteIndexes = false;        // DIB_PAL_COLORS: the table holds palette indexes
    const Palette* palette = nullptr;   // the palette they index (none: the system's 16 colours)
    bool useAlpha = false;              // 32-bit pixels carry premultiplied alpha
    std::uint64_t maxPixels = 0;        // of the picture as read; it is reduced to fit
    DecodeLimits limits;                // for pictures decoded by other decoders
};

// The picture and how much it was reduced (each output pixel stands for scale × scale stored
// pixels). Corrupt, Truncated, Unsupported or TooLarge when it cannot be read.
DecodeStatus readDibImage(const DibRequest& request, Image& out, int& scale);

// The size of a DIB without reading its pixels: false when the header cannot be read.
bool dibSize(std::span<const std::uint8_t> info, std::int32_t& width, std::int32_t& height);

// A packed DIB (header, table, then pixels, as WMF records and pattern brushes hold them):
// where its pixels start, or 0 when the header cannot be read.
std::size_t packedDibBitsOffset(std::span<const std::uint8_t> dib, bool paletteIndexes);

} // namespace vistorra::metafile
