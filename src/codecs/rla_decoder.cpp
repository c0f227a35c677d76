// Alias/Wavefront RLA and RPF images (rla, rpf): a 740-byte big-endian header, a table of one
// file offset per row (bottom row first), and at each offset the row's channels one after
// another, colour channels first, then matte (alpha) channels, then auxiliary ones. Each
// channel is a 16-bit byte count and that many bytes of run-length data: a signed count byte
// c >= 0 repeats the next byte c + 1 times, c < 0 copies the next -c bytes. A channel of more
// than 8 bits holds its most significant bytes for the whole row first, then its low bytes,
// each as a separate run of width bytes in the same record.
//
// The picture is the header's active window, the part of the full frame that holds pixels:
// the offset table and every row cover exactly that, and other readers show it alone.
// One colour channel is grey (an 8-bit indexed picture), three are RGB (24-bit). The first
// matte channel is alpha, composed over white; renderers store colour premultiplied by it,
// unless the program field carries 3ds max's flag for straight alpha. Channels of up to 16
// bits are scaled to 8 from their stated bit count; floating-point and 32-bit channels are not
// supported. Auxiliary channels (depth and the like) and any further images are ignored.
#include <cstring>
#include <string_view>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 740;

enum ChannelType : std::int16_t { kInteger = 0, kWord = 1 };

// How a group of channels (colour or matte) stores its samples.
struct SampleFormat {
    unsigned bytes = 1;          // 1 or 2 per sample
    std::uint32_t maximum = 255; // the value of full intensity
};

struct RlaInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    unsigned colourChannels = 0; // 1 or 3
    bool matte = false;
    bool premultiplied = true;
    SampleFormat colour;
    SampleFormat alpha;
};

// Field offsets in the header.
constexpr std::size_t kActiveWindowAt = 8;
constexpr std::size_t kColourTypeAt = 18;
constexpr std::size_t kProgramAt = 400;
constexpr std::size_t kProgramSize = 64;
constexpr std::size_t kColourBitsAt = 658;

DecodeStatus sampleFormat(std::int16_t type, std::int16_t bits, SampleFormat& format)
{
    if (bits == 0) {
        bits = 8; // old writers leave the bit count out
    }
    if (type != kInteger && type != kWord) {
        return DecodeStatus::Unsupported; // 32-bit and floating-point channels
    }
    format.bytes = type == kWord || bits > 8 ? 2 : 1;
    if (bits < 0 || bits > static_cast<int>(8 * format.bytes)) {
        return DecodeStatus::Unsupported;
    }
    format.maximum = (std::uint32_t{1} << bits) - 1;
    return DecodeStatus::Ok;
}

// 3ds max writes its channel list into the program field as single letters between
// parentheses, "A" among them when the colour is not premultiplied: "3ds max : ( Z A )".
bool hasStraightAlphaFlag(std::span<const std::uint8_t> field)
{
    std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
    text = text.substr(0, text.find('\0'));
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        return false;
    }
    bool straight = false;
    const std::string_view letters = text.substr(open + 1, close - open - 1);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        if (c == ' ') {
            continue;
        }
        const bool alone = (i == 0 || letters[i - 1] == ' ') && (i + 1 == letters.size() || letters[i + 1] == ' ');
        if (!alone || c < 'A' || c > 'Z') {
            return false; // not a channel list
        }
        straight = straight || c == 'A';
    }
    return straight;
}

DecodeStatus readHeader(std::span<const std::uint8_t> data, RlaInfo& info)
{
    if (data.size() < kHeaderSize) {
        return DecodeStatus::Truncated;
    }
    ByteReader reader(data);
    reader.seek(kActiveWindowAt);
    const std::int32_t left = static_cast<std::int16_t>(reader.u16be());
    const std::int32_t right = static_cast<std::int16_t>(reader.u16be());
    const std::int32_t bottom = static_cast<std::int16_t>(reader.u16be());
    const std::int32_t top = static_cast<std::int16_t>(reader.u16be());
    reader.seek(kColourTypeAt);
    const auto colourType = static_cast<std::int16_t>(reader.u16be());
    const auto colourChannels = static_cast<std::int16_t>(reader.u16be());
    const auto matteChannels = static_cast<std::int16_t>(reader.u16be());
    reader.seek(kColourBitsAt);
    const auto colourBits = static_cast<std::int16_t>(reader.u16be());
    const auto matteType = static_cast<std::int16_t>(reader.u16be());
    const auto matteBits = static_cast<std::int16_t>(reader.u16be());

    info.width = right - left + 1;
    info.height = top - bottom + 1;
    if (info.width <= 0 || info.height <= 0 || matteChannels < 0) {
        return DecodeStatus::Corrupt;
    }
    if (colourChannels != 1 && colourChannels != 3) {
        return DecodeStatus::Unsupported;
    }
    info.colourChannels = static_cast<unsigned>(colourChannels);
    if (const DecodeStatus status = sampleFormat(colourType, colourBits, info.colour); status != DecodeStatus::Ok) {
        return status;
    }
    info.matte = matteChannels > 0;
    if (info.matte) {
        if (const DecodeStatus status = sampleFormat(matteType, matteBits, info.alpha); status != DecodeStatus::Ok) {
            return status;
        }
    }
    info.premultiplied = !hasStraightAlphaFlag(data.subspan(kProgramAt, kProgramSize));
    return DecodeStatus::Ok;
}

// Expands run-length data into count bytes placed stride apart; returns the bytes of data
// used, or 0 when the data ends first or a run passes the end.
std::size_t expandRuns(std::span<const std::uint8_t> data, std::uint8_t* target, std::size_t count, std::size_t stride)
{
    std::size_t at = 0;
    std::size_t done = 0;
    while (done < count) {
        if (at >= data.size()) {
            return 0;
        }
        const auto control = static_cast<std::int8_t>(data[at++]);
        if (control >= 0) {
            const std::size_t run = static_cast<std::size_t>(control) + 1;
            if (run > count - done || at >= data.size()) {
                return 0;
            }
            const std::uint8_t value = data[at++];
            if (stride == 1) {
                std::memset(target + done, value, run);
            } else {
                for (std::size_t i = 0; i < run; ++i) {
                    target[(done + i) * stride] = value;
                }
            }
            done += run;
        } else {
            const std::size_t run = static_cast<std::size_t>(-control);
            if (run > count - done || run > data.size() - at) {
                return 0;
            }
            if (stride == 1) {
                std::memcpy(target + done, data.data() + at, run);
            } else {
                for (std::size_t i = 0; i < run; ++i) {
                    target[(done + i) * stride] = data[at + i];
                }
            }
            at += run;
            done += run;
        }
    }
    return at;
}

// Reads one channel record at the reader into samples (width values of format.bytes each,
// big-endian), leaving the reader after the record.
DecodeStatus readChannel(ByteReader& reader, std::size_t width, const SampleFormat& format, std::uint8_t* samples)
{
    const std::uint16_t length = reader.u16be();
    const std::span<const std::uint8_t> record = reader.subspan(length);
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    std::size_t at = 0;
    for (unsigned byte = 0; byte < format.bytes; ++byte) {
        const std::size_t used = expandRuns(record.subspan(at), samples + byte, width, format.bytes);
        if (used == 0) {
            return DecodeStatus::Corrupt;
        }
        at += used;
    }
    return DecodeStatus::Ok;
}

// Scales one channel's samples to 8 bits in place (the first width bytes).
void toEightBits(std::uint8_t* samples, std::size_t width, const SampleFormat& format)
{
    if (format.bytes == 1 && format.maximum == 255) {
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t value =
            format.bytes == 1 ? samples[x] : std::uint32_t{samples[2 * x]} << 8 | samples[2 * x + 1];
        const std::uint32_t scaled = (value * 255 + format.maximum / 2) / format.maximum;
        samples[x] = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
}

std::uint8_t overWhite(std::uint32_t colour, std::uint32_t alpha, bool premultiplied)
{
    if (premultiplied) {
        const std::uint32_t value = colour + 255 - alpha;
        return static_cast<std::uint8_t>(value > 255 ? 255 : value);
    }
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

DecodeStatus decodeRows(std::span<const std::uint8_t> data, const RlaInfo& info, std::uint8_t* scratch, Bitmap& out)
{
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t planeBytes = 2 * width; // room for a 16-bit channel
    std::uint8_t* plane[4];
    for (std::size_t c = 0; c < 4; ++c) {
        plane[c] = scratch + c * planeBytes;
    }
    std::uint8_t* alpha = plane[info.colourChannels];
    ByteReader table(data);
    table.seek(kHeaderSize);
    for (std::int32_t stored = 0; stored < info.height; ++stored) {
        const std::uint32_t offset = table.u32be();
        ByteReader reader(data);
        reader.seek(offset);
        if (!reader.ok()) {
            return DecodeStatus::Truncated;
        }
        for (unsigned c = 0; c < info.colourChannels; ++c) {
            if (const DecodeStatus status = readChannel(reader, width, info.colour, plane[c]);
                status != DecodeStatus::Ok) {
                return status;
            }
            toEightBits(plane[c], width, info.colour);
        }
        if (info.matte) {
            if (const DecodeStatus status = readChannel(reader, width, info.alpha, alpha); status != DecodeStatus::Ok) {
                return status;
            }
            toEightBits(alpha, width, info.alpha);
        }

        std::uint8_t* target = out.row(info.height - 1 - stored);
        if (info.colourChannels == 1) {
            if (!info.matte) {
                std::memcpy(target, plane[0], width);
                continue;
            }
            for (std::size_t x = 0; x < width; ++x) {
                target[x] = overWhite(plane[0][x], alpha[x], info.premultiplied);
            }
            continue;
        }
        if (!info.matte) {
            for (std::size_t x = 0; x < width; ++x) {
                target[3 * x] = plane[2][x];
                target[3 * x + 1] = plane[1][x];
                target[3 * x + 2] = plane[0][x];
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            target[3 * x] = overWhite(plane[2][x], alpha[x], info.premultiplied);
            target[3 * x + 1] = overWhite(plane[1][x], alpha[x], info.premultiplied);
            target[3 * x + 2] = overWhite(plane[0][x], alpha[x], info.premultiplied);
        }
    }
    return DecodeStatus::Ok;
}

class RlaFormat final : public PictureFormat {
public:
    explicit RlaFormat(std::span<const std::uint8_t> data) : data_(data) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (const DecodeStatus status = vistorra::readHeader(data_, info_); status != DecodeStatus::Ok) {
            return status;
        }
        const bool grey = info_.colourChannels == 1;
        header.width = info_.width;
        header.height = info_.height;
        header.bitsPerPixel = grey ? 8 : 24;
        header.paletteEntries = grey ? 256 : 0;
        // Four channels of one row, at up to two bytes a sample.
        header.scratchBytes = 8 * std::uint64_t{static_cast<std::uint32_t>(info_.width)};
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader&) override
    {
        if (kHeaderSize + 4 * std::uint64_t{static_cast<std::uint32_t>(info_.height)} > data_.size()) {
            return DecodeStatus::Truncated; // the offset table
        }
        return DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) override
    {
        if (info_.colourChannels == 1) {
            setGreyPalette(out);
        }
        return decodeRows(data_, info_, scratch.data(), out);
    }

private:
    std::span<const std::uint8_t> data_;
    RlaInfo info_;
};

} // namespace

DecodeStatus decodeRla(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    RlaFormat format(input.bytes);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
