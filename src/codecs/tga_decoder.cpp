// Truevision TGA (win, vst, vda, tga, icb): colour-mapped, true-colour and grey pictures, raw
// or run-length encoded, in any of the four corner origins.
//
// A TGA file has no signature, so a file is taken for one only when its header holds together:
// a known image type, a colour map spec that fits it and a pixel depth the type allows.
//
// What the picture becomes:
// - colour-mapped: 8-bit indexed with a 256-entry colour table, the map's entries at their
//   indexes (the map may start at an index other than 0) and black at every index outside it;
// - grey: 8-bit indexed with a grey ramp; 16-bit grey (grey and alpha bytes) composed over white;
//   1-bit grey (eight pixels a byte, the first in the high bit, each row starting on a new byte,
//   as the Python Imaging Library writes it) 1-bit, where 1 is white;
// - true colour: 24-bit. 15- and 16-bit pixels and map entries have 5 bits a channel.
//
// Alpha is composed over white: the alpha byte of 32-bit pixels and map entries and of 16-bit
// grey (premultiplied when the extension area's attribute type says so), and the attribute bit
// of 16-bit colours when the image descriptor counts attribute bits and the extension area, if
// any, does not call them meaningless (attribute types 0, 1 and 2). The attribute type does not
// switch an alpha byte off: many writers leave it 0, unfilled, on pictures whose alpha is real.
// Many writers also store 32-bit pictures with alpha 0 throughout to mean "no alpha"; a picture
// whose every alpha value is 0 is therefore shown opaque rather than as a white page. Pixels are
// made opaque until the first alpha other than 0: every pixel before it had alpha 0, which over
// white is white whatever the colour, and is made so then. The picture is decoded once.
//
// Not decoded: the Huffman/delta and quadtree types (32, 33), interleaved row orders (obsolete,
// and readers disagree on them), 16-bit colour-map indexes and run-length encoded 1-bit grey
// (packets of whole bytes for pixels of one bit: its one known writer cannot read it back).
// The footer and extension area are read only for the attribute type; the postage stamp and
// the rest are ignored.
//
// The file streams (see ForwardWindow): the header, image ID and colour map are read from its
// start, the footer and extension area, when the alpha needs them, on their own from where
// they lie, and the pixels as they are decoded.
#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE."; // followed by its terminating zero
constexpr std::size_t kExtensionAreaSize = 495;
constexpr std::size_t kAttributesTypeOffset = 494;
constexpr int kPacketPixels = 128;
constexpr std::size_t kLongestPacket = 1 + kPacketPixels * 4; // its head and 128 pixels of 32 bits

enum ImageType : std::uint8_t {
    kNoImage = 0,
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRunLengthFlag = 8,
    kHuffmanColourMapped = 32,
    kQuadtreeColourMapped = 33,
};

enum class AlphaUse { None, Straight, Premultiplied };

struct TgaInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t baseType = 0; // kColourMapped, kTrueColour or kGrey
    bool runLength = false;
    unsigned depth = 0;         // bits per stored pixel
    unsigned bytesPerPixel = 0; // of stored pixels (1 for 1-bit ones)
    std::size_t rowBytes = 0;   // of a stored row without run-length encoding
    bool rightToLeft = false;
    bool topDown = false;
    AlphaUse alpha = AlphaUse::None;
    unsigned mapFirst = 0;
    unsigned mapLength = 0;
    unsigned mapEntryBits = 0;
    std::size_t mapOffset = 0;
    std::size_t pixelOffset = 0;
    bool attributesMatter = false; // the extension area's attribute type qualifies the alpha
};

// 5-bit channel to 8 bits, rounded.
constexpr std::array<std::uint8_t, 32> kFiveBits = [] {
    std::array<std::uint8_t, 32> table{};
    for (unsigned v = 0; v < 32; ++v) {
        table[v] = static_cast<std::uint8_t>((v * 255 + 15) / 31);
    }
    return table;
}();

std::uint8_t overWhite(unsigned colour, unsigned alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

std::uint8_t premultipliedOverWhite(unsigned colour, unsigned alpha)
{
    return static_cast<std::uint8_t>(std::min(255u, colour + 255 - alpha));
}

std::uint8_t composed(unsigned colour, unsigned alpha, AlphaUse use)
{
    return use == AlphaUse::Premultiplied ? premultipliedOverWhite(colour, alpha) : overWhite(colour, alpha);
}

// The extension area's attribute type, when the file has a TGA 2.0 footer pointing at a whole
// extension area; -1 otherwise. A footer or extension area that does not fit is ignored, as the
// rest of them is; so is one that cannot be read in (then neither can the pixels before it).
int attributesType(const DecodeInput& input)
{
    const std::span<const std::uint8_t> data = input.bytes;
    if (data.size() < kHeaderSize + kFooterSize) {
        return -1;
    }
    const std::size_t footer = data.size() - kFooterSize;
    if (!input.load(data.data() + footer, kFooterSize) ||
        std::memcmp(data.data() + footer + 8, kFooterSignature, sizeof kFooterSignature) != 0) {
        return -1;
    }
    ByteReader reader(data.subspan(footer));
    const std::uint32_t extension = reader.u32le();
    if (extension < kHeaderSize || extension > footer || footer - extension < kExtensionAreaSize ||
        !input.load(data.data() + extension, kExtensionAreaSize)) {
        return -1;
    }
    ByteReader area(data.subspan(extension));
    if (area.u16le() < kExtensionAreaSize) {
        return -1;
    }
    return data[extension + kAttributesTypeOffset];
}

// The header of a file of fileSize bytes, from its first bytes in data; the alpha as far as the
// header tells it (readAlpha qualifies it).
DecodeStatus readHeader(std::span<const std::uint8_t> data, std::size_t fileSize, TgaInfo& info)
{
    ByteReader reader(data);
    const std::uint8_t idLength = reader.u8();
    const std::uint8_t mapType = reader.u8();
    const std::uint8_t imageType = reader.u8();
    info.mapFirst = reader.u16le();
    info.mapLength = reader.u16le();
    info.mapEntryBits = reader.u8();
    reader.skip(4); // x and y origin on the screen
    info.width = reader.u16le();
    info.height = reader.u16le();
    info.depth = reader.u8();
    const std::uint8_t descriptor = reader.u8();
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }

    if (mapType > 1) {
        return DecodeStatus::Corrupt;
    }
    if (imageType == kNoImage || imageType == kHuffmanColourMapped || imageType == kQuadtreeColourMapped) {
        return DecodeStatus::Unsupported;
    }
    info.runLength = (imageType & kRunLengthFlag) != 0;
    info.baseType = imageType & ~kRunLengthFlag;
    if (imageType > (kGrey | kRunLengthFlag) || info.baseType < kColourMapped || info.baseType > kGrey) {
        return DecodeStatus::Corrupt;
    }

    const bool mapped = info.baseType == kColourMapped;
    if (mapType == 1) {
        const unsigned bits = info.mapEntryBits;
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32) {
            return DecodeStatus::Corrupt;
        }
        if (mapped && info.mapLength == 0) {
            return DecodeStatus::Corrupt;
        }
    } else {
        if (mapped) {
            return DecodeStatus::Corrupt;
        }
        info.mapLength = 0; // the map spec of a file without a map means nothing
    }

    switch (info.baseType) {
    case kColourMapped:
        if (info.depth == 16) {
            return DecodeStatus::Unsupported;
        }
        if (info.depth != 8) {
            return DecodeStatus::Corrupt;
        }
        break;
    case kTrueColour:
        if (info.depth != 15 && info.depth != 16 && info.depth != 24 && info.depth != 32) {
            return DecodeStatus::Corrupt;
        }
        break;
    default:
        if (info.depth == 1 && info.runLength) {
            return DecodeStatus::Unsupported;
        }
        if (info.depth != 1 && info.depth != 8 && info.depth != 16) {
            return DecodeStatus::Corrupt;
        }
        break;
    }
    info.bytesPerPixel = (info.depth + 7) / 8;
    info.rowBytes = info.depth == 1 ? (static_cast<std::size_t>(info.width) + 7) / 8
                                    : static_cast<std::size_t>(info.width) * info.bytesPerPixel;

    if ((descriptor & 0xC0) != 0) {
        return DecodeStatus::Unsupported; // interleaved rows
    }
    info.rightToLeft = (descriptor & 0x10) != 0;
    info.topDown = (descriptor & 0x20) != 0;

    // A whole byte beside the colour (32-bit pixels or map entries, 16-bit grey) can only be
    // alpha, whatever the descriptor counts: writers leave that count at 0 (netpbm does). The
    // one spare bit of 16-bit colours is alpha only when the descriptor says so.
    const unsigned alphaBits = descriptor & 0x0F;
    const unsigned colourBits = mapped ? info.mapEntryBits : info.depth;
    const bool alphaByte = colourBits == 32 || (info.baseType == kGrey && info.depth == 16);
    const bool attributeBit = colourBits == 16 && info.baseType != kGrey && alphaBits > 0;
    info.alpha = alphaByte ? AlphaUse::Straight : AlphaUse::None;
    info.attributesMatter = alphaByte || attributeBit;

    const std::uint64_t mapBytes = std::uint64_t{info.mapLength} * ((info.mapEntryBits + 7) / 8);
    info.mapOffset = kHeaderSize + idLength;
    const std::uint64_t pixelOffset = info.mapOffset + mapBytes;
    if (pixelOffset > fileSize) {
        return DecodeStatus::Truncated;
    }
    info.pixelOffset = static_cast<std::size_t>(pixelOffset);
    return DecodeStatus::Ok;
}

// The alpha as the extension area's attribute type, where the file has one, qualifies it.
void readAlpha(const DecodeInput& input, TgaInfo& info)
{
    if (!info.attributesMatter) {
        return;
    }
    const int type = attributesType(input);
    if (info.alpha != AlphaUse::None) { // an alpha byte
        info.alpha = type == 4 ? AlphaUse::Premultiplied : AlphaUse::Straight;
        return;
    }
    switch (type) { // the attribute bit
    case 0:         // no alpha
    case 1:         // undefined, to be ignored
    case 2:         // undefined, to be kept
        break;
    case 4:
        info.alpha = AlphaUse::Premultiplied;
        break;
    default:
        info.alpha = AlphaUse::Straight;
        break;
    }
}

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// A 15-, 16-, 24- or 32-bit colour as stored (little-endian, blue first).
Rgba storedColour(const std::uint8_t* p, unsigned bits)
{
    if (bits <= 16) {
        const unsigned v = p[0] | p[1] << 8;
        return {kFiveBits[(v >> 10) & 31], kFiveBits[(v >> 5) & 31], kFiveBits[v & 31],
                static_cast<std::uint8_t>(bits == 16 && (v & 0x8000) == 0 ? 0 : 255)};
    }
    return {p[2], p[1], p[0], bits == 32 ? p[3] : std::uint8_t{255}};
}

// The colour table of a colour-mapped picture. False when alpha was wanted but every entry's
// alpha is 0: the map then holds no alpha at all.
bool fillColourTable(std::span<const std::uint8_t> data, const TgaInfo& info, Bitmap& out)
{
    const unsigned entryBytes = (info.mapEntryBits + 7) / 8;
    const std::uint8_t* map = data.data() + info.mapOffset;
    bool anyAlpha = false;
    for (unsigned i = 0; i < info.mapLength && info.mapFirst + i < 256; ++i) {
        const Rgba c = storedColour(map + std::size_t{i} * entryBytes, info.mapEntryBits);
        anyAlpha = anyAlpha || c.alpha != 0;
        if (info.alpha == AlphaUse::None) {
            out.setPaletteEntry(info.mapFirst + i, c.red, c.green, c.blue);
        } else {
            out.setPaletteEntry(info.mapFirst + i, composed(c.red, c.alpha, info.alpha),
                                composed(c.green, c.alpha, info.alpha), composed(c.blue, c.alpha, info.alpha));
        }
    }
    return info.alpha == AlphaUse::None || anyAlpha;
}

// Run-length packets, read as one stream of pixels: a packet may run on from one row into
// the next. Each packet is in before it is read (see ForwardWindow).
class PacketReader {
public:
    PacketReader(std::span<const std::uint8_t> data, std::size_t start, unsigned bytesPerPixel, ForwardWindow& window)
        : data_(data), next_(data.data() + start), end_(data.data() + data.size()), bytesPerPixel_(bytesPerPixel),
          window_(window)
    {
    }

    // Where the next packet, or the rest of this one, starts in the file.
    std::size_t position() const { return static_cast<std::size_t>(next_ - data_.data()); }

    // Writes count pixels to out; false when the data ends first.
    bool read(std::uint8_t* out, std::size_t count)
    {
        while (count > 0) {
            if (left_ == 0 && !startPacket()) {
                return false;
            }
            const std::size_t n = std::min<std::size_t>(count, left_);
            const std::size_t bytes = n * bytesPerPixel_;
            if (repeat_) {
                repeatPixel(out, n);
            } else {
                std::memcpy(out, next_, bytes);
                next_ += bytes;
            }
            out += bytes;
            count -= n;
            left_ -= static_cast<unsigned>(n);
        }
        return true;
    }

private:
    bool startPacket()
    {
        if (!window_.reach(std::min(data_.size(), position() + kLongestPacket)) || next_ == end_) {
            return false;
        }
        const std::uint8_t head = *next_++;
        left_ = (head & 0x7F) + 1u;
        repeat_ = (head & 0x80) != 0;
        const std::size_t need = repeat_ ? bytesPerPixel_ : std::size_t{left_} * bytesPerPixel_;
        if (static_cast<std::size_t>(end_ - next_) < need) {
            return false;
        }
        if (repeat_) {
            std::memcpy(pixel_, next_, bytesPerPixel_);
            next_ += bytesPerPixel_;
        }
        return true;
    }

    void repeatPixel(std::uint8_t* out, std::size_t n) const
    {
        if (bytesPerPixel_ == 1) {
            std::memset(out, pixel_[0], n);
            return;
        }
        // One pixel, then ever larger copies of what is already there.
        const std::size_t total = n * bytesPerPixel_;
        std::memcpy(out, pixel_, bytesPerPixel_);
        for (std::size_t filled = bytesPerPixel_; filled < total;) {
            const std::size_t chunk = std::min(filled, total - filled);
            std::memcpy(out + filled, out, chunk);
            filled += chunk;
        }
    }

    std::span<const std::uint8_t> data_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    unsigned bytesPerPixel_;
    ForwardWindow& window_;
    unsigned left_ = 0;
    bool repeat_ = false;
    std::uint8_t pixel_[4] = {};
};

// Turns one row of stored pixels into the bitmap's row, left to right as stored. Returns the
// OR of the alpha values it met, so that a picture whose alpha is 0 everywhere can be told.
unsigned convertRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const TgaInfo& info, AlphaUse alpha)
{
    const std::size_t n = static_cast<std::size_t>(width);
    unsigned alphaSeen = 0;
    if (info.baseType != kTrueColour) {
        if (info.depth <= 8) {
            std::memcpy(out, in, info.rowBytes);
            return 0;
        }
        // grey and alpha
        for (std::size_t x = 0; x < n; ++x, in += 2) {
            alphaSeen |= in[1];
            out[x] = alpha == AlphaUse::None ? in[0] : composed(in[0], in[1], alpha);
        }
        return alphaSeen;
    }
    switch (info.depth) {
    case 24:
        std::memcpy(out, in, n * 3);
        return 0;
    case 32:
        if (alpha == AlphaUse::None) {
            for (std::size_t x = 0; x < n; ++x, in += 4, out += 3) {
                alphaSeen |= in[3];
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            return alphaSeen;
        }
        for (std::size_t x = 0; x < n; ++x, in += 4, out += 3) {
            const unsigned a = in[3];
            alphaSeen |= a;
            out[0] = composed(in[0], a, alpha);
            out[1] = composed(in[1], a, alpha);
            out[2] = composed(in[2], a, alpha);
        }
        return alphaSeen;
    default: // 15 or 16
        for (std::size_t x = 0; x < n; ++x, in += 2, out += 3) {
            const Rgba c = storedColour(in, info.depth);
            alphaSeen |= c.alpha;
            const bool clear = alpha != AlphaUse::None && c.alpha == 0; // the one attribute bit
            out[0] = clear ? 255 : c.blue;
            out[1] = clear ? 255 : c.green;
            out[2] = clear ? 255 : c.red;
        }
        return alphaSeen;
    }
}

void reverseBits(std::uint8_t* row, std::int32_t width)
{
    for (std::int32_t left = 0, right = width - 1; left < right; ++left, --right) {
        const unsigned a = row[left / 8] >> (7 - left % 8) & 1;
        const unsigned b = row[right / 8] >> (7 - right % 8) & 1;
        if (a != b) {
            row[left / 8] ^= static_cast<std::uint8_t>(0x80 >> (left % 8));
            row[right / 8] ^= static_cast<std::uint8_t>(0x80 >> (right % 8));
        }
    }
}

void reverseRow(std::uint8_t* row, std::int32_t width, unsigned bitsPerPixel)
{
    if (bitsPerPixel == 1) {
        reverseBits(row, width);
        return;
    }
    const unsigned bytesPerPixel = bitsPerPixel / 8;
    std::uint8_t* left = row;
    std::uint8_t* right = row + static_cast<std::size_t>(width - 1) * bytesPerPixel;
    for (; left < right; left += bytesPerPixel, right -= bytesPerPixel) {
        for (unsigned i = 0; i < bytesPerPixel; ++i) {
            std::swap(left[i], right[i]);
        }
    }
}

// The rows as stored (bottom first unless the descriptor says top first) into the bitmap, each
// read in just before it is decoded and given back after.
DecodeStatus decodeRows(std::span<const std::uint8_t> data, const TgaInfo& info, AlphaUse alpha,
                        std::span<std::uint8_t> rowBuffer, ForwardWindow& window, Bitmap& out)
{
    const unsigned outBits = out.layout().bitsPerPixel;
    const std::size_t outRowBytes = (static_cast<std::size_t>(info.width) * outBits + 7) / 8;
    const bool verbatim =
        (info.baseType == kTrueColour && info.depth == 24) || (info.baseType != kTrueColour && info.depth == 8);
    const auto rowOf = [&](std::int32_t stored) { return info.topDown ? stored : info.height - 1 - stored; };
    PacketReader packets(data, info.pixelOffset, info.bytesPerPixel, window);
    // Opaque until the first alpha other than 0 (see the top of this file).
    bool alphaMet = alpha == AlphaUse::None;
    for (std::int32_t stored = 0; stored < info.height; ++stored) {
        std::uint8_t* row = out.row(rowOf(stored));
        const std::uint8_t* source = nullptr;
        if (!info.runLength) {
            const std::size_t start = info.pixelOffset + static_cast<std::size_t>(stored) * info.rowBytes;
            window.release(start);
            if (!window.reach(start + info.rowBytes)) {
                return DecodeStatus::Truncated;
            }
            source = data.data() + start;
        } else {
            window.release(packets.position());
            std::uint8_t* target = verbatim ? row : rowBuffer.data();
            if (!packets.read(target, static_cast<std::size_t>(info.width))) {
                return DecodeStatus::Truncated;
            }
            source = target;
        }
        if (source != row) {
            const unsigned alphaSeen = convertRow(source, row, info.width, info, alphaMet ? alpha : AlphaUse::None);
            if (!alphaMet && alphaSeen != 0) {
                alphaMet = true;
                for (std::int32_t before = 0; before < stored; ++before) {
                    std::memset(out.row(rowOf(before)), 255, outRowBytes);
                }
                convertRow(source, row, info.width, info, alpha);
            }
        }
        if (info.rightToLeft) {
            reverseRow(row, info.width, outBits);
        }
    }
    if (outBits == 1) {
        out.clearUnusedBits(); // a stored row's last byte may hold anything past the width
    }
    return DecodeStatus::Ok;
}

class TgaFormat final : public PictureFormat {
public:
    explicit TgaFormat(const DecodeInput& input) : input_(input), data_(input.bytes), window_(input) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        const std::size_t fixed = std::min(data_.size(), kHeaderSize);
        if (!window_.reach(fixed)) {
            return DecodeStatus::Truncated;
        }
        if (const DecodeStatus status = vistorra::readHeader(data_.first(fixed), data_.size(), info_);
            status != DecodeStatus::Ok) {
            return status;
        }
        // The image ID and the colour map: at most 255 bytes and 64 Ki entries.
        if (!window_.reach(info_.pixelOffset)) {
            return DecodeStatus::Truncated;
        }
        readAlpha(input_, info_);
        const bool indexed = info_.baseType != kTrueColour;
        const bool bilevel = info_.depth == 1;
        header.width = info_.width;
        header.height = info_.height;
        header.bitsPerPixel = bilevel ? 1 : indexed ? 8 : 24;
        header.paletteEntries = bilevel ? 2 : indexed ? 256 : 0;
        header.scratchBytes = info_.runLength ? static_cast<std::size_t>(info_.width) * info_.bytesPerPixel : 0;
        return DecodeStatus::Ok;
    }
    // Enough data for every pixel, or at least for the fewest packets that could hold them.
    DecodeStatus checkData(const PictureHeader&) override
    {
        const std::uint64_t pixelCount = std::uint64_t(info_.width) * std::uint64_t(info_.height);
        const std::uint64_t available = data_.size() - info_.pixelOffset;
        const std::uint64_t needed = info_.runLength
                                         ? (pixelCount + kPacketPixels - 1) / kPacketPixels * (1 + info_.bytesPerPixel)
                                         : std::uint64_t{info_.rowBytes} * std::uint64_t(info_.height);
        return available < needed ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> rowBuffer) override
    {
        AlphaUse alpha = info_.alpha;
        if (info_.baseType == kColourMapped) {
            if (!fillColourTable(data_, info_, out)) {
                info_.alpha = AlphaUse::None;
                fillColourTable(data_, info_, out);
            }
            alpha = AlphaUse::None; // the pixels are indexes
        } else if (info_.depth == 1) {
            out.setPaletteEntry(0, 0, 0, 0);
            out.setPaletteEntry(1, 255, 255, 255);
        } else if (info_.baseType == kGrey) {
            setGreyPalette(out);
        }
        return decodeRows(data_, info_, alpha, rowBuffer, window_, out);
    }

private:
    const DecodeInput& input_;
    std::span<const std::uint8_t> data_;
    ForwardWindow window_;
    TgaInfo info_;
};

} // namespace

DecodeStatus decodeTga(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    TgaFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
