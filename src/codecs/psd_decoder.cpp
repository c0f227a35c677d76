// Photoshop images (psd, pdd) and large documents (the same layout with 64-bit lengths in
// places). We show the merged image that follows the layers: Photoshop keeps it for readers
// that do not composite layers themselves, stored planar (every row of the first channel, then
// of the next), raw, PackBits or deflated. A file saved without a real merged image has its
// layers composed instead (codecs/psd_layers.h).
//
// The file is read front to back as it is decoded (it may be streamed, codecs/decode_input.h):
// the parts before the image data are read and let go, the layers passed over unread when the
// merged image is real, and the image data's rows loaded as they are stored into the bitmap.
// A large picture's file is then never in memory beside its bitmap; a file whose layers are
// drawn keeps its layer section in memory while they are.
//
// Layouts: bitmap mode stays 1-bit (0 is white there); grey and duotone become 8-bit grey
// (duotone from its first channel); indexed keeps its 256-entry table, white for the
// transparent index when the resources name one; RGB, CMYK and Lab become 24-bit, and so does
// multichannel (its first three inks as red, green and blue; one or two inks: the first as grey). 16-bit
// samples are scaled to 8 bits; 32-bit samples are floats taken as 0..1 and scaled linearly,
// without a gamma curve, as other readers of these files do. CMYK is converted without a
// colour profile: the file stores 255 for no ink, so red = stored cyan * stored black / 255.
// Lab is relative to D50, as in colour profiles, and shown through the Bradford-adapted sRGB
// matrix.
//
// Transparency: only a negative layer count says that the first channel after the colour
// ones is the merged image's transparency; other extra channels are saved selections and
// spot colours. Photoshop stores that image already composed over white, so its colours
// are shown as stored. Other writers store plain colours beside the alpha; we tell them apart
// by what composing over white guarantees (no sample darker than the white the transparency
// lets through) and compose those over white ourselves.
#include <array>
#include <cmath>
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"
#include "codecs/psd_layers.h"
#include "codecs/psd_planes.h"

namespace vistorra {
namespace {

enum ColourMode : std::uint16_t {
    kBitmap = 0,
    kGrey = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

using psd::FileCursor;
using psd::sectionLength;
using psd::toEightBits;

constexpr std::uint16_t kTransparencyIndexResource = 1047;
constexpr std::uint16_t kVersionInfoResource = 1057;
constexpr std::size_t kPaletteBytes = 768;

struct PsdInfo {
    bool large = false; // version 2: some lengths and the PackBits row counts are 64/32-bit
    std::uint32_t channels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t depth = 0;
    std::uint16_t mode = 0;
    std::array<std::uint8_t, kPaletteBytes> palette{}; // an indexed picture's colour table
    bool hasPalette = false;
    bool realMergedData = true;
    std::uint16_t transparentIndex = 0xFFFF; // of an indexed picture; none when past the table
    bool mergedAlpha = false;
    std::span<const std::uint8_t> layerSection; // after its length; loaded only when the layers are drawn
    std::uint16_t compression = 0;
    std::size_t imageDataOffset = 0;
    std::span<const std::uint8_t> imageData; // after the compression field; not loaded yet
};

bool isResourceSignature(std::uint32_t signature)
{
    // Photoshop writes 8BIM; other Adobe programs and older versions left these.
    constexpr std::uint32_t kSignatures[] = {0x3842494D, 0x4D655361, 0x50485554, 0x41674867, 0x44435352};
    for (const std::uint32_t s : kSignatures) {
        if (signature == s) {
            return true;
        }
    }
    return false;
}

// The image resources we use: the version info says whether the merged image is real
// (Photoshop saved without "maximise compatibility" leaves a white picture there), and an
// indexed picture may name the index of its transparent pixels.
void readResources(std::span<const std::uint8_t> resources, PsdInfo& info)
{
    ByteReader reader(resources);
    while (reader.remaining() >= 12) {
        if (!isResourceSignature(reader.u32be())) {
            break;
        }
        const std::uint16_t id = reader.u16be();
        const std::uint8_t nameLength = reader.u8();
        reader.skip(nameLength | 1u); // the name with its length byte is padded to an even size
        const std::uint32_t size = reader.u32be();
        const std::span<const std::uint8_t> data = reader.subspan(size);
        if (!reader.ok()) {
            break;
        }
        if (id == kVersionInfoResource && data.size() >= 5) {
            info.realMergedData = data[4] != 0;
        } else if (id == kTransparencyIndexResource && data.size() >= 2) {
            info.transparentIndex = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        }
        reader.skip(size & 1u);
    }
}

// Whether the layer and mask section says that the merged image carries transparency: a
// negative layer count. The cursor is at the section's start and is left somewhere inside it.
bool mergedImageHasAlpha(FileCursor& cursor, std::size_t sectionEnd, bool large)
{
    std::size_t at = 0;
    std::size_t length = 0;
    std::span<const std::uint8_t> count;
    if (!psd::locateLayerInfo(cursor, sectionEnd, large, at, length) || length < 2 || !cursor.peek(2, count)) {
        return false;
    }
    return static_cast<std::int16_t>(count[0] << 8 | count[1]) < 0;
}

// Reads the file up to its image data, which is left to be streamed. Over a streamed input the
// parts before are let go once read, but for the layer and mask section of a document whose
// layers are drawn: the layers are read in their own order from the section loaded whole.
DecodeStatus readInfo(FileCursor& cursor, PsdInfo& info)
{
    std::span<const std::uint8_t> bytes;
    if (!cursor.take(26, bytes)) {
        return DecodeStatus::Truncated;
    }
    ByteReader reader(bytes);
    const std::uint32_t signature = reader.u32be();
    const std::uint16_t version = reader.u16be();
    reader.skip(6);
    info.channels = reader.u16be();
    info.height = reader.u32be();
    info.width = reader.u32be();
    info.depth = reader.u16be();
    info.mode = reader.u16be();
    if (signature != 0x38425053) { // 8BPS
        return DecodeStatus::Corrupt;
    }
    if (version != 1 && version != 2) {
        return DecodeStatus::Unsupported;
    }
    info.large = version == 2;
    // The format's description allows 56 channels; files with dozens of saved selections
    // beyond that exist, and only the first few channels are ever read.
    if (info.channels == 0) {
        return DecodeStatus::Corrupt;
    }
    if (info.depth != 1 && info.depth != 8 && info.depth != 16 && info.depth != 32) {
        return DecodeStatus::Corrupt;
    }

    // The colour mode data: an indexed picture's table, or what we do not use.
    if (!cursor.take(4, bytes)) {
        return DecodeStatus::Truncated;
    }
    const std::uint32_t modeDataLength = ByteReader(bytes).u32be();
    const std::size_t tableLength = modeDataLength < kPaletteBytes ? modeDataLength : kPaletteBytes;
    if (!cursor.take(tableLength, bytes)) {
        return DecodeStatus::Truncated;
    }
    if (bytes.size() == kPaletteBytes) {
        std::memcpy(info.palette.data(), bytes.data(), kPaletteBytes);
        info.hasPalette = true;
    }
    if (!cursor.pass(modeDataLength - tableLength)) { // lets the table go
        return DecodeStatus::Truncated;
    }
    if (!cursor.take(4, bytes)) {
        return DecodeStatus::Truncated;
    }
    if (!cursor.take(ByteReader(bytes).u32be(), bytes)) {
        return DecodeStatus::Truncated;
    }
    readResources(bytes, info);
    cursor.letGo();

    if (!cursor.take(info.large ? 8 : 4, bytes)) {
        return DecodeStatus::Truncated;
    }
    ByteReader lengthReader(bytes);
    const std::uint64_t layerLength = sectionLength(lengthReader, info.large);
    if (layerLength > cursor.remaining()) {
        return DecodeStatus::Truncated;
    }
    const std::size_t sectionEnd = cursor.position() + static_cast<std::size_t>(layerLength);
    if (info.realMergedData) {
        info.mergedAlpha = mergedImageHasAlpha(cursor, sectionEnd, info.large);
        if (!cursor.pass(sectionEnd - cursor.position())) {
            return DecodeStatus::Truncated;
        }
    } else if (!cursor.take(static_cast<std::size_t>(layerLength), info.layerSection)) {
        return DecodeStatus::Truncated;
    }
    if (!cursor.take(2, bytes)) {
        return DecodeStatus::Truncated;
    }
    info.compression = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    info.imageDataOffset = cursor.position();
    info.imageData = cursor.bytes().subspan(cursor.position());
    return DecodeStatus::Ok;
}

// How many of the stored channels make up the colour, 0 for a mode we do not show.
std::uint32_t colourChannelsOf(const PsdInfo& info)
{
    switch (info.mode) {
    case kBitmap:
        return info.depth == 1 ? 1 : 0;
    case kGrey:
    case kDuotone:
        return info.depth == 1 ? 0 : 1;
    case kIndexed:
        return info.depth == 8 ? 1 : 0;
    case kRgb:
    case kLab:
        return info.depth == 1 ? 0 : 3;
    case kMultichannel:
        // Every channel is an ink of its own. With three or more, the first three are shown
        // as red, green and blue, as other readers show them (a document made multichannel
        // from RGB keeps its colours so); with fewer, the first as grey.
        if (info.depth == 1) {
            return 0;
        }
        return info.channels >= 3 ? 3 : 1;
    case kCmyk:
        return info.depth == 1 ? 0 : 4;
    default:
        return 0;
    }
}

std::uint8_t mul255(unsigned a, unsigned b)
{
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// CIE L*a*b* (D50, as Photoshop keeps it) to sRGB, through a table for the sRGB curve.
class LabToRgb {
public:
    LabToRgb()
    {
        for (int i = 0; i < kSteps; ++i) {
            const double linear = static_cast<double>(i) / (kSteps - 1);
            const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            curve_[i] = static_cast<std::uint8_t>(std::lround(encoded * 255));
        }
    }

    // Writes blue, green, red to bgr.
    void convert(std::uint8_t l8, std::uint8_t a8, std::uint8_t b8, std::uint8_t* bgr) const
    {
        const double l = l8 * (100.0 / 255.0);
        const double a = a8 - 128.0;
        const double b = b8 - 128.0;
        const double fy = (l + 16) / 116;
        const double fx = fy + a / 500;
        const double fz = fy - b / 200;
        // D50 white, then Bradford-adapted to D65 and into linear sRGB in one matrix.
        const double x = 0.96422 * inverseF(fx);
        const double y = inverseF(fy);
        const double z = 0.82521 * inverseF(fz);
        const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
        const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
        const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
        bgr[0] = encode(bl);
        bgr[1] = encode(g);
        bgr[2] = encode(r);
    }

private:
    static constexpr int kSteps = 4096;

    static double inverseF(double t)
    {
        constexpr double kDelta = 6.0 / 29.0;
        return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
    }
    std::uint8_t encode(double linear) const
    {
        const double clamped = linear < 0 ? 0 : (linear > 1 ? 1 : linear);
        return curve_[static_cast<int>(clamped * (kSteps - 1) + 0.5)];
    }

    std::uint8_t curve_[kSteps];
};

psd::Planes planesOf(const PsdInfo& info)
{
    return {info.imageData, info.compression, info.width, info.height, info.channels, info.depth, info.large};
}

// The merged image, streamed channel after channel into the bitmap: each colour channel's rows
// go straight to their places in the bitmap's pixels as they come. The transparency, which
// comes last, is read twice where its stored rows can be gone back to (raw and PackBits: a
// streamed file is read there again): once to see whether the colours are already composed
// over white, and once more to compose them if not. Deflated rows cannot be gone back to;
// their transparency is kept whole at 8 bits until that is known.
class MergedFormat final : public PictureFormat {
public:
    MergedFormat(const PsdInfo& info, std::uint32_t colourChannels, FileCursor& cursor, const DecodeLimits& limits)
        : info_(info), limits_(limits), colourChannels_(colourChannels),
          usedChannels_(colourChannels + (info.mergedAlpha && info.channels > colourChannels && info.mode != kBitmap &&
                                                  info.mode != kIndexed
                                              ? 1
                                              : 0)),
          rowBytes_(planesOf(info).rowBytes()),
          rows_(planesOf(info), cursor.streamed() ? &cursor.window() : nullptr, info.imageDataOffset, usedChannels_)
    {
    }

    DecodeStatus readHeader(PictureHeader& header) override
    {
        header.width = info_.width;
        header.height = info_.height;
        const bool singleChannel = colourChannels_ == 1;
        header.bitsPerPixel = info_.mode == kBitmap ? 1 : (singleChannel ? 8 : 24);
        header.paletteEntries = info_.mode == kBitmap ? 2 : (singleChannel ? 256 : 0);
        header.scratchBytes = alphaBytes() + (info_.depth > 8 ? info_.width : 0);
        header.ownBufferBytes = rows_.workingBytes() - rows_.keptCountBytes();
        return DecodeStatus::Ok;
    }

    DecodeStatus checkData(const PictureHeader& header) override
    {
        // Raw rows or a PackBits table that cannot all be there fail before the bitmap is
        // allocated; only then is the memory for the counts kept aside when streaming checked,
        // so that a file too short for its table is Truncated whether it streams or not.
        if (info_.compression == psd::kRaw && std::uint64_t{usedChannels_} * info_.height > 0 &&
            rowBytes_ > info_.imageData.size() / (std::uint64_t{usedChannels_} * info_.height)) {
            return DecodeStatus::Truncated;
        }
        if (!rows_.tableFits()) {
            return DecodeStatus::Truncated;
        }
        if (rows_.keptCountBytes() > 0) {
            BitmapLayout layout;
            layout.width = static_cast<std::int32_t>(header.width);
            layout.height = static_cast<std::int32_t>(header.height);
            layout.bitsPerPixel = header.bitsPerPixel;
            layout.paletteEntries = header.paletteEntries;
            const DecodeStatus status = checkBitmapLimits(limits_, layout, header.scratchBytes + rows_.workingBytes());
            if (status != DecodeStatus::Ok) {
                return status;
            }
        }
        return rows_.start();
    }

    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) override
    {
        alpha_ = scratch.data();
        samples_ = scratch.data() + alphaBytes();
        setPalette(out);
        if (info_.mode == kLab) {
            lab_ = new (std::nothrow) LabToRgb;
            if (lab_ == nullptr) {
                return DecodeStatus::TooLarge;
            }
        }
        for (std::uint32_t channel = 0; channel < colourChannels_; ++channel) {
            for (std::uint32_t y = 0; y < info_.height; ++y) {
                const std::uint8_t* row = nullptr;
                if (const DecodeStatus status = rows_.next(row); status != DecodeStatus::Ok) {
                    return status;
                }
                storeRow(channel, static_cast<std::int32_t>(y), row, out);
            }
        }
        return usedChannels_ > colourChannels_ ? applyTransparency(out) : DecodeStatus::Ok;
    }

    ~MergedFormat() { delete lab_; }
    MergedFormat(const MergedFormat&) = delete;
    MergedFormat& operator=(const MergedFormat&) = delete;

private:
    bool keepsAlphaPlane() const { return info_.compression == psd::kZip || info_.compression == psd::kZipPredicted; }

    // The transparency at 8 bits: a row of it, or the whole plane when it is kept.
    std::size_t alphaBytes() const
    {
        if (usedChannels_ == colourChannels_) {
            return 0;
        }
        return keepsAlphaPlane() ? std::size_t{info_.width} * info_.height : info_.width;
    }

    DecodeStatus readAlphaRow(std::uint8_t* into)
    {
        const std::uint8_t* row = nullptr;
        if (const DecodeStatus status = rows_.next(row); status != DecodeStatus::Ok) {
            return status;
        }
        toEightBits(row, info_.width, info_.depth, into);
        return DecodeStatus::Ok;
    }

    DecodeStatus applyTransparency(Bitmap& out)
    {
        const std::size_t width = info_.width;
        const auto rowOf = [&](std::uint32_t y) { return out.row(static_cast<std::int32_t>(y)); };
        if (keepsAlphaPlane()) {
            bool composed = true;
            for (std::uint32_t y = 0; y < info_.height; ++y) {
                if (const DecodeStatus status = readAlphaRow(alpha_ + y * width); status != DecodeStatus::Ok) {
                    return status;
                }
                composed = composed && composedOverWhite(rowOf(y), alpha_ + y * width);
            }
            for (std::uint32_t y = 0; y < info_.height && !composed; ++y) {
                composeOverWhite(rowOf(y), alpha_ + y * width);
            }
            return DecodeStatus::Ok;
        }
        const psd::StoredRows::Mark start = rows_.mark();
        bool composed = true;
        for (std::uint32_t y = 0; y < info_.height && composed; ++y) {
            if (const DecodeStatus status = readAlphaRow(alpha_); status != DecodeStatus::Ok) {
                return status;
            }
            composed = composedOverWhite(rowOf(y), alpha_);
        }
        if (composed) {
            return DecodeStatus::Ok;
        }
        rows_.rewind(start);
        for (std::uint32_t y = 0; y < info_.height; ++y) {
            if (const DecodeStatus status = readAlphaRow(alpha_); status != DecodeStatus::Ok) {
                return status;
            }
            composeOverWhite(rowOf(y), alpha_);
        }
        return DecodeStatus::Ok;
    }

    void setPalette(Bitmap& out) const
    {
        if (info_.mode == kBitmap) {
            out.setPaletteEntry(0, 255, 255, 255);
            out.setPaletteEntry(1, 0, 0, 0);
            return;
        }
        if (colourChannels_ != 1) {
            return;
        }
        const std::array<std::uint8_t, kPaletteBytes>& table = info_.palette;
        for (std::uint32_t i = 0; i < 256; ++i) {
            if (info_.mode == kIndexed && i == info_.transparentIndex) {
                out.setPaletteEntry(i, 255, 255, 255); // transparent: the white behind it
            } else if (info_.mode == kIndexed) {
                out.setPaletteEntry(i, table[i], table[256 + i], table[512 + i]);
            } else {
                const auto grey = static_cast<std::uint8_t>(i);
                out.setPaletteEntry(i, grey, grey, grey);
            }
        }
    }

    void storeRow(std::uint32_t channel, std::int32_t y, const std::uint8_t* stored, Bitmap& out)
    {
        std::uint8_t* target = out.row(y);
        const std::size_t width = info_.width;
        if (info_.mode == kBitmap) {
            std::memcpy(target, stored, rowBytes_);
            return;
        }
        if (colourChannels_ == 1) {
            toEightBits(stored, width, info_.depth, target);
            return;
        }
        const std::uint8_t* samples = stored;
        if (info_.depth > 8) {
            toEightBits(stored, width, info_.depth, samples_);
            samples = samples_;
        }
        if (channel < 3 && !(info_.mode == kLab && channel == 2)) {
            // Red, green, blue (or cyan, magenta, yellow; or L, a) into their places in B, G, R.
            std::uint8_t* slot = target + (2 - channel);
            for (std::size_t x = 0; x < width; ++x) {
                slot[3 * x] = samples[x];
            }
            return;
        }
        if (info_.mode == kLab) {
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t* pixel = target + 3 * x;
                lab_->convert(pixel[2], pixel[1], samples[x], pixel);
            }
            return;
        }
        // Black, the last CMYK channel: every sample so far is the share of light its ink lets through.
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = target + 3 * x;
            pixel[0] = mul255(pixel[0], samples[x]);
            pixel[1] = mul255(pixel[1], samples[x]);
            pixel[2] = mul255(pixel[2], samples[x]);
        }
    }

    // A picture composed over white never has a sample darker than the white its transparency
    // lets through: sample >= 255 - alpha everywhere (give or take rounding).
    bool composedOverWhite(const std::uint8_t* row, const std::uint8_t* alpha) const
    {
        const std::size_t samplesPerPixel = colourChannels_ == 1 ? 1 : 3;
        for (std::size_t x = 0; x < info_.width; ++x) {
            for (std::size_t s = 0; s < samplesPerPixel; ++s) {
                if (row[samplesPerPixel * x + s] + alpha[x] + 2 < 255) {
                    return false;
                }
            }
        }
        return true;
    }

    void composeOverWhite(std::uint8_t* row, const std::uint8_t* alpha) const
    {
        const std::size_t samplesPerPixel = colourChannels_ == 1 ? 1 : 3;
        for (std::size_t x = 0; x < info_.width; ++x) {
            const unsigned a = alpha[x];
            for (std::size_t s = 0; s < samplesPerPixel; ++s) {
                std::uint8_t& sample = row[samplesPerPixel * x + s];
                sample = static_cast<std::uint8_t>((sample * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }

    const PsdInfo& info_;
    const DecodeLimits& limits_;
    std::uint32_t colourChannels_;
    std::uint32_t usedChannels_;
    std::size_t rowBytes_;
    psd::StoredRows rows_;
    std::uint8_t* alpha_ = nullptr;   // a row of the transparency at 8 bits, or all of it
    std::uint8_t* samples_ = nullptr; // one row of one channel at 8 bits
    LabToRgb* lab_ = nullptr;
};

// What the picture needs beyond its size: a mode we show at its depth, the channels and the
// table that mode needs, a compression we know. Sets how many channels make up the colour.
DecodeStatus checkDocument(const PsdInfo& info, const DecodeLimits& limits, std::uint32_t& colourChannels)
{
    if (const DecodeStatus status = checkPictureSize(limits, info.width, info.height); status != DecodeStatus::Ok) {
        return status;
    }
    colourChannels = colourChannelsOf(info);
    if (colourChannels == 0) {
        return info.mode == kBitmap || info.mode == kGrey || info.mode == kIndexed || info.mode == kRgb ||
                       info.mode == kCmyk || info.mode == kMultichannel || info.mode == kDuotone || info.mode == kLab
                   ? DecodeStatus::Corrupt
                   : DecodeStatus::Unsupported;
    }
    if (info.channels < colourChannels) {
        return DecodeStatus::Corrupt;
    }
    if (info.mode == kIndexed && !info.hasPalette) {
        return DecodeStatus::Corrupt;
    }
    if (info.compression > psd::kZipPredicted) {
        return DecodeStatus::Unsupported;
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus decodePsd(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    FileCursor cursor(input);
    PsdInfo info;
    std::uint32_t colourChannels = 0;
    DecodeStatus status = readInfo(cursor, info);
    if (status == DecodeStatus::Ok) {
        status = checkDocument(info, limits, colourChannels);
    }
    if (status != DecodeStatus::Ok) {
        return status;
    }
    if (!info.realMergedData) {
        const psd::LayeredDocument document{info.large, info.width, info.height,
                                            info.depth, info.mode,  info.layerSection};
        status = psd::composeLayers(document, limits, out);
        if (status != DecodeStatus::Ok) {
            out = Bitmap{};
        }
        return status;
    }
    MergedFormat format(info, colourChannels, cursor, limits);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
