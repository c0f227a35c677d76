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

DecodeStatus decodePicture(std::span<const std::uint8_t> palette, std::span<const std::uint8_t> pixels,
                           std::int32_t width, std::int32_t height, const DecodeLimits& limits, Bitmap& out)
{
    if (const DecodeStatus status = checkPictureSize(limits, width, height); status != DecodeStatus::Ok) {
        return status;
    }
    const std::uint64_t pixelBytes =
        std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
    if (palette.size() < kPaletteSize || pixels.size() < pixelBytes) {
        return DecodeStatus::Truncated;
    }
    BitmapLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = 8;
    layout.paletteEntries = 256;
    if (const DecodeStatus status = out.allocate(layout, limits); status != DecodeStatus::Ok) {
        return status;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        out.setPaletteEntry(i, paletteLevel(palette[3 * i]), paletteLevel(palette[3 * i + 1]),
                            paletteLevel(palette[3 * i + 2]));
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(out.row(y), pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus decodeAutodesk(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    const std::span<const std::uint8_t> data = input.bytes;
    ByteReader reader(data);
    const std::uint16_t signature = reader.u16le();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (signature != kSignature) {
        if (isScreenDump(data)) {
            return decodePicture(data.first(kPaletteSize), data.subspan(kPaletteSize), kScreenWidth, kScreenHeight,
                                 limits, out);
        }
        return DecodeStatus::Unsupported;
    }
    const std::uint16_t width = reader.u16le();
    const std::uint16_t height = reader.u16le();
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
    if (dataSize != std::uint32_t{width} * height) {
        return width == 0 || height == 0 ? DecodeStatus::Corrupt : DecodeStatus::Unsupported;
    }
    const std::span<const std::uint8_t> rest = data.subspan(kHeaderSize);
    const std::size_t paletteBytes = rest.size() < kPaletteSize ? rest.size() : kPaletteSize;
    return decodePicture(rest.first(paletteBytes), rest.subspan(paletteBytes), width, height, limits, out);
}

} // namespace vistorra
