#include "codecs/metafile/dib_image.h"

#include <algorithm>
#include <bit>
#include <new>

#include "codecs/bmp_format.h"
#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/dib_header.h"

namespace vistorra::metafile {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t argb(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return kOpaque | r << 16 | g << 8 | b;
}

// The first sixteen colours of the default palette, for tables of palette indexes.
constexpr std::uint32_t kDefaultPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

std::uint32_t compression(std::span<const std::uint8_t> info)
{
    ByteReader r(info);
    const std::uint32_t size = r.u32le();
    if (size < 40) {
        return kBiRgb;
    }
    r.skip(12);
    return r.u32le();
}

// A mask's value scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    std::uint32_t get(std::uint32_t v) const { return max == 0 ? 0 : ((v & mask) >> shift) * 255 / max; }
};

class RowReducer {
public:
    // Sums scale × scale blocks of source rows into the output picture, top row first.
    bool start(std::int32_t width, std::int32_t height, int scale, bool alpha, Image& out)
    {
        scale_ = scale;
        alpha_ = alpha;
        out_ = &out;
        out.width = (width + scale - 1) / scale;
        out.height = (height + scale - 1) / scale;
        sourceWidth_ = width;
        sourceHeight_ = height;
        try {
            out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
            if (scale > 1) {
                sums_.assign(static_cast<std::size_t>(out.width) * 4, 0);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Row y of the picture (counted from the top), in unpremultiplied ARGB.
    void put(std::int32_t y, const std::uint32_t* row)
    {
        if (scale_ == 1) {
            std::uint32_t* dst = out_->pixels.data() + static_cast<std::size_t>(y) * out_->width;
            for (std::int32_t x = 0; x < sourceWidth_; ++x) {
                dst[x] = premultiply(row[x]);
            }
            return;
        }
        for (std::int32_t x = 0; x < sourceWidth_; ++x) {
            const std::uint32_t p = row[x];
            std::uint64_t* s = sums_.data() + static_cast<std::size_t>(x / scale_) * 4;
            const std::uint32_t a = alpha_ ? p >> 24 : 255;
            s[0] += a;
            s[1] += ((p >> 16) & 0xFF) * a;
            s[2] += ((p >> 8) & 0xFF) * a;
            s[3] += (p & 0xFF) * a;
        }
        ++rowsInBlock_;
        if (rowsInBlock_ == scale_ || y == blockEnd(y)) {
            flush(y / scale_);
        }
    }

private:
    std::int32_t blockEnd(std::int32_t y) const
    {
        return std::min(sourceHeight_ - 1, (y / scale_) * scale_ + scale_ - 1);
    }
    std::uint32_t premultiply(std::uint32_t p) const
    {
        if (!alpha_) {
            return p | kOpaque;
        }
        const std::uint32_t a = p >> 24;
        if (a == 255) {
            return p;
        }
        if (a == 0) {
            return 0;
        }
        auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        out_->hasAlpha = true;
        return a << 24 | mul((p >> 16) & 0xFF) << 16 | mul((p >> 8) & 0xFF) << 8 | mul(p & 0xFF);
    }
    void flush(std::int32_t outY)
    {
        std::uint32_t* dst = out_->pixels.data() + static_cast<std::size_t>(outY) * out_->width;
        for (std::int32_t x = 0; x < out_->width; ++x) {
            std::uint64_t* s = sums_.data() + static_cast<std::size_t>(x) * 4;
            const std::int32_t columns = std::min(scale_, sourceWidth_ - x * scale_);
            const std::uint64_t count = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rowsInBlock_);
            const std::uint64_t a = s[0] / count;
            if (a < 255) {
                out_->hasAlpha = true;
            }
            // Sums of colour × alpha divided by the pixel count: premultiplied averages.
            auto c = [&](std::uint64_t v) {
                return static_cast<std::uint32_t>(std::min<std::uint64_t>(v / count / 255, a));
            };
            dst[x] = static_cast<std::uint32_t>(a) << 24 | c(s[1]) << 16 | c(s[2]) << 8 | c(s[3]);
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        rowsInBlock_ = 0;
    }

    int scale_ = 1;
    bool alpha_ = false;
    Image* out_ = nullptr;
    std::int32_t sourceWidth_ = 0;
    std::int32_t sourceHeight_ = 0;
    std::vector<std::uint64_t> sums_;
    int rowsInBlock_ = 0;
};

int reductionFor(std::int32_t width, std::int32_t height, std::uint64_t maxPixels)
{
    int scale = 1;
    while (scale < 65536) {
        const std::uint64_t w = (static_cast<std::uint64_t>(width) + scale - 1) / scale;
        const std::uint64_t h = (static_cast<std::uint64_t>(height) + scale - 1) / scale;
        if (w * h <= std::max<std::uint64_t>(maxPixels, 1)) {
            break;
        }
        ++scale;
    }
    return scale;
}

// Expands run-length rows into one index a pixel (bottom-up, as stored); pixels no run reaches
// keep index 0.
DecodeStatus expandRunLengths(std::span<const std::uint8_t> stream, const DibInfo& info,
                              std::vector<std::uint8_t>& indexes)
{
    const bool fourBit = info.compression == kBiRle4;
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t height = static_cast<std::size_t>(info.height);
    std::size_t x = 0;
    std::size_t y = 0;
    ByteReader r(stream);
    auto put = [&](std::uint8_t value) {
        if (x < width && y < height) {
            indexes[y * width + x] = value;
        }
        ++x;
    };
    while (y < height) {
        const std::uint8_t count = r.u8();
        const std::uint8_t value = r.u8();
        if (!r.ok()) {
            return DecodeStatus::Ok; // a stream cut short keeps what it drew
        }
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i) {
                put(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0xF) : value);
            }
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += r.u8();
            y += r.u8();
        } else {
            const std::size_t bytes = fourBit ? (value + 1u) / 2 : value;
            const std::span<const std::uint8_t> run = r.subspan((bytes + 1) & ~std::size_t{1});
            if (run.empty()) {
                return DecodeStatus::Ok;
            }
            for (unsigned i = 0; i < value && x < width; ++i) {
                put(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0xF) : run[i]);
            }
        }
    }
    return DecodeStatus::Ok;
}

DecodeStatus readEmbedded(const DibRequest& request, std::uint32_t kind, Image& out, int& scale)
{
    Bitmap decoded;
    const DecodeStatus status = kind == kBiJpeg ? decodeJpeg(DecodeInput(request.bits), request.limits, decoded)
                                                : decodePng(DecodeInput(request.bits), request.limits, decoded);
    if (status != DecodeStatus::Ok) {
        return status;
    }
    // The decoded bitmap is a BMP file: its info header onwards is a DIB again.
    const std::span<const std::uint8_t> file = decoded.fileBytes();
    ByteReader r(file);
    r.skip(10);
    const std::uint32_t offBits = r.u32le();
    if (!r.ok() || offBits > file.size() || offBits < kBmpFileHeaderSize) {
        return DecodeStatus::Corrupt;
    }
    DibRequest inner = request;
    inner.info = file.subspan(kBmpFileHeaderSize, offBits - kBmpFileHeaderSize);
    inner.bits = file.subspan(offBits);
    inner.paletteIndexes = false;
    inner.useAlpha = false;
    return readDibImage(inner, out, scale);
}

} // namespace

bool dibSize(std::span<const std::uint8_t> info, std::int32_t& width, std::int32_t& height)
{
    ByteReader r(info);
    const std::uint32_t size = r.u32le();
    if (size == kBmpCoreHeaderSize) {
        width = r.u16le();
        height = r.u16le();
    } else if (size >= kBmpInfoHeaderSize) {
        width = r.i32le();
        const std::int32_t h = r.i32le();
        height = h == INT32_MIN ? 0 : (h < 0 ? -h : h);
    } else {
        return false;
    }
    return r.ok() && width > 0 && height > 0;
}

std::size_t packedDibBitsOffset(std::span<const std::uint8_t> dib, bool paletteIndexes)
{
    const std::uint32_t kind = compression(dib);
    if (kind == kBiJpeg || kind == kBiPng) {
        ByteReader r(dib);
        return r.u32le();
    }
    DibInfo info;
    if (readDibHeader(dib, info) != DecodeStatus::Ok) {
        return 0;
    }
    if (paletteIndexes) {
        return static_cast<std::size_t>(info.paletteOffset + std::uint64_t{info.paletteEntries} * 2);
    }
    return static_cast<std::size_t>(info.colourEnd);
}

DecodeStatus readDibImage(const DibRequest& request, Image& out, int& scale)
{
    out = Image{};
    scale = 1;
    const std::uint32_t kind = compression(request.info);
    if (kind == kBiJpeg || kind == kBiPng) {
        return readEmbedded(request, kind, out, scale);
    }
    DibInfo info;
    if (const DecodeStatus status = readDibHeader(request.info, info); status != DecodeStatus::Ok) {
        return status;
    }

    std::uint32_t palette[256] = {};
    if (info.bitsPerPixel <= 8) {
        ByteReader table(request.info);
        table.seek(info.paletteOffset);
        for (std::uint32_t i = 0; i < info.paletteEntries && i < 256; ++i) {
            if (request.paletteIndexes) {
                const std::uint16_t index = table.u16le();
                if (request.palette != nullptr && !request.palette->empty()) {
                    const Palette& entries = *request.palette;
                    const Color c = index < entries.size() ? entries[index] : entries[0];
                    palette[i] = argb(c.red, c.green, c.blue);
                } else {
                    palette[i] = kOpaque | kDefaultPalette[index % 16];
                }
            } else {
                const std::uint32_t b = table.u8();
                const std::uint32_t g = table.u8();
                const std::uint32_t r = table.u8();
                table.skip(info.paletteEntrySize - 3);
                palette[i] = argb(r, g, b);
            }
        }
        if (!table.ok()) {
            return DecodeStatus::Truncated;
        }
    }

    const bool runLengths = info.compression == kBiRle8 || info.compression == kBiRle4;
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    std::vector<std::uint8_t> indexes;
    if (runLengths) {
        // Expanded whole: bounded like any picture we read.
        if (pixels > std::max<std::uint64_t>(request.maxPixels, 1) * 64 || pixels > (std::uint64_t{1} << 28)) {
            return DecodeStatus::TooLarge;
        }
        try {
            indexes.assign(static_cast<std::size_t>(pixels), 0);
        } catch (const std::bad_alloc&) {
            return DecodeStatus::TooLarge;
        }
        expandRunLengths(request.bits, info, indexes);
    } else if (dibPixelBytesNeeded(info) > request.bits.size()) {
        return DecodeStatus::Truncated;
    }

    scale = reductionFor(info.width, info.height, request.maxPixels);
    const bool alpha = request.useAlpha && info.bitsPerPixel == 32 && !info.bitfields;
    RowReducer reducer;
    std::vector<std::uint32_t> row;
    try {
        row.resize(static_cast<std::size_t>(info.width));
    } catch (const std::bad_alloc&) {
        return DecodeStatus::TooLarge;
    }
    if (!reducer.start(info.width, info.height, scale, alpha, out)) {
        out = Image{};
        return DecodeStatus::TooLarge;
    }

    const Channel red(info.bitfields ? info.redMask : (info.bitsPerPixel == 16 ? 0x7C00u : 0xFF0000u));
    const Channel green(info.bitfields ? info.greenMask : (info.bitsPerPixel == 16 ? 0x03E0u : 0xFF00u));
    const Channel blue(info.bitfields ? info.blueMask : (info.bitsPerPixel == 16 ? 0x001Fu : 0xFFu));
    const std::size_t stride = static_cast<std::size_t>(dibRowStride(info));
    // Rows in picture order, top first, whatever order they are stored in.
    for (std::int32_t y = 0; y < info.height; ++y) {
        const std::int32_t stored = info.topDown ? y : info.height - 1 - y;
        if (runLengths) {
            const std::uint8_t* src = indexes.data() + static_cast<std::size_t>(stored) * info.width;
            for (std::int32_t x = 0; x < info.width; ++x) {
                row[x] = palette[src[x]];
            }
            reducer.put(y, row.data());
            continue;
        }
        const std::uint8_t* src = request.bits.data() + static_cast<std::size_t>(stored) * stride;
        switch (info.bitsPerPixel) {
        case 1:
            for (std::int32_t x = 0; x < info.width; ++x) {
                row[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1];
            }
            break;
        case 4:
            for (std::int32_t x = 0; x < info.width; ++x) {
                row[x] = palette[(src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF];
            }
            break;
        case 8:
            for (std::int32_t x = 0; x < info.width; ++x) {
                row[x] = palette[src[x]];
            }
            break;
        case 16:
            for (std::int32_t x = 0; x < info.width; ++x) {
                const std::uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
                row[x] = argb(red.get(v), green.get(v), blue.get(v));
            }
            break;
        case 24:
            for (std::int32_t x = 0; x < info.width; ++x) {
                row[x] = argb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            }
            break;
        case 32:
            for (std::int32_t x = 0; x < info.width; ++x) {
                const std::uint32_t v = std::uint32_t{src[4 * x]} | std::uint32_t{src[4 * x + 1]} << 8 |
                                        std::uint32_t{src[4 * x + 2]} << 16 | std::uint32_t{src[4 * x + 3]} << 24;
                if (info.bitfields) {
                    row[x] = argb(red.get(v), green.get(v), blue.get(v));
                } else if (alpha) {
                    // Stored premultiplied: undone here, done again by the reducer.
                    const std::uint32_t a = v >> 24;
                    auto un = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
                    row[x] = a << 24 | un((v >> 16) & 0xFF) << 16 | un((v >> 8) & 0xFF) << 8 | un(v & 0xFF);
                } else {
                    row[x] = v | kOpaque;
                }
            }
            break;
        default:
            out = Image{};
            return DecodeStatus::Unsupported;
        }
        reducer.put(y, row.data());
    }
    return DecodeStatus::Ok;
}

} // namespace vistorra::metafile
