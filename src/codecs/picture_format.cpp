#include "codecs/picture_format.h"

namespace vistorra {

void setGreyPalette(Bitmap& out)
{
    const std::uint32_t entries = out.layout().paletteEntries;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<std::uint8_t>(entries == 1 ? 0 : i * 255 / (entries - 1));
        out.setPaletteEntry(i, level, level, level);
    }
}

DecodeStatus runDecoder(PictureFormat& format, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    PictureHeader header;
    if (const DecodeStatus status = format.readHeader(header); status != DecodeStatus::Ok) {
        return status;
    }
    if (const DecodeStatus status = checkPictureSize(limits, header.width, header.height); status != DecodeStatus::Ok) {
        return status;
    }
    BitmapLayout layout;
    layout.width = static_cast<std::int32_t>(header.width);
    layout.height = static_cast<std::int32_t>(header.height);
    layout.bitsPerPixel = header.bitsPerPixel;
    layout.paletteEntries = header.paletteEntries;
    layout.bitfields = header.bitfields;
    layout.headerForm = header.headerForm;
    if (header.width > layout.width || header.height > layout.height) {
        return DecodeStatus::TooLarge; // beyond a bitmap's 32-bit sides, whatever the limits
    }
    std::uint64_t workingBytes = 0;
    if (__builtin_add_overflow(header.scratchBytes, header.ownBufferBytes, &workingBytes)) {
        return DecodeStatus::TooLarge;
    }
    if (const DecodeStatus status = checkBitmapLimits(limits, layout, workingBytes); status != DecodeStatus::Ok) {
        return status;
    }
    if (const DecodeStatus status = format.checkData(header); status != DecodeStatus::Ok) {
        return status;
    }
    WorkBuffer<std::uint8_t> scratch;
    if (!scratch.allocate(static_cast<std::size_t>(header.scratchBytes))) {
        return DecodeStatus::TooLarge;
    }
    DecodeStatus allocated = DecodeStatus::Ok;
    switch (header.allocation) {
    case BitmapAllocation::Layout:
        allocated = out.allocate(layout, limits);
        break;
    case BitmapAllocation::VerbatimFile:
        allocated = out.allocateVerbatimFile(header.verbatimFileBytes, layout.width, layout.height, layout.bitsPerPixel,
                                             limits);
        break;
    case BitmapAllocation::Format:
        break;
    }
    if (allocated != DecodeStatus::Ok) {
        return allocated;
    }
    const DecodeStatus status = format.decodePixels(out, {scratch.data(), scratch.size()});
    if (status != DecodeStatus::Ok) {
        out = Bitmap{};
    }
    return status;
}

} // namespace vistorra
