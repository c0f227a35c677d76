#include "codecs/bitmap.h"

#include <cstring>
#include <limits>
#include <utility>

#include "codecs/bmp_format.h"
#include "util/memory_advice.h"

namespace vistorra {
namespace {

constexpr std::size_t kFileHeaderSize = kBmpFileHeaderSize;
constexpr std::size_t kInfoHeaderSize = kBmpInfoHeaderSize;
constexpr std::size_t kCoreHeaderSize = kBmpCoreHeaderSize;
constexpr std::size_t kMaskBytes = kBmpMaskBytes;

void putU16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value)
{
    putU16(at, value & 0xFFFF);
    putU16(at + 2, value >> 16);
}

struct Offsets {
    std::uint64_t masks = 0;
    std::uint64_t palette = 0;
    std::uint64_t pixels = 0;
    std::uint64_t stride = 0;
    std::uint64_t total = 0;
};

// Where each part of the file goes, or total 0 when the layout is impossible or too large.
Offsets offsetsOf(const BitmapLayout& layout)
{
    Offsets o;
    if (layout.width <= 0 || layout.height <= 0 || !isBmpBitDepth(layout.bitsPerPixel)) {
        return o;
    }
    if (layout.paletteEntries > 0 && (layout.bitsPerPixel > 8 || layout.paletteEntries > (1u << layout.bitsPerPixel))) {
        return o;
    }
    if (layout.bitfields && layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) {
        return o;
    }
    const bool core = layout.headerForm == BmpHeaderForm::Core;
    if (core && (layout.width > 0xFFFF || layout.height > 0xFFFF || layout.bitfields)) {
        return o;
    }
    const std::uint64_t header = kFileHeaderSize + (core ? kCoreHeaderSize : kInfoHeaderSize);
    o.masks = header;
    o.palette = header + (layout.bitfields ? kMaskBytes : 0);
    o.pixels = o.palette + std::uint64_t{layout.paletteEntries} * (core ? 3 : 4);
    o.stride = bmpRowStride(layout.width, layout.bitsPerPixel);
    const std::uint64_t total = o.pixels + o.stride * static_cast<std::uint64_t>(layout.height);
    if (o.stride == 0 || total > std::numeric_limits<std::uint32_t>::max()) {
        return o;
    }
    o.total = total;
    return o;
}

} // namespace

std::uint64_t bmpRowStride(std::int64_t width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0 || width > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel);
    const std::uint64_t stride = (bits + 31) / 32 * 4;
    return stride > std::numeric_limits<std::uint32_t>::max() ? 0 : stride;
}

std::uint64_t bmpFileSize(const BitmapLayout& layout)
{
    return offsetsOf(layout).total;
}

bool isBmpLayoutValid(const BitmapLayout& layout)
{
    const bool paletteFits = layout.paletteEntries == 0 ||
                             (layout.bitsPerPixel <= 8 && layout.paletteEntries <= (1u << layout.bitsPerPixel));
    const bool masksFit = !layout.bitfields || layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32;
    return layout.width > 0 && layout.height > 0 && isBmpBitDepth(layout.bitsPerPixel) && paletteFits && masksFit;
}

DecodeStatus Bitmap::allocate(const BitmapLayout& layout, const DecodeLimits& limits)
{
    *this = Bitmap{};
    if (const DecodeStatus status = checkBitmapLimits(limits, layout); status != DecodeStatus::Ok) {
        return status;
    }
    const Offsets o = offsetsOf(layout);
    if (o.total == 0) {
        return DecodeStatus::TooLarge;
    }
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[o.total]);
    if (!data) {
        return DecodeStatus::TooLarge;
    }
    // A wallpaper-sized bitmap is filled once from end to end: large pages make that much
    // cheaper (fewer page faults, fewer TLB misses).
    constexpr std::uint64_t kLargePagesFrom = std::uint64_t{4} << 20;
    if (o.total >= kLargePagesFrom) {
        adviseLargePages(data.get(), static_cast<std::size_t>(o.total));
    }
    data_ = std::move(data);
    size_ = static_cast<std::size_t>(o.total);
    layout_ = layout;
    stride_ = static_cast<std::size_t>(o.stride);
    verbatim_ = false;
    masks_ = data_.get() + o.masks;
    palette_ = data_.get() + o.palette;
    pixels_ = data_.get() + o.pixels;
    std::memset(data_.get(), 0, static_cast<std::size_t>(o.pixels));

    std::uint8_t* p = data_.get();
    p[0] = 'B';
    p[1] = 'M';
    putU32(p + 2, static_cast<std::uint32_t>(o.total));
    putU32(p + 10, static_cast<std::uint32_t>(o.pixels));
    if (layout.headerForm == BmpHeaderForm::Core) {
        putU32(p + 14, kCoreHeaderSize);
        putU16(p + 18, static_cast<std::uint32_t>(layout.width));
        putU16(p + 20, static_cast<std::uint32_t>(layout.height));
        putU16(p + 22, 1);
        putU16(p + 24, layout.bitsPerPixel);
    } else {
        const std::uint32_t imageSize =
            static_cast<std::uint32_t>(o.stride * static_cast<std::uint64_t>(layout.height));
        putU32(p + 14, kInfoHeaderSize);
        putU32(p + 18, static_cast<std::uint32_t>(layout.width));
        putU32(p + 22, static_cast<std::uint32_t>(layout.height));
        putU16(p + 26, 1);
        putU16(p + 28, layout.bitsPerPixel);
        putU32(p + 30, layout.bitfields ? 3 : 0); // BI_BITFIELDS : BI_RGB
        putU32(p + 34, imageSize);
        putU32(p + 46, layout.paletteEntries);
    }

    // The file must not depend on stale memory.
    clearRowPadding();
    return DecodeStatus::Ok;
}

void Bitmap::clearRowPadding()
{
    if (verbatim_ || pixels_ == nullptr) {
        return;
    }
    const std::size_t usedBytes =
        static_cast<std::size_t>((static_cast<std::uint64_t>(layout_.width) * layout_.bitsPerPixel + 7) / 8);
    if (usedBytes < stride_) {
        for (std::int32_t y = 0; y < layout_.height; ++y) {
            std::memset(pixels_ + static_cast<std::size_t>(y) * stride_ + usedBytes, 0, stride_ - usedBytes);
        }
    }
}

void Bitmap::clearUnusedBits()
{
    if (verbatim_ || pixels_ == nullptr) {
        return;
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(layout_.width) * layout_.bitsPerPixel;
    const unsigned usedInLast = static_cast<unsigned>(bits % 8);
    if (usedInLast == 0) {
        return;
    }
    const auto last = static_cast<std::size_t>(bits / 8);
    const auto keep = static_cast<std::uint8_t>(0xFF << (8 - usedInLast));
    for (std::int32_t y = 0; y < layout_.height; ++y) {
        pixels_[static_cast<std::size_t>(y) * stride_ + last] &= keep;
    }
}

DecodeStatus Bitmap::allocateVerbatimFile(std::uint64_t fileSize, std::int32_t width, std::int32_t height,
                                          std::uint16_t bitsPerPixel, const DecodeLimits& limits)
{
    *this = Bitmap{};
    if (const DecodeStatus status = checkPictureSize(limits, width, height); status != DecodeStatus::Ok) {
        return status;
    }
    if (fileSize == 0 || fileSize > limits.maxAllocation || fileSize > std::numeric_limits<std::uint32_t>::max()) {
        return DecodeStatus::TooLarge;
    }
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[fileSize]);
    if (!data) {
        return DecodeStatus::TooLarge;
    }
    data_ = std::move(data);
    size_ = static_cast<std::size_t>(fileSize);
    layout_ = BitmapLayout{width, height, bitsPerPixel, 0, false, BmpHeaderForm::Info};
    verbatim_ = true;
    return DecodeStatus::Ok;
}

void Bitmap::setPaletteEntry(std::uint32_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (verbatim_ || index >= layout_.paletteEntries) {
        return;
    }
    const std::size_t entrySize = layout_.headerForm == BmpHeaderForm::Core ? 3 : 4;
    std::uint8_t* entry = palette_ + index * entrySize;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
}

void Bitmap::setMasks(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    if (verbatim_ || !layout_.bitfields) {
        return;
    }
    putU32(masks_, red);
    putU32(masks_ + 4, green);
    putU32(masks_ + 8, blue);
}

} // namespace vistorra
