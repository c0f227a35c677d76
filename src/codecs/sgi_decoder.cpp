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
//
// The file streams (see ForwardWindow). Each channel's row is a segment of the file, and the
// segments are decoded in the order they lie in the file, whatever order the run-length
// tables give them (writers store the channels one after another, or each row's channels
// together), each written into its place in the bitmap. An alpha segment is composed onto
// its row's colours, so it waits for them: one that lies before them in the file is decoded
// in a second pass, which reads it in again.
#include <algorithm>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decode_input.h"
#include "codecs/decode_limits.h"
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

// One channel's samples of one stored row, where they lie in the file.
struct Segment {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t row = 0; // stored row, 0 = bottom
    std::uint8_t channel = 0;
    bool deferred = false; // an alpha segment read before its row's colours
};

class SegmentSource {
public:
    SegmentSource(std::span<const std::uint8_t> data, const SgiInfo& info) : data_(data), info_(info) {}

    // Before anything of the picture's size is allocated: verbatim planes must be in the file
    // whole, and so must the offset tables of a run-length encoded one.
    DecodeStatus check() const
    {
        if (!info_.runLength) {
            const std::uint64_t rows = std::uint64_t{info_.channels - 1} * info_.storedRows + info_.height;
            return kHeaderSize + rows * rowBytes() > data_.size() ? DecodeStatus::Truncated : DecodeStatus::Ok;
        }
        const std::uint64_t tableEnd = kHeaderSize + 8 * tableEntries();
        return tableEnd > data_.size() ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }

    std::size_t segmentCount() const { return std::size_t{info_.channels} * info_.height; }

    // Every decoded channel's segment of every row, in the order they lie in the file; the
    // run-length tables are read in (check() found them in the file).
    DecodeStatus list(ForwardWindow& window, Segment* segments) const
    {
        for (unsigned c = 0; c < info_.channels; ++c) {
            const std::uint64_t first = std::uint64_t{c} * info_.storedRows; // of the channel's rows
            Segment* channel = segments + std::size_t{c} * info_.height;
            for (std::uint32_t row = 0; row < info_.height; ++row) {
                channel[row].row = static_cast<std::uint16_t>(row);
                channel[row].channel = static_cast<std::uint8_t>(c);
                channel[row].start = static_cast<std::uint32_t>(kHeaderSize + (first + row) * rowBytes());
                channel[row].length = static_cast<std::uint32_t>(rowBytes());
            }
            if (!info_.runLength) {
                continue;
            }
            // The channel's starts, then its lengths: each a run of its table, read in before
            // it is read (the window may move from one to the other).
            for (const bool lengths : {false, true}) {
                const std::uint64_t index = (lengths ? tableEntries() : 0) + first;
                const std::size_t begin = static_cast<std::size_t>(kHeaderSize + 4 * index);
                if (!window.reach(begin, begin + 4 * std::size_t{info_.height})) {
                    return DecodeStatus::Truncated;
                }
                for (std::uint32_t row = 0; row < info_.height; ++row) {
                    (lengths ? channel[row].length : channel[row].start) = tableEntry(index + row);
                }
            }
        }
        // Verbatim planes lie in this order already.
        if (info_.runLength) {
            std::sort(segments, segments + segmentCount(), [](const Segment& a, const Segment& b) {
                return a.start != b.start ? a.start < b.start : a.channel < b.channel;
            });
        }
        return DecodeStatus::Ok;
    }

    // A segment's samples as 8-bit values, read in through window: in the file itself for
    // verbatim 8-bit planes, otherwise in scratch.
    DecodeStatus samples(const Segment& s, ForwardWindow& window, std::uint8_t* scratch,
                         const std::uint8_t*& samples) const
    {
        const std::size_t width = info_.width;
        if (s.start >= data_.size()) {
            return DecodeStatus::Truncated;
        }
        // A length running past the end of the file is cut there: the row fails only if it
        // needs the missing bytes. No row needs more than two units a sample (runs of one).
        const std::size_t available = data_.size() - s.start;
        const bool cut = s.length > available;
        const std::size_t usable = std::min({std::size_t{s.length}, available, 2 * width * info_.bytesPerSample});
        window.release(s.start);
        if (!window.reach(s.start, s.start + usable)) {
            return DecodeStatus::Truncated;
        }
        const std::uint8_t* source = data_.data() + s.start;
        samples = scratch;
        if (info_.runLength) {
            return expandRow({source, usable}, cut, width, info_.bytesPerSample, scratch);
        }
        if (info_.bytesPerSample == 1) {
            samples = source;
        } else {
            copySamples(source, width, info_.bytesPerSample, scratch);
        }
        return DecodeStatus::Ok;
    }

private:
    std::uint64_t rowBytes() const { return std::uint64_t{info_.width} * info_.bytesPerSample; }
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

// Writes a segment's samples into its row: a colour channel into its place, an alpha channel
// composed onto the colours there.
void place(const Segment& s, const std::uint8_t* samples, const SgiInfo& info, Bitmap& out)
{
    const std::size_t width = info.width;
    std::uint8_t* target = out.row(static_cast<std::int32_t>(info.height - 1 - s.row));
    if (info.channels < 3) {
        if (s.channel == 0) {
            std::memcpy(target, samples, width);
            return;
        }
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = overWhite(target[x], samples[x]);
        }
        return;
    }
    if (s.channel < 3) {
        std::uint8_t* t = target + (2 - s.channel); // blue, green, red
        for (std::size_t x = 0; x < width; ++x, t += 3) {
            *t = samples[x];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, target += 3) {
        const std::uint8_t alpha = samples[x];
        target[0] = overWhite(target[0], alpha);
        target[1] = overWhite(target[1], alpha);
        target[2] = overWhite(target[2], alpha);
    }
}

class SgiFormat final : public PictureFormat {
public:
    explicit SgiFormat(const DecodeInput& input) : data_(input.bytes), window_(input), source_(input.bytes, info_) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        const std::size_t fixed = std::min(data_.size(), kHeaderSize);
        if (!window_.reach(fixed)) {
            return DecodeStatus::Truncated;
        }
        if (const DecodeStatus status = vistorra::readHeader(data_.first(fixed), info_); status != DecodeStatus::Ok) {
            return status;
        }
        const bool indexed = info_.channels < 3;
        header.width = info_.width;
        header.height = info_.height;
        header.bitsPerPixel = indexed ? 8 : 24;
        header.paletteEntries = indexed ? 256 : 0;
        header.scratchBytes = info_.width; // one segment's samples
        // The list of segments, and how many colour segments of each row are in.
        header.ownBufferBytes = source_.segmentCount() * sizeof(Segment) + info_.height;
        // The offset tables belong to the header: a file that lacks them (or a verbatim file
        // short of its planes) is cut short, however large a picture it claims.
        return source_.check();
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) override
    {
        if (info_.channels < 3) {
            setPalette(info_, out);
        }
        WorkBuffer<Segment> segments;
        WorkBuffer<std::uint8_t> coloursIn;
        if (!segments.allocate(source_.segmentCount()) || !coloursIn.allocate(info_.height)) {
            return DecodeStatus::TooLarge;
        }
        if (const DecodeStatus status = source_.list(window_, segments.data()); status != DecodeStatus::Ok) {
            return status;
        }
        std::fill_n(coloursIn.data(), coloursIn.size(), std::uint8_t{0});
        const unsigned colours = info_.channels == 2 ? 1 : std::min(info_.channels, 3u);
        bool anyDeferred = false;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < segments.size(); ++i) {
                Segment& s = segments[i];
                if (pass == 0 && s.channel == colours && coloursIn[s.row] < colours) {
                    s.deferred = anyDeferred = true;
                    continue;
                }
                if (pass == 1 && !s.deferred) {
                    continue;
                }
                const std::uint8_t* samples = nullptr;
                if (const DecodeStatus status = source_.samples(s, window_, scratch.data(), samples);
                    status != DecodeStatus::Ok) {
                    return status;
                }
                place(s, samples, info_, out);
                coloursIn[s.row] = static_cast<std::uint8_t>(coloursIn[s.row] + (s.channel < colours ? 1 : 0));
            }
            if (!anyDeferred) {
                break;
            }
        }
        return DecodeStatus::Ok;
    }

private:
    std::span<const std::uint8_t> data_;
    ForwardWindow window_;
    SgiInfo info_;
    SegmentSource source_;
};

} // namespace

DecodeStatus decodeSgi(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    SgiFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
