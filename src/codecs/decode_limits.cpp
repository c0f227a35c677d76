#include "codecs/decode_limits.h"

#include "codecs/bitmap.h"
#include "codecs/decode_input.h"

namespace vistorra {

DecodeLimits decodeLimitsForMemory(std::uint64_t physicalMemoryBytes)
{
    constexpr std::uint64_t kMostEver = std::uint64_t{2} << 30;
    DecodeLimits limits;
    // A machine that cannot tell its memory gets the most.
    const std::uint64_t quarter = physicalMemoryBytes > 0 ? physicalMemoryBytes / 4 : kMostEver;
    limits.maxAllocation = quarter < kMostEver ? quarter : kMostEver;
    return limits;
}

DecodeStatus checkPictureSize(const DecodeLimits& limits, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0) {
        return DecodeStatus::Corrupt;
    }
    if (width > limits.maxWidth || height > limits.maxHeight) {
        return DecodeStatus::TooLarge;
    }
    // Both sides are below 2^63, but their product need not be.
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (w > limits.maxPixels / h) {
        return DecodeStatus::TooLarge;
    }
    return DecodeStatus::Ok;
}

DecodeStatus checkBitmapLimits(const DecodeLimits& limits, const BitmapLayout& layout, std::uint64_t workingBytes)
{
    if (const DecodeStatus size = checkPictureSize(limits, layout.width, layout.height); size != DecodeStatus::Ok) {
        return size;
    }
    const std::uint64_t file = bmpFileSize(layout);
    if (file == 0) {
        return isBmpLayoutValid(layout) ? DecodeStatus::TooLarge : DecodeStatus::Corrupt;
    }
    if (file > limits.maxAllocation || workingBytes > limits.maxAllocation - file) {
        return DecodeStatus::TooLarge;
    }
    return DecodeStatus::Ok;
}

bool DecodeServices::readCompanionFile(std::string_view, std::uint64_t, std::vector<std::uint8_t>&) const
{
    return false;
}

DecodeStatus DecodeServices::renderPostScript(std::span<const std::uint8_t>, const DecodeLimits&, Bitmap&) const
{
    return DecodeStatus::Unsupported;
}

DecodeStatus DecodeServices::playMetafile(const SystemMetafile&, const DecodeLimits&, Bitmap&) const
{
    return DecodeStatus::Unsupported;
}

} // namespace vistorra
