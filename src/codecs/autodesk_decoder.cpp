// Autodesk Animator pictures and cels (cel, pic): a 32-byte little-endian header (signature
// 0x9119, width, height, placement, 8 bits a pixel, no compression, the pixel data's size),
// a 256-entry palette of 6-bit red, green and blue values, then one byte a pixel, top row
// first. The result is an 8-bit indexed picture. The placement is where a cel goes on the
// screen, not part of the picture, and is ignored.
//
// Animator's first version also saved full-screen pictures with no header at all: the palette
// and the 320 x 200 pixels, 64,768 bytes in all. Such a file is recognised only by that exact
// size and a palette of 6-bit values throughout.
//
// Other programs use the same extensions for unrelated formats (Animator Pro's chunked
// pictures, PC Paint, Softimage...): anything that does not match one of these two layouts
// exactly is not supported, rather than decoded as something it is not.
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kPaletteSize = 768;
constexpr std::uint16_t kSignature = 0x9119;
constexpr std::int32_t kScreenWidth = 320;
constexpr std::int32_t kScreenHeight = 200;
constexpr std::size_t kScreenFileSize = kPaletteSize + kScreenWidth * kScreenHeight;

// A 6-bit palette value at 8 bits, in proportion. The VGA palette registers Animator loads
// the values into keep only the low six bits, so higher bits are dropped as there.
std::uint8_t paletteLevel(std::uint8_t value)
{
    return static_cast<std::uint8_t>(((value & 0x3F) * 255 + 31) / 63);
}

bool isScreenDump(std::span<const std::uint8_t> data)
{
    if (data.size() != kScreenFileSize) {
        return false;
    }
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        if (data[i] > 63) {
            return false;
        }
    }
    return true;
}

class AutodeskFormat final : public PictureFormat {
public:
    explicit AutodeskFormat(std::span<const std::uint8_t> data) : data_(data) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        header.bitsPerPixel = 8;
        header.paletteEntries = 256;
        ByteReader reader(data_);
        const std::uint16_t signature = reader.u16le();
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        if (signature != kSignature) {
            if (!isScreenDump(data_)) {
                return DecodeStatus::Unsupported;
            }
            palette_ = data_.first(kPaletteSize);
            pixels_ = data_.subspan(kPaletteSize);
            header.width = kScreenWidth;
            header.height = kScreenHeight;
            return DecodeStatus::Ok;
        }
        header.width = reader.u16le();
        header.height = reader.u16le();
        reader.skip(4); // placement on the screen
        const std::uint8_t bitsPerPixel = reader.u8();
        const std::uint8_t compression = reader.u8();
        const std::uint32_t dataSize = reader.u32le();
        reader.skip(16); // reserved
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        if (bitsPerPixel != 8 || compression != 0) {
            return DecodeStatus::Unsupported;
        }
        if (dataSize != header.width * header.height) {
            return header.width == 0 || header.height == 0 ? DecodeStatus::Corrupt : DecodeStatus::Unsupported;
        }
        const std::span<const std::uint8_t> rest = data_.subspan(kHeaderSize);
        palette_ = rest.first(rest.size() < kPaletteSize ? rest.size() : kPaletteSize);
        pixels_ = rest.subspan(palette_.size());
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader& header) override
    {
        const auto pixelBytes = static_cast<std::uint64_t>(header.width * header.height);
        return palette_.size() < kPaletteSize || pixels_.size() < pixelBytes ? DecodeStatus::Truncated
                                                                             : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            out.setPaletteEntry(i, paletteLevel(palette_[3 * i]), paletteLevel(palette_[3 * i + 1]),
                                paletteLevel(palette_[3 * i + 2]));
        }
        const auto rowBytes = static_cast<std::size_t>(out.width());
        for (std::int32_t y = 0; y < out.height(); ++y) {
            std::memcpy(out.row(y), pixels_.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        }
        return DecodeStatus::Ok;
    }

private:
    std::span<const std::uint8_t> data_;
    std::span<const std::uint8_t> palette_;
    std::span<const std::uint8_t> pixels_;
};

} // namespace

DecodeStatus decodeAutodesk(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    AutodeskFormat format(input.bytes);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
