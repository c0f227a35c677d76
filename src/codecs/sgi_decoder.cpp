// SGI images (sgi, rgb, rgba, bw): a 512-byte big-endian header, then each channel's rows
// bottom row first, stored verbatim or run-length encoded through a table of row offsets and
// lengths. Channels of 8 or 16 bits; 16-bit samples are scaled to 8 bits.
//
// What the channels become:
// - one channel: grey, an 8-bit indexed picture with a grey ramp;
// - two: grey with alpha, composed over white, still grey;
// - three: RGB, 24-bit;
// - four or more: RGB with alpha in the fourth, composed over white; further channels have no
//   agreed meaning and are left out;
// - the obsolete "dithered" colour map mode (one 8-bit channel packing 3 bits of red, 3 of
//   green and 2 of blue) becomes an 8-bit indexed picture whose table spells out the packing.
// A picture of dimension 1 is one row of one channel and one of dimension 2 one channel,
// whatever the other size fields say. The header's minimum and maximum pixel values are only
// statistics: writers fill them in inconsistently, so samples are taken at their full range
// as other readers do. The "screen" and "colormap" modes need a colour map kept outside the
// file and are not supported.
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::uint16_t kMagic = 474;

enum class ColourMode : std::uint32_t { Normal = 0, Dithered = 1, Screen = 2, ColourMap = 3 };

struct SgiInfo {
    bool runLength = false;
    unsigned bytesPerSample = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The sizes as stored, which lay out the planes and the offset tables.
    std::uint32_t storedRows = 0;
    std::uint32_t storedChannels = 0;
    unsigned channels = 0; // channels decoded: 1 to 4
    bool dithered = false;
};

DecodeStatus readHeader(std::span<const std::uint8_t> data, SgiInfo& info)
{
    ByteReader reader(data);
    const std::uint16_t magic = reader.u16be();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (magic != kMagic) {
        return DecodeStatus::Corrupt;
    }
    const std::uint8_t storage = reader.u8();
    const std::uint8_t bytesPerSample = reader.u8();
    const std::uint16_t dimension = reader.u16be();
    const std::uint16_t xsize = reader.u16be();
    const std::uint16_t ysize = reader.u16be();
    const std::uint16_t zsize = reader.u16be();
    reader.skip(4 + 4 + 4 + 80); // minimum and maximum pixel values, unused, image name
    const std::uint32_t colourMode = reader.u32be();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (storage > 1 || (bytesPerSample != 1 && bytesPerSample != 2) || dimension < 1 || dimension > 3) {
        return DecodeStatus::Corrupt;
    }
    if (data.size() < kHeaderSize) {
        return DecodeStatus::Truncated;
    }
    info.runLength = storage == 1;
    info.bytesPerSample = bytesPerSample;
    info.width = xsize;
    info.storedRows = dimension == 1 && ysize == 0 ? 1 : ysize;
    info.storedChannels = dimension < 3 && zsize == 0 ? 1 : zsize;
    info.height = dimension == 1 ? 1 : ysize;
    const unsigned channels = dimension == 3 ? zsize : 1;
    if (channels == 0 || info.storedRows < info.height) {
        return DecodeStatus::Corrupt;
    }
    info.channels = channels > 4 ? 4 : channels;

    switch (static_cast<ColourMode>(colourMode)) {
    case ColourMode::Normal:
        break;
    case ColourMode::Dithered:
        if (info.channels != 1 || bytesPerSample != 1) {
            return DecodeStatus::Unsupported;
        }
        info.dithered = true;
        break;
    default: // screen and colour map modes need a colour map from elsewhere
        return DecodeStatus::Unsupported;
    }
    return DecodeStatus::Ok;
}

std::uint8_t eightBits(std::uint32_t sample16)
{
    return static_cast<std::uint8_t>((sample16 * 255 + 32767) / 65535);
}

std::uint8_t overWhite(std::uint32_t colour, std::uint32_t alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Reads the row's samples from a verbatim plane, 16-bit ones scaled to 8 bits.
void copySamples(const std::uint8_t* source, std::size_t width, unsigned bytesPerSample, std::uint8_t* target)
{
    if (bytesPerSample == 1) {
        std::memcpy(target, source, width);
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        target[x] = eightBits(std::uint32_t{source[2 * x]} << 8 | source[2 * x + 1]);
    }
}

// Expands one run-length encoded row of width samples. A control unit (a byte, or a 16-bit
// word for 16-bit samples, of which only the low byte counts) holds a count in its low seven
// bits: with the high bit set that many samples follow as they are, otherwise the next sample
// repeats count times; a count of 0 ends the row. A run may not pass the row's end, and the
// row must be whole before its data ends. A row that is whole may omit the end marker.
// truncated tells whether the data was cut short by the end of the file.
DecodeStatus expandRow(std::span<const std::uint8_t> data, bool truncated, std::size_t width, unsigned bytesPerSample,
                       std::uint8_t* target)
{
    const DecodeStatus ranOut = truncated ? DecodeStatus::Truncated : DecodeStatus::Corrupt;
    const std::size_t units = data.size() / bytesPerSample;
    const std::uint8_t* unit = data.data();
    std::size_t at = 0;
    std::size_t x = 0;
    // The low byte of unit i.
    const auto low = [&](std::size_t i) { return unit[i * bytesPerSample + bytesPerSample - 1]; };
    const auto sample = [&](std::size_t i) -> std::uint8_t {
        if (bytesPerSample == 1) {
            return unit[i];
        }
        return eightBits(std::uint32_t{unit[2 * i]} << 8 | unit[2 * i + 1]);
    };
    while (x < width) {
        if (at >= units) {
            return ranOut;
        }
        const std::uint8_t control = low(at++);
        const std::size_t count = control & 0x7F;
        if (count == 0) {
            return DecodeStatus::Corrupt; // the row ends before it is whole
        }
        if (count > width - x) {
            return DecodeStatus::Corrupt;
        }
        if ((control & 0x80) != 0) {
            if (count > units - at) {
                return ranOut;
            }
            if (bytesPerSample == 1) {
                std::memcpy(target + x, unit + at, count);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    target[x + i] = sample(at + i);
                }
            }
            at += count;
        } else {
            if (at >= units) {
                return ranOut;
            }
            std::memset(target + x, sample(at++), count);
        }
        x += count;
    }
    return DecodeStatus::Ok;
}

class RowSource {
public:
    RowSource(std::span<const std::uint8_t> data, const SgiInfo& info) : data_(data), info_(info) {}

    // Before anything of the picture's size is allocated: verbatim planes must be in the file
    // whole, and so must the offset tables of a run-length encoded one.
    DecodeStatus check() const
    {
        if (!info_.runLength) {
            const std::uint64_t rowBytes = std::uint64_t{info_.width} * info_.bytesPerSample;
            const std::uint64_t rows = std::uint64_t{info_.channels - 1} * info_.storedRows + info_.height;
            return kHeaderSize + rows * rowBytes > data_.size() ? DecodeStatus::Truncated : DecodeStatus::Ok;
        }
        const std::uint64_t tableEnd = kHeaderSize + 8 * tableEntries();
        return tableEnd > data_.size() ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }

    // Channel channel's samples of the stored row (0 = bottom), as 8-bit values. Points into
    // the file itself for verbatim 8-bit planes, otherwise into scratch.
    DecodeStatus row(std::uint32_t storedRow, unsigned channel, std::uint8_t* scratch,
                     const std::uint8_t*& samples) const
    {
        const std::size_t width = info_.width;
        const std::uint64_t index = std::uint64_t{channel} * info_.storedRows + storedRow;
        if (!info_.runLength) {
            const std::uint64_t rowBytes = std::uint64_t{width} * info_.bytesPerSample;
            const std::uint64_t start = kHeaderSize + index * rowBytes;
            if (start + rowBytes > data_.size()) {
                return DecodeStatus::Truncated;
            }
            const std::uint8_t* source = data_.data() + start;
            if (info_.bytesPerSample == 1) {
                samples = source;
                return DecodeStatus::Ok;
            }
            copySamples(source, width, info_.bytesPerSample, scratch);
            samples = scratch;
            return DecodeStatus::Ok;
        }
        const std::uint32_t start = tableEntry(index);
        const std::uint32_t length = tableEntry(tableEntries() + index);
        if (start >= data_.size()) {
            return DecodeStatus::Truncated;
        }
        // A length running past the end of the file is cut there: the row fails only if it
        // needs the missing bytes.
        const std::size_t available = data_.size() - start;
        const bool cut = length > available;
        const std::size_t usable = cut ? available : length;
        samples = scratch;
        return expandRow(data_.subspan(start, usable), cut, width, info_.bytesPerSample, scratch);
    }

private:
    std::uint64_t tableEntries() const { return std::uint64_t{info_.storedRows} * info_.storedChannels; }
    std::uint32_t tableEntry(std::uint64_t index) const
    {
        const std::uint8_t* p = data_.data() + kHeaderSize + 4 * index;
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }

    std::span<const std::uint8_t> data_;
    const SgiInfo& info_;
};

std::uint8_t scaleBits(unsigned value, unsigned maximum)
{
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

void setPalette(const SgiInfo& info, Bitmap& out)
{
    if (!info.dithered) {
        setGreyPalette(out);
        return;
    }
    for (unsigned i = 0; i < 256; ++i) {
        // Red in bits 0-2, green in bits 3-5, blue in bits 6-7.
        out.setPaletteEntry(i, scaleBits(i & 7, 7), scaleBits((i >> 3) & 7, 7), scaleBits(i >> 6, 3));
    }
}

DecodeStatus decodePixels(const RowSource& source, const SgiInfo& info, std::uint8_t* scratch, Bitmap& out)
{
    const std::size_t width = info.width;
    const std::int32_t height = static_cast<std::int32_t>(info.height);
    const std::uint8_t* channel[4] = {};
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t storedRow = static_cast<std::uint32_t>(height - 1 - y);
        for (unsigned c = 0; c < info.channels; ++c) {
            if (const DecodeStatus status = source.row(storedRow, c, scratch + c * width, channel[c]);
                status != DecodeStatus::Ok) {
                return status;
            }
        }
        std::uint8_t* target = out.row(y);
        switch (info.channels) {
        case 1:
            std::memcpy(target, channel[0], width);
            break;
        case 2:
            for (std::size_t x = 0; x < width; ++x) {
                target[x] = overWhite(channel[0][x], channel[1][x]);
            }
            break;
        case 3:
            for (std::size_t x = 0; x < width; ++x) {
                target[3 * x] = channel[2][x];
                target[3 * x + 1] = channel[1][x];
                target[3 * x + 2] = channel[0][x];
            }
            break;
        default:
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t alpha = channel[3][x];
                target[3 * x] = overWhite(channel[2][x], alpha);
                target[3 * x + 1] = overWhite(channel[1][x], alpha);
                target[3 * x + 2] = overWhite(channel[0][x], alpha);
            }
            break;
        }
    }
    return DecodeStatus::Ok;
}

class SgiFormat final : public PictureFormat {
public:
    explicit SgiFormat(std::span<const std::uint8_t> data) : data_(data), source_(data, info_) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (const DecodeStatus status = vistorra::readHeader(data_, info_); status != DecodeStatus::Ok) {
            return status;
        }
        const bool indexed = info_.channels < 3;
        header.width = info_.width;
        header.height = info_.height;
        header.bitsPerPixel = indexed ? 8 : 24;
        header.paletteEntries = indexed ? 256 : 0;
        header.scratchBytes = std::uint64_t{info_.width} * info_.channels; // one row of every decoded channel
        // The offset tables belong to the header: a file that lacks them (or a verbatim file
        // short of its planes) is cut short, however large a picture it claims.
        return source_.check();
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) override
    {
        if (info_.channels < 3) {
            setPalette(info_, out);
        }
        return vistorra::decodePixels(source_, info_, scratch.data(), out);
    }

private:
    std::span<const std::uint8_t> data_;
    SgiInfo info_;
    RowSource source_;
};

} // namespace

DecodeStatus decodeSgi(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    SgiFormat format(input.bytes);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
