// Paint Shop Pro images (psp), file format versions 3 (Paint Shop Pro 5) to 12 and later.
//
// The file is a 32-byte signature, a version, and a tree of blocks: "~BK\0", a 16-bit block id
// and the length of everything after the header (version 3 puts the length of the block's
// first chunk before it). From version 4 on, every chunk starts with its own length instead,
// and newer versions add fields at the ends of chunks, so chunks are stepped over by their
// lengths rather than their known fields. All numbers are little-endian.
//
// The picture: files from version 4 on may hold the merged picture in a composite image bank;
// we take the full-size one (not the thumbnail, nor a JPEG copy). Otherwise the visible raster
// layers are merged over white, bottom first, each at its saved rectangle with its opacity
// and transparency mask and in normal blend mode whatever its own; user masks, groups, vector
// and adjustment layers are left out, and a file with no raster layer to show is refused. A
// palette or grey picture of one opaque layer covering the whole picture keeps its colour
// table; anything merged becomes 24-bit.
//
// Pixels are planar: each channel of a bitmap is stored whole (uncompressed, in the format's
// own run-length code, or as a zlib stream), rows of 1-, 4- or 8-bit samples, 16-bit ones in
// 48-bit pictures. Writers disagree on whether uncompressed rows are padded to four bytes;
// the channel's stated uncompressed length tells which.
#include <algorithm>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/inflate_stream.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a"; // then zeros up to 32 bytes
constexpr std::size_t kSignatureChecked = sizeof kSignature - 1; // some writers pad with other bytes
constexpr std::size_t kFileHeaderSize = 36;
constexpr std::uint32_t kBlockMagic = 0x004B427E; // "~BK\0" read little-endian

enum BlockId : std::uint16_t {
    kImageAttributesBlock = 0,
    kPaletteBlock = 2,
    kLayerBankBlock = 3,
    kLayerBlock = 4,
    kChannelBlock = 5,
    kCompositeImageBlock = 9,
    kCompositeBankBlock = 16,
    kCompositeAttributesBlock = 17,
    kJpegImageBlock = 18,
};

enum Compression : std::uint16_t { kUncompressed = 0, kRunLength = 1, kLz77 = 2 };

enum BitmapType : std::uint16_t {
    kLayerImage = 0,
    kLayerTransparency = 1,
    kCompositeImage = 8,
    kCompositeTransparency = 9,
};

enum LayerType : std::uint8_t { kRasterLayer = 1, kFloatingSelection = 2 };

struct Block {
    std::uint16_t id = 0;
    std::span<const std::uint8_t> initial; // version 3: the block's first chunk, as its header sized it
    std::span<const std::uint8_t> body;    // everything after the header
};

// The blocks of one level of the tree, one after another.
class Blocks {
public:
    Blocks(std::span<const std::uint8_t> data, bool version3) : reader_(data), version3_(version3) {}

    bool atBlock() const
    {
        ByteReader peek = reader_;
        return peek.u32le() == kBlockMagic && peek.ok();
    }
    bool atEnd() const { return reader_.remaining() == 0; }
    std::size_t position() const { return reader_.position(); }
    void skip(std::size_t count) { reader_.skip(count); }
    ByteReader& reader() { return reader_; }

    // The block at the cursor: Ok, Truncated when it runs past the data, Corrupt when no block
    // starts there.
    DecodeStatus next(Block& block)
    {
        if (reader_.u32le() != kBlockMagic) {
            return reader_.ok() ? DecodeStatus::Corrupt : DecodeStatus::Truncated;
        }
        block.id = reader_.u16le();
        const std::uint32_t initialLength = version3_ ? reader_.u32le() : 0;
        const std::uint32_t length = reader_.u32le();
        block.body = reader_.subspan(length);
        if (!reader_.ok()) {
            return DecodeStatus::Truncated;
        }
        if (initialLength > length) {
            return DecodeStatus::Corrupt;
        }
        block.initial = block.body.first(initialLength);
        return DecodeStatus::Ok;
    }

private:
    ByteReader reader_;
    bool version3_;
};

// A chunk from version 4 on: its length (counting the length field itself) comes first.
// Returns a reader over the rest of the chunk and moves the outer reader past it; a length
// that cannot be fails the outer reader.
ByteReader takeChunk(ByteReader& outer)
{
    const std::uint32_t length = outer.u32le();
    if (length < 4) {
        outer.skip(outer.remaining() + 1);
        return ByteReader({});
    }
    return ByteReader(outer.subspan(length - 4));
}

struct ImageAttributes {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t compression = 0;
    std::uint16_t depth = 0;
    bool grey = false;
};

struct Palette {
    std::span<const std::uint8_t> entries; // blue, green, red, reserved
    std::uint32_t count = 0;
};

struct Channel {
    bool present = false;
    std::span<const std::uint8_t> data;
    std::uint32_t uncompressedLength = 0;
};

// A layer or the composite picture: what is needed to draw it.
struct Picture {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint8_t opacity = 255;
    std::uint16_t depth = 0;
    std::uint16_t compression = 0;
    Channel colour[4]; // by channel type: 0 single-channel bitmap, 1 red, 2 green, 3 blue
    Channel transparency;
    Palette palette;

    bool singleChannel() const { return depth <= 8; }
    bool coversWholly(const ImageAttributes& image) const
    {
        return left == 0 && top == 0 && width == image.width && height == image.height && opacity == 255 &&
               !transparency.present;
    }
};

bool isSupportedDepth(std::uint16_t depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 48;
}

// Bits of one sample of one channel.
unsigned sampleBits(std::uint16_t depth)
{
    return depth == 48 ? 16 : (depth == 24 ? 8 : depth);
}

DecodeStatus readImageAttributes(const Block& block, bool version3, ImageAttributes& image)
{
    ByteReader reader(block.body);
    ByteReader chunk = version3 ? ByteReader(block.initial) : takeChunk(reader);
    image.width = chunk.i32le();
    image.height = chunk.i32le();
    chunk.skip(8 + 1); // resolution and its unit
    image.compression = chunk.u16le();
    image.depth = chunk.u16le();
    chunk.skip(2 + 4); // plane and colour counts
    image.grey = chunk.u8() != 0;
    if (!chunk.ok() || !reader.ok()) {
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

DecodeStatus readPalette(std::span<const std::uint8_t> body, bool version3, Palette& palette)
{
    ByteReader reader(body);
    if (version3) {
        palette.count = reader.u32le();
    } else {
        ByteReader chunk = takeChunk(reader);
        palette.count = chunk.u32le();
        if (!chunk.ok()) {
            return DecodeStatus::Truncated;
        }
    }
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (palette.count > 256) {
        return DecodeStatus::Corrupt;
    }
    palette.entries = reader.subspan(std::size_t{palette.count} * 4);
    return reader.ok() ? DecodeStatus::Ok : DecodeStatus::Truncated;
}

// A channel block: its info chunk and the compressed data after it.
DecodeStatus readChannel(const Block& block, bool version3, std::uint16_t& bitmapType, std::uint16_t& channelType,
                         Channel& channel)
{
    ByteReader reader(block.body);
    ByteReader chunk = version3 ? ByteReader(block.initial) : takeChunk(reader);
    if (version3) {
        reader.skip(block.initial.size());
    }
    const std::uint32_t compressedLength = chunk.u32le();
    channel.uncompressedLength = chunk.u32le();
    bitmapType = chunk.u16le();
    channelType = chunk.u16le();
    if (!chunk.ok() || !reader.ok()) {
        return DecodeStatus::Truncated;
    }
    channel.data = reader.subspan(compressedLength);
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    channel.present = true;
    return DecodeStatus::Ok;
}

// The channel blocks that follow a layer's or composite's info; other sub-blocks (layer
// extensions, palettes) and, from version 4 on, the bitmap info chunk are stepped over.
DecodeStatus readChannels(std::span<const std::uint8_t> rest, bool version3, bool composite, Picture& picture,
                          Palette* ownPalette)
{
    Blocks blocks(rest, version3);
    bool bitmapInfoSeen = version3 || composite;
    while (!blocks.atEnd()) {
        if (!blocks.atBlock()) {
            if (bitmapInfoSeen) {
                break; // whatever follows the channels is not ours to read
            }
            takeChunk(blocks.reader());
            if (!blocks.reader().ok()) {
                return DecodeStatus::Truncated;
            }
            bitmapInfoSeen = true;
            continue;
        }
        Block block;
        if (const DecodeStatus status = blocks.next(block); status != DecodeStatus::Ok) {
            return status;
        }
        if (block.id == kPaletteBlock && ownPalette != nullptr) {
            if (const DecodeStatus status = readPalette(block.body, version3, *ownPalette);
                status != DecodeStatus::Ok) {
                return status;
            }
            continue;
        }
        if (block.id != kChannelBlock) {
            continue;
        }
        std::uint16_t bitmapType = 0;
        std::uint16_t channelType = 0;
        Channel channel;
        if (const DecodeStatus status = readChannel(block, version3, bitmapType, channelType, channel);
            status != DecodeStatus::Ok) {
            return status;
        }
        const std::uint16_t image = composite ? kCompositeImage : kLayerImage;
        const std::uint16_t transparency = composite ? kCompositeTransparency : kLayerTransparency;
        if (bitmapType == image && channelType < 4 && !picture.colour[channelType].present) {
            picture.colour[channelType] = channel;
        } else if (bitmapType == transparency && !picture.transparency.present) {
            picture.transparency = channel;
        }
    }
    return DecodeStatus::Ok;
}

bool hasColourChannels(const Picture& picture)
{
    if (picture.singleChannel()) {
        return picture.colour[0].present;
    }
    return picture.colour[1].present && picture.colour[2].present && picture.colour[3].present;
}

// A layer block: Ok with drawable set when it is a visible raster layer with pixels.
DecodeStatus readLayer(const Block& block, bool version3, const ImageAttributes& image, Picture& picture,
                       bool& drawable)
{
    drawable = false;
    ByteReader reader(block.body);
    ByteReader info = version3 ? ByteReader(block.initial) : takeChunk(reader);
    if (version3) {
        info.skip(256); // the name
    } else {
        info.skip(info.u16le());
    }
    const std::uint8_t type = info.u8();
    info.skip(16); // the layer's rectangle; the saved one holds its pixels
    const std::int32_t left = info.i32le();
    const std::int32_t top = info.i32le();
    const std::int32_t right = info.i32le();
    const std::int32_t bottom = info.i32le();
    picture.opacity = info.u8();
    info.skip(1); // blend mode
    const std::uint8_t flags = info.u8();
    if (!info.ok() || !reader.ok()) {
        return DecodeStatus::Truncated;
    }
    // Version 3 knows normal layers (0) and floating selections (1), later ones number them
    // from 1 and add vector, adjustment, group and mask layers.
    const bool raster = version3 || type == kRasterLayer || type == kFloatingSelection;
    const bool visible = (flags & 1) != 0;
    if (!raster || !visible || right <= left || bottom <= top) {
        return DecodeStatus::Ok;
    }
    picture.left = left;
    picture.top = top;
    picture.width = std::int64_t{right} - left;
    picture.height = std::int64_t{bottom} - top;
    picture.depth = image.depth;
    picture.compression = image.compression;
    const std::size_t channelsAt = version3 ? block.initial.size() : reader.position();
    if (const DecodeStatus status = readChannels(block.body.subspan(channelsAt), version3, false, picture, nullptr);
        status != DecodeStatus::Ok) {
        return status;
    }
    drawable = hasColourChannels(picture);
    return DecodeStatus::Ok;
}

// The full-size composite in a composite image bank, when it has one we can read.
DecodeStatus readComposite(const Block& bank, const ImageAttributes& image, Picture& picture, Palette& ownPalette,
                           bool& found)
{
    found = false;
    ByteReader reader(bank.body);
    ByteReader info = takeChunk(reader);
    info.u32le(); // the number of images
    if (!info.ok() || !reader.ok()) {
        return DecodeStatus::Truncated;
    }
    // The attribute blocks come first, then the images in the same order.
    Blocks blocks(bank.body.subspan(reader.position()), false);
    std::uint32_t attributesSeen = 0;
    std::uint32_t imagesSeen = 0;
    std::int64_t wanted = -1;
    Picture candidate;
    while (!blocks.atEnd()) {
        Block block;
        if (const DecodeStatus status = blocks.next(block); status != DecodeStatus::Ok) {
            return status;
        }
        if (block.id == kCompositeAttributesBlock) {
            ByteReader outer(block.body);
            ByteReader attributes = takeChunk(outer);
            const std::int32_t width = attributes.i32le();
            const std::int32_t height = attributes.i32le();
            const std::uint16_t depth = attributes.u16le();
            const std::uint16_t compression = attributes.u16le();
            attributes.skip(2 + 4); // plane and colour counts
            const std::uint16_t type = attributes.u16le();
            if (!attributes.ok()) {
                return DecodeStatus::Truncated;
            }
            // Type 0 is the composite, 1 a thumbnail; compression 3 is a JPEG copy.
            if (wanted < 0 && type == 0 && width == image.width && height == image.height && isSupportedDepth(depth) &&
                compression <= kLz77) {
                wanted = attributesSeen;
                candidate.width = width;
                candidate.height = height;
                candidate.depth = depth;
                candidate.compression = compression;
            }
            ++attributesSeen;
            continue;
        }
        if (block.id != kCompositeImageBlock && block.id != kJpegImageBlock) {
            continue;
        }
        if (imagesSeen++ != wanted || block.id != kCompositeImageBlock) {
            continue;
        }
        ByteReader body(block.body);
        takeChunk(body); // bitmap and channel counts
        if (!body.ok()) {
            return DecodeStatus::Truncated;
        }
        if (const DecodeStatus status =
                readChannels(block.body.subspan(body.position()), false, true, candidate, &ownPalette);
            status != DecodeStatus::Ok) {
            return status;
        }
        if (hasColourChannels(candidate)) {
            picture = candidate;
            found = true;
        }
        return DecodeStatus::Ok;
    }
    return DecodeStatus::Ok;
}

// The rows of one channel, decompressed one at a time.
class ChannelRows {
public:
    static std::uint64_t workingBytes(std::uint64_t rowBytes) { return rowBytes + 4 + InflateStream::kWorkingBytes; }

    DecodeStatus start(const Channel& channel, std::uint16_t compression, std::size_t rowBytes, std::uint64_t rows)
    {
        compression_ = compression;
        data_ = channel.data;
        rowBytes_ = rowBytes;
        // Rows are padded to four bytes when the stated length says so.
        const std::uint64_t stated = compression == kUncompressed ? channel.data.size() : channel.uncompressedLength;
        const std::size_t padded = (rowBytes + 3) & ~std::size_t{3};
        stride_ = padded != rowBytes && rows > 0 && stated / rows >= padded ? padded : rowBytes;
        offset_ = 0;
        run_ = 0;
        switch (compression) {
        case kUncompressed:
            return DecodeStatus::Ok;
        case kRunLength:
            return buffer_.allocate(stride_) ? DecodeStatus::Ok : DecodeStatus::TooLarge;
        case kLz77:
            return buffer_.allocate(stride_) && inflate_.start(data_) ? DecodeStatus::Ok : DecodeStatus::TooLarge;
        default:
            return DecodeStatus::Unsupported;
        }
    }

    DecodeStatus next(const std::uint8_t*& row)
    {
        switch (compression_) {
        case kUncompressed:
            if (rowBytes_ > data_.size() - offset_) {
                return DecodeStatus::Corrupt;
            }
            row = data_.data() + offset_;
            // The last row's padding may be missing.
            offset_ += std::min(stride_, data_.size() - offset_);
            return DecodeStatus::Ok;
        case kRunLength:
            row = buffer_.data();
            return unpack(buffer_.data(), stride_);
        default:
            row = buffer_.data();
            return inflate_.read({buffer_.data(), stride_});
        }
    }

private:
    // A count byte above 128 repeats the next byte count - 128 times; otherwise count bytes
    // follow as they are. Runs may go on into the next row.
    DecodeStatus unpack(std::uint8_t* out, std::size_t size)
    {
        std::size_t filled = 0;
        while (filled < size) {
            if (run_ == 0) {
                if (offset_ >= data_.size()) {
                    return DecodeStatus::Corrupt;
                }
                const unsigned count = data_[offset_++];
                repeat_ = count > 128;
                run_ = repeat_ ? count - 128 : count;
                if (repeat_) {
                    if (offset_ >= data_.size()) {
                        return DecodeStatus::Corrupt;
                    }
                    value_ = data_[offset_++];
                }
                continue;
            }
            const std::size_t take = run_ < size - filled ? run_ : size - filled;
            if (repeat_) {
                std::memset(out + filled, value_, take);
            } else {
                if (take > data_.size() - offset_) {
                    return DecodeStatus::Corrupt;
                }
                std::memcpy(out + filled, data_.data() + offset_, take);
                offset_ += take;
            }
            filled += take;
            run_ -= static_cast<unsigned>(take);
        }
        return DecodeStatus::Ok;
    }

    std::uint16_t compression_ = kUncompressed;
    std::span<const std::uint8_t> data_;
    std::size_t rowBytes_ = 0;
    std::size_t stride_ = 0;
    std::size_t offset_ = 0;
    unsigned run_ = 0;
    bool repeat_ = false;
    std::uint8_t value_ = 0;
    WorkBuffer<std::uint8_t> buffer_;
    InflateStream inflate_;
};

std::size_t rowBytesOf(std::int64_t width, unsigned bits)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(width) * bits + 7) / 8);
}

// The memory a picture's drawing needs besides the bitmap: a row of one channel, and the
// whole transparency mask.
std::uint64_t workingBytesOf(const Picture& picture)
{
    const std::uint64_t rowBytes = rowBytesOf(picture.width, sampleBits(picture.depth));
    const std::uint64_t mask =
        picture.transparency.present ? static_cast<std::uint64_t>(picture.width) * picture.height : 0;
    return ChannelRows::workingBytes(rowBytes) + mask;
}

// The sample at x of a row of 1-, 4- or 8-bit samples.
unsigned indexAt(const std::uint8_t* row, std::size_t x, unsigned bits)
{
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
    default:
        return row[x];
    }
}

std::uint8_t sampleAt(const std::uint8_t* row, std::size_t x, unsigned bits)
{
    if (bits == 16) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
    return row[x];
}

std::uint8_t blend(unsigned source, unsigned target, unsigned alpha)
{
    return static_cast<std::uint8_t>((source * alpha + target * (255 - alpha) + 127) / 255);
}

class Canvas {
public:
    Canvas(const ImageAttributes& image, const Palette& palette) : image_(image), palette_(palette) {}

    // Draws a picture over the 24-bit bitmap, with its opacity and transparency.
    DecodeStatus draw(const Picture& picture, Bitmap& out)
    {
        const std::int64_t pictureWidth = picture.width;
        const std::int64_t pictureHeight = picture.height;
        // The columns and rows of the picture that land on the bitmap.
        const std::int64_t firstX = picture.left < 0 ? -picture.left : 0;
        const std::int64_t endX = std::min<std::int64_t>(pictureWidth, image_.width - picture.left);
        const std::int64_t endY = std::min<std::int64_t>(pictureHeight, image_.height - picture.top);
        if (firstX >= endX || endY <= 0 || picture.top + pictureHeight <= 0) {
            return DecodeStatus::Ok;
        }
        if (picture.transparency.present) {
            if (const DecodeStatus status = readMask(picture); status != DecodeStatus::Ok) {
                return status;
            }
        }
        const unsigned bits = sampleBits(picture.depth);
        const Palette& palette = picture.palette.count > 0 ? picture.palette : palette_;
        const int channels = picture.singleChannel() ? 1 : 3;
        for (int c = 0; c < channels; ++c) {
            const Channel& channel = picture.colour[picture.singleChannel() ? 0 : c + 1];
            ChannelRows rows;
            if (const DecodeStatus status =
                    rows.start(channel, picture.compression, rowBytesOf(pictureWidth, bits), pictureHeight);
                status != DecodeStatus::Ok) {
                return status;
            }
            for (std::int64_t y = 0; y < endY; ++y) {
                const std::uint8_t* row = nullptr;
                if (const DecodeStatus status = rows.next(row); status != DecodeStatus::Ok) {
                    return status;
                }
                const std::int64_t targetY = picture.top + y;
                if (targetY < 0) {
                    continue;
                }
                std::uint8_t* target = out.row(static_cast<std::int32_t>(targetY));
                const std::uint8_t* mask =
                    picture.transparency.present ? mask_.data() + static_cast<std::size_t>(y * pictureWidth) : nullptr;
                for (std::int64_t x = firstX; x < endX; ++x) {
                    const unsigned alpha = mask ? (mask[x] * picture.opacity + 127u) / 255u : picture.opacity;
                    std::uint8_t* pixel = target + 3 * (picture.left + x);
                    if (channels == 1) {
                        const std::size_t index = indexAt(row, static_cast<std::size_t>(x), bits);
                        std::uint8_t blue = 0;
                        std::uint8_t green = 0;
                        std::uint8_t red = 0;
                        if (index < palette.count) {
                            blue = palette.entries[4 * index];
                            green = palette.entries[4 * index + 1];
                            red = palette.entries[4 * index + 2];
                        } else if (palette.count == 0) {
                            blue = green = red = static_cast<std::uint8_t>(index); // grey without a table
                        }
                        pixel[0] = blend(blue, pixel[0], alpha);
                        pixel[1] = blend(green, pixel[1], alpha);
                        pixel[2] = blend(red, pixel[2], alpha);
                    } else {
                        std::uint8_t& slot = pixel[2 - c]; // red, green, blue into B, G, R order
                        slot = blend(sampleAt(row, static_cast<std::size_t>(x), bits), slot, alpha);
                    }
                }
            }
        }
        return DecodeStatus::Ok;
    }

private:
    // The whole transparency mask, as 8-bit values (16-bit in 48-bit pictures when the stated
    // length says so).
    DecodeStatus readMask(const Picture& picture)
    {
        const std::uint64_t area = static_cast<std::uint64_t>(picture.width) * picture.height;
        if (!mask_.allocate(static_cast<std::size_t>(area))) {
            return DecodeStatus::TooLarge;
        }
        const unsigned bits = picture.depth == 48 && picture.transparency.uncompressedLength / 2 >= area ? 16 : 8;
        ChannelRows rows;
        const std::size_t width = static_cast<std::size_t>(picture.width);
        if (const DecodeStatus status =
                rows.start(picture.transparency, picture.compression, rowBytesOf(picture.width, bits), picture.height);
            status != DecodeStatus::Ok) {
            return status;
        }
        for (std::int64_t y = 0; y < picture.height; ++y) {
            const std::uint8_t* row = nullptr;
            if (const DecodeStatus status = rows.next(row); status != DecodeStatus::Ok) {
                return status;
            }
            std::uint8_t* target = mask_.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x) {
                target[x] = sampleAt(row, x, bits);
            }
        }
        return DecodeStatus::Ok;
    }

    const ImageAttributes& image_;
    const Palette& palette_;
    WorkBuffer<std::uint8_t> mask_;
};

struct PspFile {
    bool version3 = false;
    ImageAttributes image;
    Palette palette;
    std::span<const std::uint8_t> layerBank;
    bool hasLayerBank = false;
    Block compositeBank;
    bool hasCompositeBank = false;
};

DecodeStatus readFile(std::span<const std::uint8_t> data, PspFile& file)
{
    ByteReader reader(data);
    const std::span<const std::uint8_t> signature = reader.subspan(32);
    const std::uint16_t major = reader.u16le();
    reader.u16le(); // minor version
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (std::memcmp(signature.data(), kSignature, kSignatureChecked) != 0) {
        return DecodeStatus::Corrupt;
    }
    if (major < 3) {
        return DecodeStatus::Unsupported;
    }
    file.version3 = major == 3;
    Blocks blocks(data.subspan(kFileHeaderSize), file.version3);
    bool hasAttributes = false;
    while (!blocks.atEnd()) {
        Block block;
        const DecodeStatus status = blocks.next(block);
        if (status != DecodeStatus::Ok) {
            // Whatever follows the blocks we need does not matter.
            if (hasAttributes && (file.hasLayerBank || file.hasCompositeBank)) {
                break;
            }
            return status;
        }
        if (!hasAttributes) {
            if (block.id != kImageAttributesBlock) {
                return DecodeStatus::Corrupt;
            }
            if (const DecodeStatus read = readImageAttributes(block, file.version3, file.image);
                read != DecodeStatus::Ok) {
                return read;
            }
            hasAttributes = true;
            continue;
        }
        switch (block.id) {
        case kPaletteBlock:
            if (const DecodeStatus read = readPalette(block.body, file.version3, file.palette);
                read != DecodeStatus::Ok) {
                return read;
            }
            break;
        case kLayerBankBlock:
            if (!file.hasLayerBank) {
                file.layerBank = block.body;
                file.hasLayerBank = true;
            }
            break;
        case kCompositeBankBlock:
            if (!file.version3 && !file.hasCompositeBank) {
                file.compositeBank = block;
                file.hasCompositeBank = true;
            }
            break;
        default:
            break;
        }
    }
    if (!hasAttributes) {
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

// Calls onLayer for every visible raster layer with pixels, bottom first.
template <typename OnLayer> DecodeStatus forEachLayer(const PspFile& file, OnLayer onLayer)
{
    Blocks blocks(file.layerBank, file.version3);
    while (!blocks.atEnd()) {
        Block block;
        if (const DecodeStatus status = blocks.next(block); status != DecodeStatus::Ok) {
            return status;
        }
        if (block.id != kLayerBlock) {
            continue;
        }
        Picture picture;
        bool drawable = false;
        if (const DecodeStatus status = readLayer(block, file.version3, file.image, picture, drawable);
            status != DecodeStatus::Ok) {
            return status;
        }
        if (drawable) {
            if (const DecodeStatus status = onLayer(picture); status != DecodeStatus::Ok) {
                return status;
            }
        }
    }
    return DecodeStatus::Ok;
}

// The composite picture when the file has one, else its layers; a palette or grey picture
// that covers the bitmap alone is copied row by row with its table.
class PspFormat final : public PictureFormat {
public:
    PspFormat(std::span<const std::uint8_t> data, const DecodeLimits& limits) : data_(data), limits_(limits) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (const DecodeStatus status = readFile(data_, file_); status != DecodeStatus::Ok) {
            return status;
        }
        const ImageAttributes& image = file_.image;
        // The picture's own size comes first, before its layers are measured against the
        // same limits.
        if (const DecodeStatus status = checkPictureSize(limits_, image.width, image.height);
            status != DecodeStatus::Ok) {
            return status;
        }
        if (!isSupportedDepth(image.depth) || image.compression > kLz77) {
            return DecodeStatus::Unsupported;
        }
        if (image.depth <= 8 && !image.grey && file_.palette.count == 0) {
            return DecodeStatus::Corrupt;
        }
        if (file_.hasCompositeBank) {
            // A broken composite bank leaves the layers to show.
            if (readComposite(file_.compositeBank, image, composite_, compositePalette_, hasComposite_) !=
                DecodeStatus::Ok) {
                hasComposite_ = false;
            }
            composite_.palette = compositePalette_;
        }

        // Without a composite: the layers, first counted and measured.
        std::uint64_t layers = 0;
        std::uint64_t working = 0;
        Picture only;
        if (!hasComposite_) {
            if (!file_.hasLayerBank) {
                return DecodeStatus::Corrupt;
            }
            const DecodeStatus status = forEachLayer(file_, [&](const Picture& layer) {
                if (const DecodeStatus size = checkPictureSize(limits_, layer.width, layer.height);
                    size != DecodeStatus::Ok) {
                    return size;
                }
                working = std::max(working, workingBytesOf(layer));
                only = layer;
                ++layers;
                return DecodeStatus::Ok;
            });
            if (status != DecodeStatus::Ok) {
                return status;
            }
            if (layers == 0) {
                return DecodeStatus::Unsupported; // only vector or adjustment layers, or none shown
            }
        }
        const Picture* alone = hasComposite_ ? &composite_ : (layers == 1 ? &only : nullptr);
        indexed_ = alone != nullptr && alone->singleChannel() && alone->coversWholly(image);
        if (indexed_) {
            indexedPicture_ = *alone;
            // Indexes past a short table are black, as when layers are merged.
            header = PictureHeader::of({image.width, image.height, indexedPicture_.depth, 1u << indexedPicture_.depth});
            header.ownBufferBytes = ChannelRows::workingBytes(indexedRowBytes());
            return DecodeStatus::Ok;
        }
        header = PictureHeader::of({image.width, image.height, 24});
        header.ownBufferBytes = hasComposite_ ? workingBytesOf(composite_) : working;
        return DecodeStatus::Ok;
    }

    DecodeStatus checkData(const PictureHeader&) override
    {
        if (!indexed_) {
            return DecodeStatus::Ok;
        }
        return indexedRows_.start(indexedPicture_.colour[0], indexedPicture_.compression, indexedRowBytes(),
                                  file_.image.height);
    }

    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        if (indexed_) {
            return copyIndexed(out);
        }
        const ImageAttributes& image = file_.image;
        for (std::int32_t y = 0; y < image.height; ++y) {
            std::memset(out.row(y), 255, 3 * static_cast<std::size_t>(image.width));
        }
        Canvas canvas(image, file_.palette);
        if (hasComposite_) {
            return canvas.draw(composite_, out);
        }
        return forEachLayer(file_, [&](const Picture& layer) { return canvas.draw(layer, out); });
    }

private:
    std::size_t indexedRowBytes() const { return rowBytesOf(file_.image.width, indexedPicture_.depth); }

    DecodeStatus copyIndexed(Bitmap& out)
    {
        const Picture& picture = indexedPicture_;
        const ImageAttributes& image = file_.image;
        const Palette& palette = picture.palette.count > 0 ? picture.palette : file_.palette;
        const std::uint32_t entries = out.layout().paletteEntries;
        for (std::uint32_t i = 0; i < entries; ++i) {
            if (i < palette.count) {
                const std::uint8_t* entry = palette.entries.data() + 4 * i;
                out.setPaletteEntry(i, entry[2], entry[1], entry[0]);
            } else if (palette.count == 0) {
                const auto grey = static_cast<std::uint8_t>(i * 255 / (entries - 1));
                out.setPaletteEntry(i, grey, grey, grey);
            }
        }
        const std::size_t rowBytes = indexedRowBytes();
        for (std::int32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* row = nullptr;
            if (const DecodeStatus status = indexedRows_.next(row); status != DecodeStatus::Ok) {
                return status;
            }
            std::memcpy(out.row(y), row, rowBytes);
            if (picture.depth < 8 && image.width * picture.depth % 8 != 0) {
                // Bits past the last pixel are the file's padding.
                const unsigned used = static_cast<unsigned>(image.width * picture.depth % 8);
                out.row(y)[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
            }
        }
        return DecodeStatus::Ok;
    }

    std::span<const std::uint8_t> data_;
    const DecodeLimits& limits_;
    PspFile file_;
    Picture composite_;
    Palette compositePalette_;
    bool hasComposite_ = false;
    bool indexed_ = false;
    Picture indexedPicture_;
    ChannelRows indexedRows_;
};

} // namespace

DecodeStatus decodePsp(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PspFormat format(input.bytes, limits);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
