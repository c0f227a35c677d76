// Windows icons (ico). An icon file holds several images; the one shown is the largest (by
// area, then by colour depth), drawn onto a white 24-bit bitmap of its size the way the
// desktop draws an icon: the AND mask clears to the background and the colour image is
// XOR-ed over it, or, for 32-bit images with an alpha channel, the colour is blended over white.
#include <bit>
#include <cstring>
#include <optional>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/dib_header.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct IconImage {
    std::span<const std::uint8_t> bytes;
    bool png = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    unsigned depth = 0; // bits per pixel, for choosing among images of equal area
};

bool isPng(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The size and depth an image really has, from its own header rather than the directory's
// one-byte fields (0 there means 256, and writers disagree about the rest).
std::optional<IconImage> describeImage(std::span<const std::uint8_t> bytes)
{
    IconImage image;
    image.bytes = bytes;
    if (isPng(bytes)) {
        ByteReader reader(bytes);
        reader.skip(16); // signature, IHDR length and type
        image.png = true;
        image.width = reader.u32be();
        image.height = reader.u32be();
        const unsigned bitDepth = reader.u8();
        const unsigned colourType = reader.u8();
        const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        image.depth = bitDepth * channels;
        if (!reader.ok()) {
            return std::nullopt;
        }
        return image;
    }
    DibInfo info;
    if (readDibHeader(bytes, info) != DecodeStatus::Ok) {
        return std::nullopt;
    }
    image.width = static_cast<std::uint64_t>(info.width);
    image.height = static_cast<std::uint64_t>(info.height / 2);
    image.depth = info.bitsPerPixel;
    return image;
}

bool better(const IconImage& candidate, const IconImage& best)
{
    const std::uint64_t candidateArea = candidate.width * candidate.height;
    const std::uint64_t bestArea = best.width * best.height;
    return candidateArea != bestArea ? candidateArea > bestArea : candidate.depth > best.depth;
}

// One channel's value under a colour mask, scaled to eight bits.
std::uint8_t maskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const int bits = std::popcount(mask);
    if (bits >= 8) {
        return static_cast<std::uint8_t>(value >> (bits - 8));
    }
    return static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
}

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// Reads any uncompressed DIB pixel as colour; an index outside the colour table is black.
class PixelReader {
public:
    PixelReader(const DibInfo& info, std::span<const std::uint8_t> palette) : info_(info), palette_(palette)
    {
        if (!info.bitfields && info.bitsPerPixel == 16) {
            info_.redMask = 0x7C00;
            info_.greenMask = 0x03E0;
            info_.blueMask = 0x001F;
        }
    }

    Rgba at(const std::uint8_t* row, std::size_t x) const
    {
        switch (info_.bitsPerPixel) {
        case 1:
            return indexed((row[x / 8] >> (7 - x % 8)) & 1);
        case 4:
            return indexed((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F);
        case 8:
            return indexed(row[x]);
        case 16:
            return masked(static_cast<std::uint32_t>(row[2 * x] | row[2 * x + 1] << 8));
        case 24:
            return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        default: {
            const std::uint8_t* p = row + 4 * x;
            if (info_.bitfields) {
                return masked(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                              std::uint32_t{p[3]} << 24);
            }
            return {p[2], p[1], p[0], p[3]};
        }
        }
    }

private:
    Rgba indexed(std::uint32_t index) const
    {
        if (index >= info_.paletteEntries) {
            return {};
        }
        const std::uint8_t* entry = palette_.data() + index * info_.paletteEntrySize;
        return {entry[2], entry[1], entry[0], 255};
    }
    Rgba masked(std::uint32_t pixel) const
    {
        return {maskedChannel(pixel, info_.redMask), maskedChannel(pixel, info_.greenMask),
                maskedChannel(pixel, info_.blueMask), 255};
    }

    DibInfo info_;
    std::span<const std::uint8_t> palette_;
};

std::uint8_t overWhite(std::uint8_t colour, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// An icon's uncompressed DIB image, drawn onto a white 24-bit bitmap. Its stored height counts
// the colour rows and the AND mask rows that follow them.
class IconDibFormat final : public PictureFormat {
public:
    IconDibFormat(std::span<const std::uint8_t> dib, const DibInfo& header) : dib_(dib), info_(header) {}

    // The image's own checks of its data come with the header: a cut-short image is that,
    // however large it claims to be.
    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (info_.compression != kBiRgb && info_.compression != kBiBitfields) {
            return DecodeStatus::Unsupported;
        }
        info_.height /= 2;
        if (info_.height == 0) {
            return DecodeStatus::Corrupt;
        }
        const std::uint64_t pixelOffset = info_.colourEnd;
        paletteEnd_ = info_.paletteOffset + std::uint64_t{info_.paletteEntries} * info_.paletteEntrySize;
        if (paletteEnd_ > dib_.size() || pixelOffset > dib_.size()) {
            return DecodeStatus::Truncated;
        }
        if (dibPixelBytesNeeded(info_) > dib_.size() - pixelOffset) {
            return DecodeStatus::Truncated;
        }
        header.width = info_.width;
        header.height = info_.height;
        header.bitsPerPixel = 24;
        return DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override;

private:
    std::span<const std::uint8_t> dib_;
    DibInfo info_;
    std::uint64_t paletteEnd_ = 0;
};

DecodeStatus IconDibFormat::decodePixels(Bitmap& out, std::span<std::uint8_t>)
{
    const DibInfo& info = info_;
    const std::span<const std::uint8_t> dib = dib_;
    const std::uint64_t pixelOffset = info.colourEnd;
    const std::uint64_t stride = dibRowStride(info);
    const std::uint64_t colourBytes = stride * static_cast<std::uint64_t>(info.height);
    const std::uint64_t available = dib.size() - pixelOffset;
    // An icon without its AND mask is drawn as if the mask were clear.
    const std::uint64_t maskStride = bmpRowStride(info.width, 1);
    const bool hasMask =
        colourBytes <= available && maskStride * static_cast<std::uint64_t>(info.height) <= available - colourBytes;
    const PixelReader reader(
        info, dib.subspan(info.paletteOffset, static_cast<std::size_t>(paletteEnd_ - info.paletteOffset)));
    const std::uint8_t* colour = dib.data() + pixelOffset;
    const std::uint8_t* mask = hasMask ? colour + colourBytes : nullptr;
    const std::size_t width = static_cast<std::size_t>(info.width);

    // Icons from before alpha channels store 0 in the fourth byte: then the mask decides.
    bool useAlpha = false;
    if (info.bitsPerPixel == 32 && !info.bitfields) {
        for (std::int32_t row = 0; row < info.height && !useAlpha; ++row) {
            const std::uint8_t* p = colour + static_cast<std::size_t>(row) * stride;
            for (std::size_t x = 0; x < width; ++x) {
                if (p[4 * x + 3] != 0) {
                    useAlpha = true;
                    break;
                }
            }
        }
    }

    for (std::int32_t stored = 0; stored < info.height; ++stored) {
        const std::int32_t y = info.topDown ? stored : info.height - 1 - stored;
        const std::uint8_t* source = colour + static_cast<std::size_t>(stored) * stride;
        const std::uint8_t* maskRow = mask ? mask + static_cast<std::size_t>(stored) * maskStride : nullptr;
        std::uint8_t* target = out.row(y);
        for (std::size_t x = 0; x < width; ++x) {
            const Rgba pixel = reader.at(source, x);
            std::uint8_t blue = pixel.blue;
            std::uint8_t green = pixel.green;
            std::uint8_t red = pixel.red;
            if (useAlpha) {
                blue = overWhite(blue, pixel.alpha);
                green = overWhite(green, pixel.alpha);
                red = overWhite(red, pixel.alpha);
            } else if (maskRow && ((maskRow[x / 8] >> (7 - x % 8)) & 1) != 0) {
                // The mask keeps the white background, and the colour is XOR-ed onto it.
                blue = static_cast<std::uint8_t>(blue ^ 0xFF);
                green = static_cast<std::uint8_t>(green ^ 0xFF);
                red = static_cast<std::uint8_t>(red ^ 0xFF);
            }
            target[3 * x] = blue;
            target[3 * x + 1] = green;
            target[3 * x + 2] = red;
        }
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus decodeIco(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    const std::span<const std::uint8_t> data = input.bytes;
    ByteReader reader(data);
    const std::uint16_t reserved = reader.u16le();
    const std::uint16_t type = reader.u16le();
    const std::uint16_t count = reader.u16le();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (reserved != 0 || (type != 1 && type != 2) || count == 0) {
        return DecodeStatus::Corrupt;
    }
    if (reader.remaining() < std::size_t{count} * kDirectoryEntrySize) {
        return DecodeStatus::Truncated;
    }

    std::optional<IconImage> best;
    for (std::uint16_t i = 0; i < count; ++i) {
        reader.skip(8); // directory size and colour fields: the image's own header is trusted instead
        const std::uint32_t size = reader.u32le();
        const std::uint32_t offset = reader.u32le();
        if (offset >= data.size()) {
            continue;
        }
        // Writers get the size wrong now and then (a mask counted without its rows' padding):
        // a DIB image is laid out by its own header, as far as the file goes; a PNG ends
        // where the directory says, or at the file's end.
        const std::size_t available = data.size() - offset;
        const auto rest = data.subspan(offset);
        const auto bytes = isPng(rest) ? rest.first(size < available ? size : available) : rest;
        const std::optional<IconImage> image = describeImage(bytes);
        if (image && image->width > 0 && image->height > 0 && (!best || better(*image, *best))) {
            best = image;
        }
    }
    if (!best) {
        return DecodeStatus::Corrupt;
    }
    if (best->png) {
        return decodePngOverWhite(input.embedded(best->bytes), limits, out);
    }
    DibInfo info;
    if (const DecodeStatus status = readDibHeader(best->bytes, info); status != DecodeStatus::Ok) {
        return status;
    }
    IconDibFormat format(best->bytes, info);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
