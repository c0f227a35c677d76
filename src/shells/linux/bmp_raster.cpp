#include "shells/linux/bmp_raster.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/decode_status.h"

namespace vistorra {
namespace {

std::uint32_t rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return red << 16 | green << 8 | blue;
}

bool isRunLength(const DibInfo& info)
{
    return info.compression == kBiRle8 || info.compression == kBiRle4;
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
    width_ = height_ = 0;
    BmpFileLayout layout;
    if (const DecodeStatus status = readBmpFile(file, layout); status != DecodeStatus::Ok) {
        return std::string("cannot show the BMP file: ") + toString(status);
    }
    info_ = layout.dib;
    width_ = info_.width;
    height_ = info_.height;
    bitsPerPixel_ = info_.bitsPerPixel;
    pixelOffset_ = layout.pixelOffset;
    stride_ = dibRowStride(info_);

    std::uint32_t masks[3] = {info_.redMask, info_.greenMask, info_.blueMask};
    if (!info_.bitfields && bitsPerPixel_ == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (!info_.bitfields && bitsPerPixel_ == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    red_ = channelOf(masks[0]);
    green_ = channelOf(masks[1]);
    blue_ = channelOf(masks[2]);

    // readBmpFile has checked that the whole table lies inside the file.
    palette_.assign(info_.paletteEntries, 0);
    const std::size_t table = layout.dibStart + info_.paletteOffset;
    for (std::uint32_t i = 0; i < info_.paletteEntries; ++i) {
        const std::uint8_t* entry = file.data() + table + std::size_t{i} * info_.paletteEntrySize;
        palette_[i] = rgb(entry[2], entry[1], entry[0]);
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
    return !isRunLength(info_);
}

void BmpRaster::draw(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
                     std::int64_t top, Columns columns) const
{
    columns = {std::max<std::int64_t>(0, columns.begin), std::min<std::int64_t>(bandWidth, columns.end)};
    if (bandWidth <= 0 || width_ <= 0 || columns.begin >= columns.end) {
        return;
    }
    if (isRunLength(info_)) {
        drawRle(band, bandWidth, bandTop, left, top, columns);
        return;
    }
    const std::int64_t bandRows = static_cast<std::int64_t>(band.size() / static_cast<std::size_t>(bandWidth));
    const std::int64_t firstX = std::max(columns.begin, left);
    const std::int64_t endX = std::min(columns.end, left + width_);
    if (firstX >= endX) {
        return;
    }
    const std::int64_t firstRow = std::max(bandTop, top);
    const std::int64_t endRow = std::min(bandTop + bandRows, top + height_);
    for (std::int64_t canvasY = firstRow; canvasY < endRow; ++canvasY) {
        const std::int64_t y = canvasY - top;
        const std::int64_t fileRow = info_.topDown ? y : height_ - 1 - y;
        const std::uint8_t* row = file_.data() + pixelOffset_ + static_cast<std::uint64_t>(fileRow) * stride_;
        std::uint32_t* out = band.data() + (canvasY - bandTop) * bandWidth;
        if (bitsPerPixel_ == 24) {
            // The prepared file's usual layout, and screen-sized: worth a loop of its own. Blue,
            // green, red and the next byte, read as one little-endian word, are 0x..RRGGBB; the
            // last pixel is read byte by byte, since nothing may follow it in memory.
            const std::uint8_t* in = row + 3 * (firstX - left);
            const std::int64_t wordEndX = endX - 1;
            std::int64_t x = firstX;
            if constexpr (std::endian::native == std::endian::little) {
                for (; x < wordEndX; ++x, in += 3) {
                    std::uint32_t word;
                    std::memcpy(&word, in, sizeof word);
                    out[x] = word & 0xFFFFFFu;
                }
            }
            for (; x < endX; ++x, in += 3) {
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
                        std::int64_t top, Columns columns) const
{
    const std::int64_t bandRows = static_cast<std::int64_t>(band.size() / static_cast<std::size_t>(bandWidth));
    // Rows run bottom-up; the walk gives only pixels inside the picture, and those outside the
    // band are dropped here. The stream was checked by parse().
    const auto put = [&](std::uint32_t x, std::uint32_t rowFromBottom, unsigned index) {
        const std::int64_t canvasX = left + x;
        const std::int64_t canvasY = top + (height_ - 1 - std::int64_t{rowFromBottom}) - bandTop;
        if (canvasX >= columns.begin && canvasX < columns.end && canvasY >= 0 && canvasY < bandRows) {
            band[static_cast<std::size_t>(canvasY * bandWidth + canvasX)] =
                index < palette_.size() ? palette_[index] : 0u;
        }
    };
    walkRunLengths(file_.subspan(static_cast<std::size_t>(pixelOffset_)), info_, put);
}

} // namespace vistorra
