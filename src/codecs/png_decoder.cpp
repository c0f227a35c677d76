// PNG through libpng. libpng reports fatal errors with a longjmp to the jmp_buf it keeps; that
// jump lands in the step of PngFormat that is running and never crosses a destructor. The
// read and info structs belong to PngReader, whose destructor frees them on every path.
//
// Layouts: palette pictures stay indexed (2-bit ones become 8-bit, as a BMP has no 2-bit
// form), with any transparency composed over white into the colour table; grey pictures
// become indexed with a grey colour table; grey with alpha is composed over white and stays
// grey; colour pictures become 24-bit, their alpha composed over white. 16-bit samples are
// scaled to 8 bits.
//
// The file is read front to back (it may be streamed, codecs/decode_input.h): libpng copies
// every byte it reads into its own buffers, so each part of the file is loaded just before
// libpng asks for it and let go behind it, and a large picture's file is never in memory
// beside its bitmap.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <png.h>

#include "codecs/decode_input.h"
#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

// Deflate turns at most 258 bytes into 2 bits' worth of code, so no IDAT stream can hold
// more than about 1032 times its own size. A header that claims more than that of the whole
// file is lying, and is refused before its bitmap is allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kRatioSlack = 4096;

// Ancillary chunks we never look at still cost memory while libpng reads them.
constexpr png_uint_32 kMaxCachedChunks = 1000;
constexpr png_alloc_size_t kMaxChunkBytes = 8u * 1024 * 1024;

struct Source {
    explicit Source(const DecodeInput& input) : data(input.bytes), window(input) {}
    std::span<const std::uint8_t> data;
    ForwardWindow window;
    std::size_t offset = 0;
    DecodeStatus status = DecodeStatus::Corrupt;
};

void readBytes(png_structp png, png_bytep into, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->data.size() - source->offset || !source->window.reach(source->offset + length)) {
        source->status = DecodeStatus::Truncated;
        png_error(png, "truncated");
    }
    std::memcpy(into, source->data.data() + source->offset, length);
    source->offset += length;
    source->window.release(source->offset);
}

void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

std::uint8_t overWhite(unsigned value, unsigned alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

void setGreyPalette(Bitmap& out, int sourceBits, std::uint32_t entries)
{
    const unsigned step = 255 / ((1u << sourceBits) - 1);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * step);
        out.setPaletteEntry(i, grey, grey, grey);
    }
}

enum class PngOutput {
    OwnLayout, // indexed stays indexed, grey becomes indexed grey, colour 24-bit
    Rgb,       // always 24-bit colour
};

// libpng's errors jump back to the setjmp of the step that is running: each step sets its own.
class PngFormat final : public PictureFormat {
public:
    PngFormat(const DecodeInput& input, PngOutput output) : source_(input), output_(output) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (source_.data.size() < sizeof kSignature || !source_.window.reach(sizeof kSignature)) {
            return DecodeStatus::Truncated;
        }
        if (std::memcmp(source_.data.data(), kSignature, sizeof kSignature) != 0) {
            return DecodeStatus::Corrupt;
        }
        if (reader_.png == nullptr || reader_.info == nullptr) {
            return DecodeStatus::TooLarge;
        }
        png_structp png = reader_.png;
        if (setjmp(png_jmpbuf(png))) {
            return source_.status;
        }
        readInfo(header);
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader& header) override
    {
        const auto height = static_cast<std::uint64_t>(header.height);
        if ((sourceRowBytes_ + 1) * height > source_.data.size() * kMaxDeflateRatio + kRatioSlack) {
            return DecodeStatus::Corrupt;
        }
        return DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        png_structp png = reader_.png;
        png_infop info = reader_.info;
        if (setjmp(png_jmpbuf(png))) {
            return source_.status;
        }
        if (png_get_rowbytes(png, info) > out.stride()) {
            return DecodeStatus::Corrupt;
        }
        const std::uint32_t entries = out.layout().paletteEntries;
        if (filePalette_) {
            for (std::uint32_t i = 0; i < entries; ++i) {
                const png_color& c = filePaletteColors_[i];
                const unsigned alpha = hasTransparency_ && static_cast<int>(i) < transCount_ ? transAlpha_[i] : 255;
                out.setPaletteEntry(i, overWhite(c.red, alpha), overWhite(c.green, alpha), overWhite(c.blue, alpha));
            }
        } else if (greyPalette_) {
            setGreyPalette(out, greyBits_, entries);
            if (hasTransparency_ && !compose_ && transColor_ != nullptr && transColor_->gray < entries) {
                out.setPaletteEntry(transColor_->gray, 255, 255, 255);
            }
        }
        // Every pass of an interlaced picture fills in its own pixels of the same rows.
        for (int pass = 0; pass < passes_; ++pass) {
            for (std::int32_t y = 0; y < out.height(); ++y) {
                png_read_row(png, out.row(y), nullptr);
            }
        }
        out.clearUnusedBits();
        // png_read_end is left out: it only checks the chunks after the pixels.
        return DecodeStatus::Ok;
    }

private:
    // Reads the chunks up to the pixels and sets libpng's transformations to the layout chosen.
    void readInfo(PictureHeader& header)
    {
        png_structp png = reader_.png;
        png_infop info = reader_.info;
        png_set_read_fn(png, &source_, readBytes);
        // libpng's own caps on width and height (a million each) are below what a BMP can
        // hold; the BMP size limit and the deflate check are the limits that count.
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_set_chunk_cache_max(png, kMaxCachedChunks);
        png_set_chunk_malloc_max(png, kMaxChunkBytes);
        png_read_info(png, info);

        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int bitDepth = 0;
        int colorType = 0;
        int interlace = 0;
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
        header.width = width;
        header.height = height;
        sourceRowBytes_ =
            (std::uint64_t{width} * static_cast<unsigned>(bitDepth) * png_get_channels(png, info) + 7) / 8;

        hasTransparency_ = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (hasTransparency_) {
            png_get_tRNS(png, info, &transAlpha_, &transCount_, &transColor_);
        }
        if (output_ == PngOutput::Rgb) {
            header.bitsPerPixel = 24;
            png_set_expand(png);
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
            compose_ = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency_;
        } else if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8)) {
            filePalette_ = colorType == PNG_COLOR_TYPE_PALETTE;
            greyPalette_ = !filePalette_;
            greyBits_ = bitDepth;
            if (bitDepth == 2) {
                png_set_packing(png); // one byte per pixel
                header.bitsPerPixel = 8;
            } else {
                header.bitsPerPixel = static_cast<std::uint16_t>(bitDepth);
            }
        } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            // 16-bit grey, or grey with alpha, which over white is still grey.
            greyPalette_ = true;
            header.bitsPerPixel = 8;
            compose_ = colorType == PNG_COLOR_TYPE_GRAY_ALPHA || hasTransparency_;
        } else {
            header.bitsPerPixel = 24;
            png_set_bgr(png);
            compose_ = colorType == PNG_COLOR_TYPE_RGB_ALPHA || hasTransparency_;
        }
        if (compose_) {
            if (hasTransparency_) {
                png_set_tRNS_to_alpha(png);
            }
            // Composed in the stored values, as other programs compose: with the file's gAMA
            // left to it, libpng would compose in linear light and edges would come out much
            // lighter.
            png_set_gamma_fixed(png, PNG_FP_1, PNG_FP_1);
            // Given in 8-bit terms; libpng widens it itself for 16-bit samples it scales down later.
            png_color_16 white{};
            white.red = white.green = white.blue = white.gray = 255;
            png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
        }
        png_set_scale_16(png);
        passes_ = png_set_interlace_handling(png);
        png_read_update_info(png, info);

        int filePaletteCount = 0;
        if (filePalette_ && png_get_PLTE(png, info, &filePaletteColors_, &filePaletteCount) == 0) {
            source_.status = DecodeStatus::Corrupt;
            png_error(png, "no palette");
        }
        const std::uint32_t maxEntries = 1u << (header.bitsPerPixel > 8 ? 8 : header.bitsPerPixel);
        if (filePalette_) {
            header.paletteEntries = static_cast<std::uint32_t>(filePaletteCount);
            if (header.paletteEntries > maxEntries) {
                header.paletteEntries = maxEntries;
            }
        } else if (greyPalette_) {
            header.paletteEntries = 1u << greyBits_;
        }
    }

    PngReader reader_;
    Source source_;
    PngOutput output_;
    std::uint64_t sourceRowBytes_ = 0;
    bool hasTransparency_ = false;
    png_bytep transAlpha_ = nullptr;
    int transCount_ = 0;
    png_color_16p transColor_ = nullptr;
    png_colorp filePaletteColors_ = nullptr;
    bool filePalette_ = false;
    bool greyPalette_ = false;
    int greyBits_ = 8; // the grey levels the colour table spans
    bool compose_ = false;
    int passes_ = 1;
};

} // namespace

DecodeStatus decodePng(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PngFormat format(input, PngOutput::OwnLayout);
    return runDecoder(format, limits, out);
}

DecodeStatus decodePngOverWhite(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PngFormat format(input, PngOutput::Rgb);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
