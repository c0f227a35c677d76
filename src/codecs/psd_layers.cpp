/*
 * Turns a Photoshop layer section into a flat 24-bit picture by painting its visible layers over
 * white. composeLayers reads the records in file order, and each one adds to a running byte count
 * that tells the later steps where its channel data begins. resolveGroups must then run over the
 * complete list, because a layer's visibility and opacity depend on records stored after it. Next
 * come refusals and a memory budget, before the bitmap is allocated. Compositor finally unpacks
 * one layer at a time into its plane buffers and blends it, from the bottom layer up.
 */
#include "codecs/psd_layers.h"

#include <algorithm>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/psd_planes.h"

namespace vistorra::psd {
namespace {

// Packs four characters most significant first, so a constant compares directly with what u32be
// reads: "norm" becomes 0x6E6F726D. The array has five elements because a literal brings its
// terminating null. The casts to uint8_t keep a negative char from spreading sign bits over the
// other bytes.
constexpr std::uint32_t fourCc(const char (&text)[5])
{
    return std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

constexpr std::uint32_t kBlendSignature = fourCc("8BIM");
constexpr std::uint32_t kNormal = fourCc("norm");
constexpr std::uint32_t kPassThrough = fourCc("pass");
constexpr std::uint32_t kSectionDivider = fourCc("lsct");
constexpr std::uint32_t kNestedSectionDivider = fourCc("lsdk");
// Adjustment and fill layers: their look is computed from a description, not stored.
constexpr std::uint32_t kComputedLayerKeys[] = {
    fourCc("SoCo"), fourCc("GdFl"), fourCc("PtFl"), fourCc("brit"), fourCc("levl"), fourCc("curv"), fourCc("expA"),
    fourCc("vibA"), fourCc("hue "), fourCc("hue2"), fourCc("blnc"), fourCc("blwh"), fourCc("phfl"), fourCc("mixr"),
    fourCc("clrL"), fourCc("nvrt"), fourCc("post"), fourCc("thrs"), fourCc("grdm"), fourCc("selc"),
};
// Photoshop allows 56 channels; a layer adds its transparency and two masks.
constexpr std::uint16_t kMaxLayerChannels = 60;

// Open and closed groups differ in the layers panel but are treated alike here. Values outside
// this list can come from the file, and resolveGroups then handles the record as an ordinary
// layer.
enum Divider : std::uint32_t { kNoDivider = 0, kOpenGroup = 1, kClosedGroup = 2, kGroupEnd = 3 };

// Right and bottom are exclusive. The file holds signed 32-bit edges; 64-bit fields keep the
// differences from overflowing, as from -2147483648 to 2147483647, a width of 4294967295. Reversed
// edges give a negative size, so test empty() before using width() or height() as an unsigned
// value.
struct Rect {
    std::int64_t top = 0;
    std::int64_t left = 0;
    std::int64_t bottom = 0;
    std::int64_t right = 0;

    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

// Where one channel's bytes lie. The length includes the two-byte compression field, so a usable
// channel has at least 2.
struct ChannelData {
    bool present = false;
    std::uint64_t offset = 0; // within the layer's channel data, at its compression field
    std::uint64_t length = 0;
};

struct Layer {
    Rect bounds;
    Rect maskBounds;
    std::uint64_t dataStart = 0; // of its channel data, after the last record
    ChannelData colour[3];
    ChannelData transparency;
    ChannelData mask;
    std::uint32_t blend = 0;
    // Kept as the raw number from the file rather than as a Divider, since it may be none of the
    // named values.
    std::uint32_t divider = kNoDivider;
    std::uint8_t opacity = 255;
    std::uint8_t maskDefault = 0;
    bool hidden = false;
    bool clipped = false;
    bool maskEnabled = false;
    bool computed = false;   // an adjustment or fill layer
    bool irrelevant = false; // its pixels do not show in the picture
    // From the groups around it:
    bool drawn = false;
    // The layer's own opacity multiplied by that of its enclosing groups; set by resolveGroups and
    // used by draw in place of opacity.
    unsigned drawnOpacity = 255;
};

bool isComputedLayerKey(std::uint32_t key)
{
    return std::find(std::begin(kComputedLayerKeys), std::end(kComputedLayerKeys), key) != std::end(kComputedLayerKeys);
}

Rect readRect(ByteReader& reader)
{
    Rect rect;
    rect.top = static_cast<std::int32_t>(reader.u32be());
    rect.left = static_cast<std::int32_t>(reader.u32be());
    rect.bottom = static_cast<std::int32_t>(reader.u32be());
    rect.right = static_cast<std::int32_t>(reader.u32be());
    return rect;
}

// The extra data of a layer record: its mask, blending ranges, name and additional blocks.
void readExtraData(std::span<const std::uint8_t> extra, bool large, Layer& layer)
{
    // Works on its own reader over the extra bytes, so stopping early here does not disturb the
    // position of the next layer record.
    ByteReader reader(extra);
    ByteReader mask(reader.subspan(reader.u32be()));
    // Four edges of 4 bytes, the default value and the flags make 18. With a shorter block the
    // mask stays disabled and the layer is drawn without one.
    if (mask.remaining() >= 18) {
        layer.maskBounds = readRect(mask);
        layer.maskDefault = mask.u8();
        // Bit 1 set means the mask is switched off, hence the inverted test.
        layer.maskEnabled = (mask.u8() & 0x02) == 0;
    }
    reader.skip(reader.u32be()); // blending ranges
    const std::size_t nameLength = reader.u8();
    // The length byte has already been read, so it is taken off the padded total: a name of 3
    // skips 3 bytes (4 in all), a name of 4 skips 7 (8 in all).
    reader.skip(((nameLength + 4) & ~std::size_t{3}) - 1); // padded to four bytes with its length byte
    while (reader.ok() && reader.remaining() >= 12) {
        // Parsed on a copy, which replaces the reader once the block has proved readable. A bad
        // block ends the scan and keeps what earlier blocks set.
        ByteReader block = reader;
        std::span<const std::uint8_t> data;
        std::uint32_t key = 0;
        if (!nextAdditionalBlock(block, large, key, data)) {
            break;
        }
        reader = block;
        if ((key == kSectionDivider || key == kNestedSectionDivider) && data.size() >= 4) {
            layer.divider =
                std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | data[3];
        } else if (isComputedLayerKey(key)) {
            layer.computed = true;
        }
    }
}

// Reads one record and returns in dataBytes the summed length of its channels. The channel data
// itself follows the last record, so the offsets stored here are relative until composeLayers sets
// dataStart.
DecodeStatus readRecord(ByteReader& reader, bool large, Layer& layer, std::uint64_t& dataBytes)
{
    layer.bounds = readRect(reader);
    const std::uint16_t channels = reader.u16be();
    if (channels > kMaxLayerChannels) {
        return DecodeStatus::Corrupt;
    }
    std::uint64_t offset = 0;
    for (std::uint16_t i = 0; i < channels; ++i) {
        const auto id = static_cast<std::int16_t>(reader.u16be());
        const std::uint64_t length = large ? u64be(reader) : reader.u32be();
        // Stays null for channels that are not drawn, such as extra colour channels; their lengths
        // must still be added to offset or the channels after them would be read from the wrong
        // place.
        ChannelData* slot = nullptr;
        if (id >= 0 && id < 3) {
            slot = &layer.colour[id];
        } else if (id == -1) {
            slot = &layer.transparency;
        } else if (id == -2) {
            slot = &layer.mask;
        }
        // If an id occurs twice, the first entry wins.
        if (slot != nullptr && !slot->present) {
            *slot = {true, offset, length};
        }
        // Keeps offset at or below half the 64-bit range, so the subtraction cannot wrap, nor can
        // the caller's sum when it adds this total to a count already held within the section
        // size.
        if (length > UINT64_MAX / 2 - offset) {
            return DecodeStatus::Corrupt;
        }
        offset += length;
    }
    dataBytes = offset;
    const std::uint32_t signature = reader.u32be();
    layer.blend = reader.u32be();
    layer.opacity = reader.u8();
    layer.clipped = reader.u8() != 0;
    const std::uint8_t flags = reader.u8();
    reader.skip(1);
    layer.hidden = (flags & 0x02) != 0;
    // Bit 3 says that bit 4 is meaningful; bit 4 that the pixels do not show.
    layer.irrelevant = (flags & 0x18) == 0x18;
    const std::span<const std::uint8_t> extra = reader.subspan(reader.u32be());
    // Tested before the signature, so a record that ends early is reported as truncated and not as
    // corrupt.
    if (!reader.ok()) {
        return DecodeStatus::Truncated;
    }
    if (signature != kBlendSignature) {
        return DecodeStatus::Corrupt;
    }
    readExtraData(extra, large, layer);
    return DecodeStatus::Ok;
}

// Which layers show, and how opaque, given the groups they are in. A group is stored as an
// end marker below its layers and the group's own record above them.
DecodeStatus resolveGroups(Layer* layers, std::size_t count)
{
    struct Group {
        bool visible;
        unsigned opacity;
    };
    // One slot for the picture itself plus one per record, enough even if each record opens a
    // group.
    WorkBuffer<Group> stack;
    if (!stack.allocate(count + 1)) {
        return DecodeStatus::TooLarge;
    }
    std::size_t depth = 0;
    stack[0] = {true, 255};
    // Records run from the bottom layer to the top one. Going backwards meets a group's own record
    // first, which pushes its state; its layers follow, and the end marker pops it.
    for (std::size_t i = count; i-- > 0;) {
        Layer& layer = layers[i];
        const Group& parent = stack[depth];
        if (layer.divider == kOpenGroup || layer.divider == kClosedGroup) {
            const bool visible = parent.visible && !layer.hidden;
            // A hidden group may have any blend mode, since nothing inside it is drawn.
            if (visible && layer.blend != kPassThrough && layer.blend != kNormal) {
                return DecodeStatus::Unsupported;
            }
            // Opacity multiplies down the nesting with rounding: a group at 128 inside one at 128
            // gives (16384 + 127) / 255 = 64. The group record itself keeps drawn false.
            stack[++depth] = {visible, (parent.opacity * layer.opacity + 127) / 255};
            continue;
        }
        if (layer.divider == kGroupEnd) {
            // An end marker without an open group is ignored, so the root entry is never popped.
            depth -= depth > 0 ? 1 : 0;
            continue;
        }
        layer.drawn = parent.visible && !layer.hidden && !layer.irrelevant && !layer.bounds.empty();
        layer.drawnOpacity = (parent.opacity * layer.opacity + 127) / 255;
    }
    return DecodeStatus::Ok;
}

// Draws layers one by one into a shared bitmap, reusing the same plane buffers. It keeps a
// reference to the document and a view of the channel data, so both must outlive it. Layers passed
// to draw need dataStart and the group results already filled in.
class Compositor {
public:
    Compositor(const LayeredDocument& document, std::span<const std::uint8_t> channelData, unsigned colourChannels)
        : document_(document), channelData_(channelData), colourChannels_(colourChannels)
    {
    }

    // The memory drawing the layer takes: its planes at 8 bits and a row reader.
    std::uint64_t workingBytes(const Layer& layer) const
    {
        const std::uint64_t area = static_cast<std::uint64_t>(layer.bounds.width()) * layer.bounds.height();
        const std::uint64_t maskArea =
            usesMask(layer) ? static_cast<std::uint64_t>(layer.maskBounds.width()) * layer.maskBounds.height() : 0;
        const std::uint64_t widest = std::max(layer.bounds.width(), usesMask(layer) ? layer.maskBounds.width() : 0);
        const std::uint64_t row = widest * (document_.depth / 8);
        return area * (colourChannels_ + (layer.transparency.present ? 1 : 0)) + maskArea + 2 * row +
               InflateStream::kWorkingBytes;
    }

    DecodeStatus draw(const Layer& layer, Bitmap& out)
    {
        const Rect& bounds = layer.bounds;
        const std::int64_t firstX = std::max<std::int64_t>(bounds.left, 0);
        const std::int64_t endX = std::min<std::int64_t>(bounds.right, document_.width);
        const std::int64_t firstY = std::max<std::int64_t>(bounds.top, 0);
        const std::int64_t endY = std::min<std::int64_t>(bounds.bottom, document_.height);
        // A layer wholly off the canvas or fully transparent is skipped before its channels are
        // unpacked, so damage in them goes unnoticed.
        if (firstX >= endX || firstY >= endY || layer.drawnOpacity == 0) {
            return DecodeStatus::Ok;
        }
        const std::size_t width = static_cast<std::size_t>(bounds.width());
        for (unsigned c = 0; c < colourChannels_; ++c) {
            if (!layer.colour[c].present) {
                return DecodeStatus::Corrupt;
            }
            if (const DecodeStatus status = readPlane(layer, layer.colour[c], bounds, colour_[c]);
                status != DecodeStatus::Ok) {
                return status;
            }
        }
        // alpha_ and mask_ may still hold an earlier layer's plane, so the pixel loop consults
        // each under the same condition that filled it here.
        if (layer.transparency.present) {
            if (const DecodeStatus status = readPlane(layer, layer.transparency, bounds, alpha_);
                status != DecodeStatus::Ok) {
                return status;
            }
        }
        const bool masked = usesMask(layer);
        if (masked) {
            if (const DecodeStatus status = readPlane(layer, layer.mask, layer.maskBounds, mask_);
                status != DecodeStatus::Ok) {
                return status;
            }
        }
        for (std::int64_t y = firstY; y < endY; ++y) {
            std::uint8_t* target = out.row(static_cast<std::int32_t>(y));
            // Planes cover the whole layer, including parts off the canvas. With top -10, left -5
            // and width 100, canvas pixel (0, 0) is at 10 * 100 + 5 = 1005.
            const std::size_t rowStart = static_cast<std::size_t>(y - bounds.top) * width;
            for (std::int64_t x = firstX; x < endX; ++x) {
                const std::size_t at = rowStart + static_cast<std::size_t>(x - bounds.left);
                unsigned alpha = layer.drawnOpacity;
                if (layer.transparency.present) {
                    alpha = (alpha * alpha_[at] + 127) / 255;
                }
                if (masked) {
                    alpha = (alpha * maskAt(layer, x, y) + 127) / 255;
                }
                std::uint8_t* pixel = target + 3 * x;
                for (unsigned s = 0; s < 3; ++s) {
                    // Red, green, blue into B, G, R order; grey into all three.
                    const unsigned source = colour_[colourChannels_ == 3 ? s : 0][at];
                    std::uint8_t& sample = pixel[2 - s];
                    // Weighted mean of the layer and what lies below, rounded. Alpha 0 keeps the
                    // old sample and 255 replaces it; black at alpha 128 over white gives (255 *
                    // 127 + 127) / 255 = 127.
                    sample = static_cast<std::uint8_t>((source * alpha + sample * (255 - alpha) + 127) / 255);
                }
            }
        }
        return DecodeStatus::Ok;
    }

private:
    static bool usesMask(const Layer& layer) { return layer.maskEnabled && layer.mask.present; }

    unsigned maskAt(const Layer& layer, std::int64_t x, std::int64_t y) const
    {
        const Rect& m = layer.maskBounds;
        // The mask has its own rectangle, which need not cover the layer. Outside it the default
        // value applies, and this test also keeps the index within mask_.
        if (x < m.left || x >= m.right || y < m.top || y >= m.bottom) {
            return layer.maskDefault;
        }
        return mask_[static_cast<std::size_t>((y - m.top) * m.width() + (x - m.left))];
    }

    // One channel of a layer, every row at 8 bits, into plane.
    DecodeStatus readPlane(const Layer& layer, const ChannelData& channel, const Rect& bounds,
                           WorkBuffer<std::uint8_t>& plane)
    {
        const std::size_t width = static_cast<std::size_t>(bounds.width());
        const std::size_t height = static_cast<std::size_t>(bounds.height());
        // An empty mask rectangle is valid: nothing is read, and maskAt answers with the default
        // for each pixel.
        if (bounds.empty()) {
            return DecodeStatus::Ok;
        }
        if (!plane.allocate(width * height)) {
            return DecodeStatus::TooLarge;
        }
        const std::uint64_t start = layer.dataStart + channel.offset;
        // The order matters: start is compared first so that the unsigned subtraction cannot wrap.
        // The minimum of 2 covers the compression field read below.
        if (channel.length < 2 || start > channelData_.size() || channel.length > channelData_.size() - start) {
            return DecodeStatus::Corrupt;
        }
        const std::span<const std::uint8_t> data =
            channelData_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(channel.length));
        Planes planes;
        planes.data = data.subspan(2);
        planes.compression = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        planes.width = static_cast<std::uint32_t>(width);
        planes.height = static_cast<std::uint32_t>(height);
        planes.channels = 1;
        planes.depth = document_.depth;
        planes.large = document_.large;
        if (planes.compression > kZipPredicted) {
            return DecodeStatus::Unsupported;
        }
        StoredRows rows(planes);
        if (const DecodeStatus status = rows.start(); status != DecodeStatus::Ok) {
            return status;
        }
        // StoredRows hands out rows in sequence from the top, so the whole plane is unpacked even
        // when part of it falls outside the canvas.
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = nullptr;
            if (const DecodeStatus status = rows.next(row); status != DecodeStatus::Ok) {
                return status;
            }
            toEightBits(row, width, document_.depth, plane.data() + y * width);
        }
        return DecodeStatus::Ok;
    }

    const LayeredDocument& document_;
    std::span<const std::uint8_t> channelData_;
    unsigned colourChannels_;
    WorkBuffer<std::uint8_t> colour_[3];
    WorkBuffer<std::uint8_t> alpha_;
    WorkBuffer<std::uint8_t> mask_;
};

} // namespace

DecodeStatus composeLayers(const LayeredDocument& document, const DecodeLimits& limits, Bitmap& out)
{
    if (const DecodeStatus status = checkPictureSize(limits, document.width, document.height);
        status != DecodeStatus::Ok) {
        return status;
    }
    unsigned colourChannels = 0;
    if (document.mode == 3) {
        colourChannels = 3;
    } else if (document.mode == 1 || document.mode == 8) {
        colourChannels = 1; // grey, duotone
    }
    // The size limit comes from the bitmap layout, which takes signed 32-bit dimensions.
    if (colourChannels == 0 || document.depth == 1 || document.width > INT32_MAX || document.height > INT32_MAX) {
        return DecodeStatus::Unsupported;
    }
    const std::span<const std::uint8_t> info = findLayerInfo(document.layerSection, document.large);
    ByteReader reader(info);
    const auto signedCount = static_cast<std::int16_t>(reader.u16be());
    // The sign of the count is a flag in the format, so -3 means three layers.
    const std::size_t count = static_cast<std::size_t>(signedCount < 0 ? -signedCount : signedCount);
    if (!reader.ok() || count == 0) {
        return DecodeStatus::Unsupported; // nothing to show
    }
    WorkBuffer<Layer> layers;
    if (!layers.allocate(count)) {
        return DecodeStatus::TooLarge;
    }
    std::uint64_t dataBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Gives defaults to the fields a record may leave unset, such as the mask and the divider.
        layers[i] = Layer{};
        std::uint64_t bytes = 0;
        if (const DecodeStatus status = readRecord(reader, document.large, layers[i], bytes);
            status != DecodeStatus::Ok) {
            return status;
        }
        // Channel data is stored in record order, so a layer starts where the earlier totals end:
        // totals of 100 and 50 put the third layer at 150.
        layers[i].dataStart = dataBytes;
        dataBytes += bytes;
        if (dataBytes > reader.size()) {
            return DecodeStatus::Truncated;
        }
    }
    // Valid only after the loop, when the reader stands just behind the last record.
    const std::span<const std::uint8_t> channelData = info.subspan(reader.position());
    if (const DecodeStatus status = resolveGroups(layers.data(), count); status != DecodeStatus::Ok) {
        return status;
    }

    Compositor compositor(document, channelData, colourChannels);
    std::uint64_t working = count * sizeof(Layer);
    std::uint64_t mostForOneLayer = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Layer& layer = layers[i];
        // Skipped before the checks below, so a hidden layer with an unsupported feature does not
        // cause the document to be refused.
        if (!layer.drawn) {
            continue;
        }
        if (layer.blend != kNormal || layer.clipped || layer.computed) {
            return DecodeStatus::Unsupported;
        }
        // Sizes are checked before workingBytes multiplies them and before readPlane allocates
        // from them.
        for (const Rect* rect : {&layer.bounds, &layer.maskBounds}) {
            if (!rect->empty()) {
                if (const DecodeStatus status = checkPictureSize(limits, rect->width(), rect->height());
                    status != DecodeStatus::Ok) {
                    return status;
                }
            }
        }
        // The largest layer counts, not the sum, because layers are unpacked one at a time into
        // the same members.
        mostForOneLayer = std::max(mostForOneLayer, compositor.workingBytes(layer));
    }
    working += mostForOneLayer;
    const BitmapLayout layout{static_cast<std::int32_t>(document.width), static_cast<std::int32_t>(document.height),
                              24};
    // Tests the bitmap together with the working memory, before the bitmap is allocated.
    if (const DecodeStatus status = checkBitmapLimits(limits, layout, working); status != DecodeStatus::Ok) {
        return status;
    }
    if (const DecodeStatus status = out.allocate(layout, limits); status != DecodeStatus::Ok) {
        return status;
    }
    for (std::int32_t y = 0; y < layout.height; ++y) {
        std::memset(out.row(y), 255, 3 * std::size_t{document.width});
    }
    // File order is bottom to top, so later layers cover earlier ones. A failure part way returns
    // its status and leaves out partly painted.
    for (std::size_t i = 0; i < count; ++i) {
        if (layers[i].drawn) {
            if (const DecodeStatus status = compositor.draw(layers[i], out); status != DecodeStatus::Ok) {
                return status;
            }
        }
    }
    return DecodeStatus::Ok;
}

} // namespace vistorra::psd
