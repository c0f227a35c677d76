#pragma once
// A decoded picture laid out in memory as the BMP file it will be written as: file header,
// info header, colour masks, colour table, then the pixel rows bottom-up, each padded to a
// multiple of four bytes. Decoders write straight into the rows, and the writer hands the
// whole buffer to the disk in one call: no second copy of the pixels ever exists.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"

namespace vistorra {

enum class BmpHeaderForm {
    Info, // 40-byte BITMAPINFOHEADER, 4-byte colour table entries
    Core, // 12-byte BITMAPCOREHEADER, 16-bit width and height, 3-byte colour table entries
};

struct BitmapLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitsPerPixel = 24;  // 1, 4, 8, 16, 24 or 32
    std::uint32_t paletteEntries = 0; // only for 1, 4 and 8 bits; at most 1 << bitsPerPixel
    bool bitfields = false;           // 16 or 32 bits with BI_BITFIELDS colour masks
    BmpHeaderForm headerForm = BmpHeaderForm::Info;
};

// Bytes in one padded row, or 0 when it would not fit in 32 bits.
std::uint64_t bmpRowStride(std::int64_t width, int bitsPerPixel);
// The size of the whole BMP file for this layout, or 0 when the layout is invalid or the file
// would not fit the format's 32-bit size fields.
std::uint64_t bmpFileSize(const BitmapLayout& layout);
// True when the layout describes a bitmap at all (positive sides, one of the six depths, a
// colour table the depth can index, masks only at 16 or 32 bits), whatever its size.
bool isBmpLayoutValid(const BitmapLayout& layout);

class Bitmap {
public:
    // Allocates the file buffer at its final size and fills in every header field. Returns
    // TooLarge when the picture exceeds the limits or the file would not fit 32-bit fields (or
    // memory), Corrupt for an impossible layout (width or height not positive, a depth other
    // than the six, palette entries out of range). Pixels are not cleared, except the padding
    // at each row's end, which is zero. On failure the bitmap is left empty.
    DecodeStatus allocate(const BitmapLayout& layout, const DecodeLimits& limits);

    // Makes room for a whole file that is to be written back byte for byte (RLE bitmaps), of
    // fileSize bytes, for a picture of the given size and depth; the caller fills fileBytes()
    // in. TooLarge beyond the limits or memory; on failure the bitmap is left empty.
    DecodeStatus allocateVerbatimFile(std::uint64_t fileSize, std::int32_t width, std::int32_t height,
                                      std::uint16_t bitsPerPixel, const DecodeLimits& limits);
    std::span<std::uint8_t> verbatimFileBytes()
    {
        return verbatim_ ? std::span<std::uint8_t>(data_.get(), size_) : std::span<std::uint8_t>();
    }

    bool empty() const { return fileBytes().empty(); }
    const BitmapLayout& layout() const { return layout_; }
    std::int32_t width() const { return layout_.width; }
    std::int32_t height() const { return layout_.height; }
    std::size_t stride() const { return stride_; }
    bool isVerbatim() const { return verbatim_; }

    // Row y counted from the top of the picture (rows are stored bottom-up).
    std::uint8_t* row(std::int32_t y) { return pixels_ + static_cast<std::size_t>(layout_.height - 1 - y) * stride_; }
    const std::uint8_t* row(std::int32_t y) const
    {
        return pixels_ + static_cast<std::size_t>(layout_.height - 1 - y) * stride_;
    }
    // All pixel rows, bottom row first.
    std::span<std::uint8_t> pixelBytes() { return {pixels_, stride_ * static_cast<std::size_t>(layout_.height)}; }

    // Zeroes the bytes that pad each row to four bytes (allocate already did; this is for
    // memory that was used for something else meanwhile).
    void clearRowPadding();
    // Zeroes the bits of each row's last byte beyond the picture's width (pictures of 1 or
    // 4 bits per pixel): a decoder that copies whole bytes from a library's row buffer leaves
    // whatever that buffer held there, and the file must not depend on it.
    void clearUnusedBits();

    void setPaletteEntry(std::uint32_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void setMasks(std::uint32_t red, std::uint32_t green, std::uint32_t blue);

    // The complete BMP file.
    std::span<const std::uint8_t> fileBytes() const { return {data_.get(), size_}; }

private:
    BitmapLayout layout_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t stride_ = 0;
    std::uint8_t* palette_ = nullptr;
    std::uint8_t* masks_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    bool verbatim_ = false;
};

} // namespace vistorra
