#include "platform/linux/bmp_raster.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "codecs/bmp_format.h"

namespace vistorra {
namespace {

constexpr std::uint32_t kRgb = kBiRgb;
constexpr std::uint32_t kRle8 = kBiRle8;
constexpr std::uint32_t kRle4 = kBiRle4;
constexpr std::uint32_t kBitfields = kBiBitfields;
constexpr std::uint32_t kAlphaBitfields = kBiAlphaBitfields;
constexpr std::size_t kFileHeaderSize = kBmpFileHeaderSize;
constexpr std::size_t kCoreHeaderSize = kBmpCoreHeaderSize;
constexpr std::size_t kInfoHeaderSize = kBmpInfoHeaderSize;

std::uint32_t u16At(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at)
{
    return u16At(b, at) | u16At(b, at + 2) << 16;
}

std::uint32_t rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return red << 16 | green << 8 | blue;
}

} // namespace

BmpRaster::Channel BmpRaster::channelOf(std::uint32_t mask)
{
    if (mask == 0) {
        return {};
    }
    const int shift = std::countr_zero(mask);
    return {mask, shift, std::countr_one(mask >> shift)};
}

std::uint32_t BmpRaster::expand(std::uint32_t pixel, const Channel& channel)
{
    if (channel.bits == 0) {
        return 0;
    }
    const std::uint32_t value = (pixel >> channel.shift) & ((channel.bits >= 32 ? 0 : 1u << channel.bits) - 1);
    if (channel.bits >= 8) {
        return value >> (channel.bits - 8);
    }
    return value * 255 / ((1u << channel.bits) - 1);
}

std::string BmpRaster::parse(std::span<const std::uint8_t> file)
{
    file_ = file;
    if (file.size() < kFileHeaderSize + kCoreHeaderSize || file[0] != 'B' || file[1] != 'M') {
        return "not a BMP file";
    }
    pixelOffset_ = u32At(file, 10);
    const std::uint32_t headerSize = u32At(file, 14);
    std::uint64_t paletteOffset = kFileHeaderSize + std::uint64_t{headerSize};
    std::uint32_t paletteEntrySize = 4;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[3] = {};
    if (headerSize == kCoreHeaderSize) {
        width_ = static_cast<std::int32_t>(u16At(file, 18));
        height_ = static_cast<std::int32_t>(u16At(file, 20));
        bitsPerPixel_ = static_cast<int>(u16At(file, 24));
        compression_ = kRgb;
        paletteEntrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (file.size() < kFileHeaderSize + headerSize) {
            return "truncated BMP header";
        }
        width_ = static_cast<std::int32_t>(u32At(file, 18));
        const auto rawHeight = static_cast<std::int32_t>(u32At(file, 22));
        if (rawHeight == std::numeric_limits<std::int32_t>::min()) {
            return "impossible BMP height";
        }
        topDown_ = rawHeight < 0;
        height_ = topDown_ ? -rawHeight : rawHeight;
        bitsPerPixel_ = static_cast<int>(u16At(file, 28));
        compression_ = u32At(file, 30);
        colorsUsed = u32At(file, 46);
        if (compression_ == kBitfields || compression_ == kAlphaBitfields) {
            // A 40-byte header keeps its masks after itself; the longer ones inside.
            if (headerSize == kInfoHeaderSize) {
                paletteOffset += compression_ == kBitfields ? 12 : 16;
            }
            if (file.size() < kFileHeaderSize + kInfoHeaderSize + 12) {
                return "truncated BMP colour masks";
            }
            for (int i = 0; i < 3; ++i) {
                masks[i] = u32At(file, kFileHeaderSize + kInfoHeaderSize + 4 * static_cast<std::size_t>(i));
            }
        }
    } else {
        return "unsupported BMP header";
    }

    if (width_ <= 0 || height_ <= 0 || !isBmpBitDepth(bitsPerPixel_)) {
        return "impossible BMP dimensions or depth";
    }
    const bool rle = compression_ == kRle8 || compression_ == kRle4;
    const bool masked = compression_ == kBitfields || compression_ == kAlphaBitfields;
    if ((compression_ == kRle8 && bitsPerPixel_ != 8) || (compression_ == kRle4 && bitsPerPixel_ != 4) ||
        (masked && bitsPerPixel_ != 16 && bitsPerPixel_ != 32) || (!rle && !masked && compression_ != kRgb) ||
        (rle && topDown_)) {
        return "unsupported BMP compression";
    }
    if (!masked && bitsPerPixel_ == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (!masked && bitsPerPixel_ == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    red_ = channelOf(masks[0]);
    green_ = channelOf(masks[1]);
    blue_ = channelOf(masks[2]);

    palette_.clear();
    if (bitsPerPixel_ <= 8) {
        const std::uint32_t most = 1u << bitsPerPixel_;
        const std::uint32_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
        // Entries beyond the file's end stay black rather than making the file unreadable.
        palette_.assign(count, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = paletteOffset + std::uint64_t{i} * paletteEntrySize;
            if (at + 3 > file.size()) {
                break;
            }
            palette_[i] = rgb(file[at + 2], file[at + 1], file[at]);
        }
    }

    if (rle) {
        if (pixelOffset_ >= file.size()) {
            return "BMP pixel data outside the file";
        }
        return {};
    }
    stride_ = (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(bitsPerPixel_) + 31) / 32 * 4;
    if (pixelOffset_ > file.size() || stride_ > file.size() - pixelOffset_ ||
        static_cast<std::uint64_t>(height_) > (file.size() - pixelOffset_) / stride_) {
        return "BMP pixel data truncated";
    }
    return {};
}

std::uint32_t BmpRaster::pixelAt(const std::uint8_t* row, std::int64_t x) const
{
    const auto index = [&](std::uint32_t i) { return i < palette_.size() ? palette_[i] : 0u; };
    switch (bitsPerPixel_) {
    case 1:
        return index((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        return index((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
    case 8:
        return index(row[x]);
    case 24:
        return rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {
        const std::uint8_t* p = row + x * (bitsPerPixel_ / 8);
        std::uint32_t value = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
        if (bitsPerPixel_ == 32) {
            value |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        return rgb(expand(value, red_), expand(value, green_), expand(value, blue_));
    }
    }
}

bool BmpRaster::coversItsArea() const
{
    return compression_ != kRle8 && compression_ != kRle4;
}

void BmpRaster::draw(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
                     std::int64_t top) const
{
    if (bandWidth <= 0 || width_ <= 0) {
        return;
    }
    if (compression_ == kRle8 || compression_ == kRle4) {
        drawRle(band, bandWidth, bandTop, left, top);
        return;
    }
    const std::int64_t bandRows = static_cast<std::int64_t>(band.size() / static_cast<std::size_t>(bandWidth));
    const std::int64_t firstX = std::max<std::int64_t>(0, left);
    const std::int64_t endX = std::min<std::int64_t>(bandWidth, left + width_);
    if (firstX >= endX) {
        return;
    }
    const std::int64_t firstRow = std::max(bandTop, top);
    const std::int64_t endRow = std::min(bandTop + bandRows, top + height_);
    for (std::int64_t canvasY = firstRow; canvasY < endRow; ++canvasY) {
        const std::int64_t y = canvasY - top;
        const std::int64_t fileRow = topDown_ ? y : height_ - 1 - y;
        const std::uint8_t* row = file_.data() + pixelOffset_ + static_cast<std::uint64_t>(fileRow) * stride_;
        std::uint32_t* out = band.data() + (canvasY - bandTop) * bandWidth;
        if (bitsPerPixel_ == 24) {
            // The prepared file's usual layout, and screen-sized: worth a loop of its own.
            const std::uint8_t* in = row + 3 * (firstX - left);
            for (std::int64_t x = firstX; x < endX; ++x, in += 3) {
                out[x] = rgb(in[2], in[1], in[0]);
            }
            continue;
        }
        for (std::int64_t x = firstX; x < endX; ++x) {
            out[x] = pixelAt(row, x - left);
        }
    }
}

void BmpRaster::drawRle(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
                        std::int64_t top) const
{
    const bool rle8 = compression_ == kRle8;
    const std::int64_t bandRows = static_cast<std::int64_t>(band.size() / static_cast<std::size_t>(bandWidth));
    std::int64_t x = 0;
    std::int64_t rowFromBottom = 0;
    // Rows run bottom-up; a pixel outside the picture or the band is counted and dropped.
    const auto put = [&](std::uint32_t index) {
        const std::int64_t canvasX = left + x;
        const std::int64_t canvasY = top + (height_ - 1 - rowFromBottom) - bandTop;
        if (x < width_ && canvasX >= 0 && canvasX < bandWidth && canvasY >= 0 && canvasY < bandRows) {
            band[static_cast<std::size_t>(canvasY * bandWidth + canvasX)] =
                index < palette_.size() ? palette_[index] : 0u;
        }
        ++x;
    };
    const std::size_t size = file_.size();
    std::size_t i = static_cast<std::size_t>(pixelOffset_);
    while (i + 1 < size && rowFromBottom < height_) {
        const std::uint32_t count = file_[i];
        const std::uint32_t code = file_[i + 1];
        i += 2;
        if (count > 0) {
            for (std::uint32_t k = 0; k < count && x < width_; ++k) {
                put(rle8 ? code : (k & 1) ? (code & 0xF) : (code >> 4));
            }
            continue;
        }
        if (code == 0) {
            x = 0;
            ++rowFromBottom;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            if (i + 1 >= size) {
                return;
            }
            x += file_[i];
            rowFromBottom += file_[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = rle8 ? code : (code + 1) / 2;
            if (bytes > size - i) {
                return;
            }
            for (std::uint32_t k = 0; k < code && x < width_; ++k) {
                put(rle8 ? file_[i + k] : (k & 1) ? (file_[i + k / 2] & 0xF) : (file_[i + k / 2] >> 4));
            }
            i += (bytes + 1) & ~std::size_t{1};
        }
    }
}

} // namespace vistorra
