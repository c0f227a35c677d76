#include "codecs/dib_header.h"

#include <bit>
#include <limits>

#include "codecs/bitmap.h"
#include "codecs/byte_reader.h"

namespace vistorra {
namespace {

constexpr std::size_t kFileHeaderSize = kBmpFileHeaderSize;
constexpr std::uint32_t kCoreHeaderSize = kBmpCoreHeaderSize;
constexpr std::uint32_t kInfoHeaderSize = kBmpInfoHeaderSize;
constexpr std::uint32_t kOs2HeaderSize = 64;

// OS/2 2.x reuses two compression numbers for its own schemes.
constexpr std::uint32_t kOs2Huffman = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

bool contiguous(std::uint32_t mask)
{
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// Masks must each be one run of bits inside the pixel, and must not share bits.
bool validMasks(const DibInfo& info, std::uint32_t alphaMask)
{
    const std::uint32_t masks[] = {info.redMask, info.greenMask, info.blueMask};
    const std::uint64_t pixelBits = (std::uint64_t{1} << info.bitsPerPixel) - 1;
    std::uint32_t seen = alphaMask;
    for (std::uint32_t mask : masks) {
        if (mask == 0 || !contiguous(mask) || mask > pixelBits || (mask & seen) != 0) {
            return false;
        }
        seen |= mask;
    }
    return true;
}

DecodeStatus readCoreHeader(ByteReader& reader, DibInfo& info)
{
    info.core = true;
    info.width = reader.u16le();
    info.height = reader.u16le();
    reader.skip(2); // planes
    info.bitsPerPixel = reader.u16le();
    if (info.width == 0 || info.height == 0) {
        return DecodeStatus::Corrupt;
    }
    switch (info.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        break;
    default:
        return DecodeStatus::Corrupt;
    }
    info.paletteEntrySize = 3;
    info.paletteEntries = info.bitsPerPixel <= 8 ? 1u << info.bitsPerPixel : 0;
    info.paletteOffset = kCoreHeaderSize;
    info.colourEnd = kCoreHeaderSize + std::uint64_t{info.paletteEntries} * 3;
    return DecodeStatus::Ok;
}

bool startsWith(std::span<const std::uint8_t> data, char a, char b)
{
    return data.size() >= 2 && data[0] == static_cast<std::uint8_t>(a) && data[1] == static_cast<std::uint8_t>(b);
}

// OS/2 bitmap arrays, icons and pointers share the file header's signature slot.
bool isOs2Resource(std::span<const std::uint8_t> data)
{
    return startsWith(data, 'B', 'A') || startsWith(data, 'C', 'I') || startsWith(data, 'C', 'P') ||
           startsWith(data, 'I', 'C') || startsWith(data, 'P', 'T');
}

} // namespace

bool isDibHeaderSize(std::uint32_t size)
{
    switch (size) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

DecodeStatus readDibHeader(std::span<const std::uint8_t> dib, DibInfo& info, std::uint64_t pixelsAt)
{
    info = DibInfo{};
    ByteReader reader(dib);
    info.headerSize = reader.u32le();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (!isDibHeaderSize(info.headerSize)) {
        // Other sizes exist (shortened OS/2 2.x headers); whatever they are, we do not read them.
        return info.headerSize < kCoreHeaderSize ? DecodeStatus::Corrupt : DecodeStatus::Unsupported;
    }
    if (dib.size() < info.headerSize) {
        return DecodeStatus::Truncated;
    }
    if (info.headerSize == kCoreHeaderSize) {
        return readCoreHeader(reader, info);
    }

    info.width = reader.i32le();
    const std::int32_t height = reader.i32le();
    reader.skip(2); // planes: some writers put 0 here, and nothing depends on it
    info.bitsPerPixel = reader.u16le();
    std::uint32_t compression = reader.u32le();
    reader.skip(12); // image size, resolution
    const std::uint32_t colourUsed = reader.u32le();
    reader.skip(4); // important colours

    if (info.headerSize == kOs2HeaderSize && (compression == kOs2Huffman || compression == kOs2Rle24)) {
        return DecodeStatus::Unsupported;
    }
    if (info.width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return DecodeStatus::Corrupt;
    }
    info.topDown = height < 0;
    info.height = info.topDown ? -height : height;

    switch (compression) {
    case kBiRgb:
        break;
    case kBiRle8:
    case kBiRle4:
        if (info.bitsPerPixel != (compression == kBiRle8 ? 8 : 4) || info.topDown) {
            return DecodeStatus::Corrupt;
        }
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (info.bitsPerPixel != 16 && info.bitsPerPixel != 32) {
            return DecodeStatus::Corrupt;
        }
        break;
    case kBiJpeg:
    case kBiPng:
        return DecodeStatus::Unsupported;
    default:
        return DecodeStatus::Unsupported;
    }
    if (info.bitsPerPixel == 2) { // Windows CE
        return DecodeStatus::Unsupported;
    }
    if (!isBmpBitDepth(info.bitsPerPixel)) {
        return DecodeStatus::Corrupt;
    }

    // A 40-byte header is followed by the masks; the longer forms hold them at the same place.
    std::uint64_t masksEnd = info.headerSize;
    // Some writers mark a 40-byte header BI_BITFIELDS and leave the masks out, the pixels
    // starting right after the header: those pixels are the depth's plain layout.
    const bool masksLeftOut = info.headerSize == kInfoHeaderSize && pixelsAt < kInfoHeaderSize + 12;
    if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && masksLeftOut) {
        compression = kBiRgb;
    }
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        const bool withAlpha =
            info.headerSize == kInfoHeaderSize ? compression == kBiAlphaBitfields : info.headerSize >= 56;
        reader.seek(kInfoHeaderSize);
        info.redMask = reader.u32le();
        info.greenMask = reader.u32le();
        info.blueMask = reader.u32le();
        const std::uint32_t alphaMask = withAlpha ? reader.u32le() : 0;
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        if (info.headerSize == kInfoHeaderSize) {
            masksEnd = reader.position();
        }
        info.bitfields = true;
        // The alpha mask has no place in the 40-byte header we write; its bits are kept as
        // they are and read as unused.
        if (!validMasks(info, withAlpha ? alphaMask : 0)) {
            return DecodeStatus::Corrupt;
        }
        compression = kBiBitfields;
    }
    info.compression = compression;

    info.paletteOffset = static_cast<std::size_t>(masksEnd);
    if (info.bitsPerPixel <= 8) {
        // A count beyond what the depth can index (or a negative one) is a writer's slip: the
        // table holds what the depth allows.
        const std::uint32_t most = 1u << info.bitsPerPixel;
        info.paletteEntries = colourUsed == 0 || colourUsed > most ? most : colourUsed;
    }
    // Deeper pictures may carry a colour table too, as a hint for palette displays: skipped.
    const std::uint64_t tableEntries = info.bitsPerPixel <= 8 ? info.paletteEntries : colourUsed;
    info.colourEnd = masksEnd + tableEntries * 4;
    return DecodeStatus::Ok;
}

std::uint64_t dibRowStride(const DibInfo& info)
{
    return bmpRowStride(info.width, info.bitsPerPixel);
}

std::uint64_t dibPixelBytesNeeded(const DibInfo& info)
{
    const std::uint64_t stride = dibRowStride(info);
    if (stride == 0) {
        return std::numeric_limits<std::uint64_t>::max(); // a row alone would pass 4 GiB
    }
    const std::uint64_t usedBytes = (static_cast<std::uint64_t>(info.width) * info.bitsPerPixel + 7) / 8;
    return stride * static_cast<std::uint64_t>(info.height - 1) + usedBytes;
}

DecodeStatus readBmpFile(std::span<const std::uint8_t> data, BmpFileLayout& layout)
{
    layout = BmpFileLayout{};
    ByteReader reader(data);
    layout.hasFileHeader = startsWith(data, 'B', 'M');
    std::uint32_t pixelOffset = 0;
    if (layout.hasFileHeader) {
        reader.skip(10);
        pixelOffset = reader.u32le();
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        layout.dibStart = kFileHeaderSize;
    } else if (isOs2Resource(data)) {
        return DecodeStatus::Unsupported;
    } else if (!isDibHeaderSize(reader.u32le())) {
        return reader.ok() ? DecodeStatus::Corrupt : DecodeStatus::Truncated;
    }

    DibInfo& info = layout.dib;
    const std::uint64_t pixelsInDib = layout.hasFileHeader && pixelOffset >= layout.dibStart
                                          ? pixelOffset - layout.dibStart
                                          : std::numeric_limits<std::uint64_t>::max();
    if (const DecodeStatus status = readDibHeader(data.subspan(layout.dibStart), info, pixelsInDib);
        status != DecodeStatus::Ok) {
        return status;
    }
    const std::uint64_t tableStart = layout.dibStart + info.paletteOffset;
    std::uint64_t pixels = pixelOffset;
    if (!layout.hasFileHeader) {
        pixels = layout.dibStart + info.colourEnd;
    } else if (pixels < tableStart) {
        return DecodeStatus::Corrupt; // the pixels would overlap the headers
    } else if (pixels < tableStart + std::uint64_t{info.paletteEntries} * info.paletteEntrySize) {
        // Pixels that start inside the room a full colour table takes: the entries before
        // them are the table, as the system's bitmap reader takes them.
        info.paletteEntries = static_cast<std::uint32_t>((pixels - tableStart) / info.paletteEntrySize);
        if (info.paletteEntries == 0) {
            return DecodeStatus::Corrupt;
        }
    }
    const std::uint64_t tableEnd = tableStart + std::uint64_t{info.paletteEntries} * info.paletteEntrySize;
    if (tableEnd > data.size()) {
        return DecodeStatus::Truncated;
    }
    if (pixels > data.size()) {
        return DecodeStatus::Truncated;
    }
    layout.pixelOffset = static_cast<std::size_t>(pixels);

    const std::span<const std::uint8_t> pixelData = data.subspan(layout.pixelOffset);
    if (info.compression == kBiRle8 || info.compression == kBiRle4) {
        return walkRunLengths(pixelData, info, [](std::uint32_t, std::uint32_t, unsigned) {});
    }
    return dibPixelBytesNeeded(info) > pixelData.size() ? DecodeStatus::Truncated : DecodeStatus::Ok;
}

} // namespace vistorra
