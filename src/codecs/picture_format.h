#pragma once
// One run for every raster format: the format reads its header into a picture size and a
// bitmap layout, the runner checks them against the caller's limits and allocates the bitmap
// and the format's working memory at their final sizes, the format decodes the pixels into
// the bitmap it is given, and the runner leaves the bitmap empty when that fails. A format
// then holds only what is its own; the limits, the allocations and the clean-up on failure
// are written once. A format whose bitmap is not a layout's rows (a run-length file kept as
// read, a metafile drawn on a surface of its own) says so in its header, and its bitmap is
// checked against the same limits.

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"
#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"

namespace vistorra {

// Who allocates the bitmap once the picture fits the limits.
enum class BitmapAllocation {
    // The runner, at the header's layout.
    Layout,
    // The runner, as a BMP file of the header's verbatimFileBytes that the format fills as it
    // is stored; the layout is what the file unpacks to, and is what the limits are checked on.
    VerbatimFile,
    // The format, at the header's layout, when it has drawn the picture on a surface of its
    // own (counted in ownBufferBytes) and copies it out.
    Format,
};

// What a format's header says before any pixel is read.
struct PictureHeader {
    // As the file states them (a field may hold more than a bitmap's side can).
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t paletteEntries = 0;
    bool bitfields = false;
    BmpHeaderForm headerForm = BmpHeaderForm::Info;
    // Bytes of working memory the decode needs beside the bitmap (a row of samples, a run
    // buffer): checked with the bitmap against the limits and handed to decodePixels.
    std::uint64_t scratchBytes = 0;
    // Bytes the format allocates for itself during the decode (a library's strip buffers):
    // counted against the limits with the bitmap, not allocated by the runner.
    std::uint64_t ownBufferBytes = 0;
    BitmapAllocation allocation = BitmapAllocation::Layout;
    std::uint64_t verbatimFileBytes = 0; // with BitmapAllocation::VerbatimFile

    static PictureHeader of(const BitmapLayout& layout, std::uint64_t scratchBytes = 0)
    {
        return {layout.width,     layout.height,     layout.bitsPerPixel, layout.paletteEntries,
                layout.bitfields, layout.headerForm, scratchBytes};
    }
};

class PictureFormat {
public:
    // Reads the header; nothing of the picture's size is allocated yet.
    virtual DecodeStatus readHeader(PictureHeader& header) = 0;
    // Called once the picture fits the limits, before anything of its size is allocated: a
    // file too short for what its header declares is refused here (Truncated).
    virtual DecodeStatus checkData(const PictureHeader&) { return DecodeStatus::Ok; }
    // Decodes the pixels (and the colour table or masks) into out, allocated as the header
    // asked (empty when the format allocates it), with scratch the header's scratchBytes long.
    virtual DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) = 0;

protected:
    ~PictureFormat() = default;
};

// Fills out's colour table with an even grey ramp from black to white.
void setGreyPalette(Bitmap& out);

// header → limits → check of the data → allocation → decode; out is empty unless Ok.
DecodeStatus runDecoder(PictureFormat& format, const DecodeLimits& limits, Bitmap& out);

} // namespace vistorra
