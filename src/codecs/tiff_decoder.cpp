// TIFF (and fax files, which are TIFFs with CCITT compression) through libtiff, reading the
// bytes in memory through client procedures; libtiff never sees a file name. Only the first
// directory is decoded. The file streams: what libtiff reads is loaded as it asks for it, and
// the strips and tiles behind the decoder leave memory while it goes on (MemoryFile,
// ChunkRelease), so that a large file and its bitmap are not in memory together.
//
// Layouts: grey pictures of up to 8 bits and palette pictures of up to 8 bits stay indexed
// (bilevel in 1 bit, 4-bit in 4 bits, other depths in 8-bit rows) with a grey ramp (black or
// white first, as the photometric interpretation says) or their colour table; deeper grey
// becomes 8-bit grey; everything else becomes 24 bits, alpha composed over white.
//
// Grey, palette and RGB samples are unpacked here from libtiff's decoded strips and tiles:
// any integer depth from 1 to 32 bits (signed samples are moved up by half their range), IEEE
// floating point of 16, 24, 32 and 64 bits (clamped to 0..1), contiguous or separate planes,
// alpha straight or premultiplied. Each sample becomes v * 255 / (2^n - 1), rounded. 8-bit
// RGB and 1/4/8-bit indexed strips are read straight into the rows. CMYK, YCbCr, CIE Lab and
// the other colour spaces go through libtiff's RGBA reader.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <tiffio.h>

#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

// libtiff's largest single allocation: a strip or tile buffer, never the picture itself.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t{1} << 30;
// The RGBA reader works through the picture in bands of rows of at most this many bytes.
constexpr std::uint64_t kRgbaBandBytes = 64u * 1024 * 1024;
// A whole strip is decoded at once when its buffer takes at most this much beside the bitmap;
// a larger one is read row by row. Tiles are always decoded whole, in a buffer of this much at
// most on the routes that copy their rows straight into the bitmap.
constexpr std::uint64_t kMaxStripBuffer = 8u * 1024 * 1024;

// The picture's bytes as libtiff reads them. Without a stream they are all present; with one,
// every read loads the range it covers first, and the strips and tiles the decoder is done
// with are given back behind it (ChunkRelease). A read into bytes already given back fails:
// the file is then corrupt to us rather than read from bytes that are gone.
struct MemoryFile {
    const DecodeInput* input = nullptr;
    std::span<const std::uint8_t> data;
    std::uint64_t offset = 0;
    bool failed = false; // libtiff reported an error
    // [releasedFrom, releasedTo) has been given back.
    std::uint64_t releasedFrom = 0;
    std::uint64_t releasedTo = 0;
    std::uint64_t lastRead = 0; // where libtiff's last read began

    bool streamed() const { return input->streamed != nullptr; }
    // Makes [at, at + count) of the file present; false when it is not to be had.
    bool load(std::uint64_t at, std::uint64_t count) const
    {
        if (at > data.size() || count > data.size() - at) {
            return false;
        }
        if (count > 0 && releasedFrom < releasedTo && at < releasedTo && at + count > releasedFrom) {
            return false;
        }
        return input->load(data.data() + at, static_cast<std::size_t>(count));
    }
    void release(std::uint64_t to)
    {
        if (to > releasedTo) {
            input->consumed(data.data() + releasedTo, static_cast<std::size_t>(to - releasedTo));
            releasedTo = to;
        }
    }
};

MemoryFile& fileOf(thandle_t handle)
{
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile& file = fileOf(handle);
    if (size <= 0 || file.offset >= file.data.size()) {
        return 0;
    }
    const std::uint64_t left = file.data.size() - file.offset;
    const std::uint64_t count = static_cast<std::uint64_t>(size) < left ? static_cast<std::uint64_t>(size) : left;
    if (!file.load(file.offset, count)) {
        return 0;
    }
    std::memcpy(buffer, file.data.data() + file.offset, static_cast<std::size_t>(count));
    file.lastRead = file.offset;
    file.offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = fileOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.offset;
    } else if (whence == SEEK_END) {
        base = file.data.size();
    }
    // toff_t is unsigned: a relative seek backwards arrives as a huge value, wrapping around.
    const std::uint64_t target = base + offset;
    if (whence != SEEK_SET && static_cast<std::int64_t>(offset) < 0 && target > base) {
        return static_cast<toff_t>(-1);
    }
    file.offset = target;
    return target;
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return fileOf(handle).data.size();
}

// Nothing is mapped, whether the bytes are all in memory or streamed: libtiff then reads
// every byte through readProc, so that a file decodes alike either way (libtiff checks a
// mapped file otherwise than one it reads), and strips are decoded in place by decodeChunk
// where they allow it.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char*, const char*, va_list)
{
    static_cast<MemoryFile*>(user)->failed = true;
    return 1; // handled: nothing is printed
}

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Messages raised before a handle exists go to the process-wide handlers; the program never
// prints, so those are switched off once.
void silenceGlobalHandlers()
{
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffDeleter>;

class RgbaReader {
public:
    TIFFRGBAImage image{};
    bool begun = false;
    RgbaReader() = default;
    RgbaReader(const RgbaReader&) = delete;
    RgbaReader& operator=(const RgbaReader&) = delete;
    ~RgbaReader()
    {
        if (begun) {
            TIFFRGBAImageEnd(&image);
        }
    }
};

enum class Alpha { None, Premultiplied, Straight };

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t extraSamples = 0;
    Alpha alpha = Alpha::None;
    std::uint16_t alphaSample = 0; // which sample of a pixel holds the alpha
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    bool tiled = false;

    // Orientations 5 to 8 store the picture's columns as rows: the upright picture is the
    // stored one transposed (and flipped), height × width.
    bool transposed() const { return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT; }
    std::uint32_t uprightWidth() const { return transposed() ? height : width; }
    std::uint32_t uprightHeight() const { return transposed() ? width : height; }
};

// How many bytes of picture one byte of compressed data can at most become, or 0 when the
// scheme has no useful bound (CCITT fax codes a blank row in a single bit).
std::uint64_t maxExpansion(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // two bytes repeat one byte at most 128 times
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    case COMPRESSION_LZW:
        return 4096; // a 9- to 12-bit code stands for at most 4096 bytes
    case COMPRESSION_JPEG:
        return 1024; // at least one bit for each 8x8 block; chroma subsampling doubles what it becomes
    default:
        return 0;
    }
}

// A header that claims more picture than its strips or tiles can hold is refused before the
// bitmap is allocated.
bool isFax(std::uint16_t compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

bool dataCanHoldPicture(TIFF* tif, const Header& header, std::uint64_t fileSize)
{
    const std::uint64_t expansion = maxExpansion(header.compression);
    const bool fax = isFax(header.compression);
    if (expansion == 0 && !fax) {
        return true;
    }
    const std::uint32_t chunks = header.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (chunks == 0 || chunks > fileSize) {
        return false;
    }
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < chunks; ++i) {
        const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
        stored += count < fileSize ? count : fileSize;
    }
    if (fax) {
        return header.height <= stored * 8 + 4096; // every coded row takes at least one bit
    }
    std::uint64_t planes = header.planar == PLANARCONFIG_SEPARATE ? header.samplesPerPixel : 1;
    const std::uint64_t raw = static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) * header.height * planes;
    return raw <= stored * expansion + 4096;
}

// Which extra sample is alpha, and of which kind. Unspecified extra samples count as
// premultiplied alpha where libtiff's own reader takes them so (a fourth sample of RGB).
void readAlpha(TIFF* tif, Header& h)
{
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds);
    if (count > h.samplesPerPixel || (count > 0 && kinds == nullptr)) {
        count = 0;
    }
    h.extraSamples = count;
    if (count == 0) {
        if (h.samplesPerPixel == 4 && h.photometric == PHOTOMETRIC_RGB) {
            h.alpha = Alpha::Premultiplied;
            h.alphaSample = 3;
        }
        return;
    }
    h.alphaSample = static_cast<std::uint16_t>(h.samplesPerPixel - count);
    switch (kinds[0]) {
    case EXTRASAMPLE_ASSOCALPHA:
        h.alpha = Alpha::Premultiplied;
        break;
    case EXTRASAMPLE_UNASSALPHA:
        h.alpha = Alpha::Straight;
        break;
    default:
        // Extra samples of no stated meaning: alpha beside RGB, as libtiff's reader takes
        // them; beside grey or CMYK they are left out, as that reader does.
        h.alpha = h.photometric == PHOTOMETRIC_RGB && h.samplesPerPixel > 3 ? Alpha::Premultiplied : Alpha::None;
        break;
    }
}

// A file without a photometric interpretation is read as libtiff's own reader reads it: one
// colour sample is grey, black first, and three are RGB.
bool readPhotometric(TIFF* tif, Header& h)
{
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &h.photometric) == 1) {
        return true;
    }
    std::uint16_t extra = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    const int colour = h.samplesPerPixel - extra;
    if (colour == 1) {
        h.photometric = PHOTOMETRIC_MINISBLACK;
    } else if (colour == 3) {
        h.photometric = PHOTOMETRIC_RGB;
    } else {
        return false;
    }
    // libtiff's strip and tile readers look the tag up too.
    return TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, h.photometric) == 1;
}

bool readHeader(TIFF* tif, Header& h)
{
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &h.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h.height) != 1) {
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &h.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &h.samplesPerPixel);
    if (!readPhotometric(tif, h)) {
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &h.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &h.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &h.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &h.sampleFormat);
    if (h.sampleFormat == SAMPLEFORMAT_VOID) {
        h.sampleFormat = SAMPLEFORMAT_UINT; // untyped: read as plain numbers
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &h.fillOrder);
    h.tiled = TIFFIsTiled(tif) != 0;
    readAlpha(tif, h);
    return true;
}

// The orientations whose rows are rows, stored bottom row first or right to left. Those with
// rows along the side are placed by placeAsColumn.
bool flippedVertically(std::uint16_t orientation)
{
    return orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
}

bool flippedHorizontally(std::uint16_t orientation)
{
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
}

// Stored row fileRow of a transposed picture (orientations 5 to 8), its pixels in the bitmap's
// own format, becomes a column of the upright picture: the left one for the first stored row
// of LEFTTOP and LEFTBOT, the right one for RIGHTTOP and RIGHTBOT, running down from the top
// for the first two and up from the bottom for the other two.
void placeAsColumn(Bitmap& out, std::uint16_t orientation, std::uint32_t fileRow, const std::uint8_t* row)
{
    const auto columns = static_cast<std::uint32_t>(out.width());
    const auto length = static_cast<std::uint32_t>(out.height());
    const bool fromRight = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool fromBottom = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    const std::uint32_t column = fromRight ? columns - 1 - fileRow : fileRow;
    const int depth = out.layout().bitsPerPixel;
    for (std::uint32_t x = 0; x < length; ++x) {
        std::uint8_t* target = out.row(static_cast<std::int32_t>(fromBottom ? length - 1 - x : x));
        switch (depth) {
        case 24:
            std::memcpy(target + 3 * std::size_t{column}, row + 3 * std::size_t{x}, 3);
            break;
        case 8:
            target[column] = row[x];
            break;
        case 4: {
            const unsigned value = row[x / 2] >> (x % 2 ? 0 : 4) & 0x0F;
            const unsigned shift = column % 2 ? 0 : 4;
            std::uint8_t& byte = target[column / 2];
            byte = static_cast<std::uint8_t>((byte & ~(0x0F << shift)) | value << shift);
            break;
        }
        default: { // 1
            const unsigned value = row[x / 8] >> (7 - x % 8) & 1;
            const unsigned shift = 7 - column % 8;
            std::uint8_t& byte = target[column / 8];
            byte = static_cast<std::uint8_t>((byte & ~(1 << shift)) | value << shift);
            break;
        }
        }
    }
}

bool isGrey(const Header& h)
{
    return h.photometric == PHOTOMETRIC_MINISWHITE || h.photometric == PHOTOMETRIC_MINISBLACK;
}

std::uint16_t colourSamples(const Header& h)
{
    return h.photometric == PHOTOMETRIC_RGB ? 3 : h.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
}

bool isCmyk(TIFF* tif, const Header& h)
{
    std::uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    return h.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK;
}

// Whether the sample unpacker below reads this picture: grey, palette, RGB or CMYK, with
// samples it knows, and tiles whose rows end on a byte.
bool samplesReadable(TIFF* tif, const Header& h)
{
    if (!isGrey(h) && h.photometric != PHOTOMETRIC_PALETTE && h.photometric != PHOTOMETRIC_RGB && !isCmyk(tif, h)) {
        return false;
    }
    const unsigned bits = h.bitsPerSample;
    switch (h.sampleFormat) {
    case SAMPLEFORMAT_UINT:
        if (bits < 1 || bits > (h.photometric == PHOTOMETRIC_PALETTE ? 16u : 32u)) {
            return false;
        }
        break;
    case SAMPLEFORMAT_INT:
        if (bits < 1 || bits > 32 || h.photometric == PHOTOMETRIC_PALETTE) {
            return false;
        }
        break;
    case SAMPLEFORMAT_IEEEFP:
        if ((bits != 16 && bits != 24 && bits != 32 && bits != 64) || h.photometric == PHOTOMETRIC_PALETTE) {
            return false;
        }
        break;
    default:
        return false;
    }
    if (h.samplesPerPixel - h.extraSamples < colourSamples(h)) {
        return false;
    }
    if (h.tiled) {
        std::uint32_t tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        const std::uint64_t inPlane = h.planar == PLANARCONFIG_SEPARATE ? 1 : h.samplesPerPixel;
        return tileWidth > 0 && std::uint64_t{tileWidth} * bits * inPlane % 8 == 0;
    }
    return true;
}

enum class Route { Indexed, Rgb, Samples, Rgba, Unsupported };

// Tiles whose rows can be copied into the bitmap's rows as they are: each begins on a byte.
bool plainTiles(TIFF* tif, const Header& h)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    return TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) == 1 &&
           TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) == 1 && tileWidth > 0 && tileLength > 0 &&
           std::uint64_t{tileWidth} * h.bitsPerSample * h.samplesPerPixel % 8 == 0 &&
           static_cast<std::uint64_t>(TIFFTileSize64(tif)) <= kMaxStripBuffer;
}

Route chooseRoute(TIFF* tif, const Header& h)
{
    const bool plainOrientation = h.planar == PLANARCONFIG_CONTIG &&
                                  (h.orientation == ORIENTATION_TOPLEFT || h.orientation == ORIENTATION_BOTLEFT);
    const bool plainRows = !h.tiled && plainOrientation;
    const bool plainSamples =
        plainOrientation && (!h.tiled || plainTiles(tif, h)) && h.sampleFormat == SAMPLEFORMAT_UINT;
    const bool lowDepth = h.bitsPerSample == 1 || h.bitsPerSample == 4 || h.bitsPerSample == 8;
    switch (h.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        if (plainSamples && h.samplesPerPixel == 1 && lowDepth) {
            return Route::Indexed;
        }
        return samplesReadable(tif, h) ? Route::Samples : Route::Unsupported;
    case PHOTOMETRIC_RGB:
        if (plainSamples && h.samplesPerPixel == 3 && h.bitsPerSample == 8) {
            return Route::Rgb;
        }
        return samplesReadable(tif, h) ? Route::Samples : Route::Unsupported;
    case PHOTOMETRIC_SEPARATED:
        // libtiff's RGBA reader takes 8-bit CMYK only.
        if (h.bitsPerSample != 8 && samplesReadable(tif, h)) {
            return Route::Samples;
        }
        return Route::Rgba;
    case PHOTOMETRIC_YCBCR:
        // JPEG-compressed YCbCr converts to RGB inside libjpeg, row by row.
        if (plainRows && h.compression == COMPRESSION_JPEG && h.samplesPerPixel == 3 && h.bitsPerSample == 8 &&
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
            return Route::Rgb;
        }
        return Route::Rgba;
    default:
        return Route::Rgba;
    }
}

std::uint8_t colormapValue(std::uint16_t value, bool eightBit)
{
    return eightBit ? static_cast<std::uint8_t>(value) : static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
}

// The colour table as 8-bit values, `entries` long. Some old writers put 8-bit values into the
// 16-bit colour map.
bool readColormap(TIFF* tif, std::uint32_t entries, std::uint8_t* rgb)
{
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
        blue == nullptr) {
        return false;
    }
    bool eightBit = true;
    for (std::uint32_t i = 0; i < entries && eightBit; ++i) {
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        rgb[3 * i] = colormapValue(red[i], eightBit);
        rgb[3 * i + 1] = colormapValue(green[i], eightBit);
        rgb[3 * i + 2] = colormapValue(blue[i], eightBit);
    }
    return true;
}

DecodeStatus setPalette(TIFF* tif, const Header& h, Bitmap& out)
{
    const std::uint32_t entries = out.layout().paletteEntries;
    if (h.photometric != PHOTOMETRIC_PALETTE) {
        const bool whiteIsZero = h.photometric == PHOTOMETRIC_MINISWHITE;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const auto level = static_cast<std::uint8_t>((i * 255 + (entries - 1) / 2) / (entries - 1));
            const auto grey = static_cast<std::uint8_t>(whiteIsZero ? 255 - level : level);
            out.setPaletteEntry(i, grey, grey, grey);
        }
        return DecodeStatus::Ok;
    }
    std::uint8_t rgb[3 * 256];
    if (entries > 256 || !readColormap(tif, entries, rgb)) {
        return DecodeStatus::Corrupt;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        out.setPaletteEntry(i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    return DecodeStatus::Ok;
}

// ---- Reading the strips and tiles -------------------------------------------------------

// The compressions whose decoders read nothing of the file but the chunk (strip or tile) they
// decode; old-style JPEG, for one, reads tables from places its tags point to.
bool readsOnlyItsChunk(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_THUNDERSCAN:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return true;
    default:
        return false;
    }
}

// Gives a stream back the chunks the decoder is done with. Every route decodes the chunks of
// one plane in their own order, a band of rows at a time; when the file stores them in that
// order without overlap, the bytes before the first chunk still to come are never read again
// (libtiff has read the directory when it opened the file). Chunks stored in another order
// or sharing bytes, separate planes and the other compressions give nothing back: the file
// stays loaded as far as it was read, as a file read whole would.
class ChunkRelease {
public:
    void plan(TIFF* tif, const Header& h, MemoryFile& file)
    {
        tif_ = tif;
        file_ = &file;
        if (!file.streamed() || (h.planar == PLANARCONFIG_SEPARATE && h.samplesPerPixel > 1) ||
            !readsOnlyItsChunk(h.compression)) {
            return;
        }
        tiled_ = h.tiled;
        height_ = h.height;
        if (tiled_) {
            if (TIFFGetField(tif, TIFFTAG_TILELENGTH, &rowsPerChunk_) != 1) {
                return;
            }
            std::uint32_t tileWidth = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
            if (tileWidth == 0) {
                return;
            }
            chunksAcross_ = static_cast<std::uint32_t>((std::uint64_t{h.width} + tileWidth - 1) / tileWidth);
        } else {
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerChunk_);
        }
        if (rowsPerChunk_ == 0) {
            return;
        }
        chunks_ = tiled_ ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        const std::uint64_t size = file.data.size();
        std::uint64_t end = 0;
        bool any = false;
        for (std::uint32_t i = 0; i < chunks_; ++i) {
            const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
            if (count == 0) {
                continue;
            }
            const std::uint64_t at = TIFFGetStrileOffset(tif, i);
            if (at < end || at > size || count > size - at) {
                return;
            }
            if (!any) {
                file.releasedFrom = file.releasedTo = at;
                next_ = i;
                nextOffset_ = at;
                any = true;
            }
            end = at + count;
        }
        end_ = end;
        ordered_ = any;
    }

    // The decoder has every row before `row` and will read no chunk above it again.
    void doneBeforeRow(std::uint32_t row) { doneBefore(firstChunkOf(row)); }

    // As doneBeforeRow, while libtiff reads the strip holding `row` a part at a time, front to
    // back: its bytes before the part last read are behind it too.
    void doneWithinStrip(std::uint32_t row)
    {
        const std::uint32_t chunk = firstChunkOf(row);
        doneBefore(chunk);
        if (ordered_ && chunk == next_ && next_ < chunks_ && file_->lastRead >= nextOffset_ &&
            file_->lastRead <= nextOffset_ + TIFFGetStrileByteCount(tif_, next_)) {
            file_->release(file_->lastRead);
        }
    }

private:
    std::uint32_t firstChunkOf(std::uint32_t row) const
    {
        if (row >= height_) {
            return chunks_;
        }
        const std::uint32_t band = row / rowsPerChunk_;
        return tiled_ ? band * chunksAcross_ : band;
    }

    void doneBefore(std::uint32_t chunk)
    {
        if (!ordered_ || chunk <= asked_) {
            return;
        }
        asked_ = chunk;
        // The first chunk from there on that holds any bytes.
        next_ = std::max(next_, chunk);
        while (next_ < chunks_ && TIFFGetStrileByteCount(tif_, next_) == 0) {
            ++next_;
        }
        nextOffset_ = next_ < chunks_ ? TIFFGetStrileOffset(tif_, next_) : end_;
        file_->release(nextOffset_);
    }

    TIFF* tif_ = nullptr;
    MemoryFile* file_ = nullptr;
    bool ordered_ = false;
    bool tiled_ = false;
    std::uint32_t height_ = 0;
    std::uint32_t rowsPerChunk_ = 0;
    std::uint32_t chunksAcross_ = 1;
    std::uint32_t chunks_ = 0;
    std::uint64_t end_ = 0; // where the last chunk's bytes end
    std::uint32_t asked_ = 0;
    std::uint32_t next_ = 0;
    std::uint64_t nextOffset_ = 0;
};

// The bytes of chunk `index` when they can be used where they lie: inside the file, loaded,
// and in the bit order libtiff decodes (a file of the other order has its bytes reversed in a
// copy first). Null otherwise, and then libtiff reads the chunk itself.
const std::uint8_t* chunkInPlace(TIFF* tif, const Header& h, const MemoryFile& file, std::uint32_t index,
                                 std::uint64_t& count)
{
    if (h.fillOrder != FILLORDER_MSB2LSB || !readsOnlyItsChunk(h.compression)) {
        return nullptr;
    }
    count = TIFFGetStrileByteCount(tif, index);
    const std::uint64_t at = TIFFGetStrileOffset(tif, index);
    if (count == 0 || !file.load(at, count)) {
        return nullptr;
    }
    return file.data.data() + at;
}

// Decodes `size` bytes of chunk `index` (a strip, or a tile) into `into`: in place, as from a
// mapped file, where chunkInPlace allows, else through libtiff's reads. The count decoded, or
// -1. libtiff writes into the bytes it decodes from only to reverse their bit order, which
// chunkInPlace rules out.
tmsize_t decodeChunk(TIFF* tif, const Header& h, const MemoryFile& file, std::uint32_t index, void* into, tmsize_t size)
{
    // A chunk that stores no bytes is refused, as libtiff refuses it in a file it maps; read
    // through its read procedure it would take what it found there.
    if (TIFFGetStrileByteCount(tif, index) == 0) {
        return -1;
    }
    std::uint64_t count = 0;
    if (const std::uint8_t* bytes = chunkInPlace(tif, h, file, index, count)) {
        return TIFFReadFromUserBuffer(tif, index, const_cast<std::uint8_t*>(bytes), static_cast<tmsize_t>(count), into,
                                      size) == 1
                   ? size
                   : -1;
    }
    return h.tiled ? TIFFReadEncodedTile(tif, index, into, size) : TIFFReadEncodedStrip(tif, index, into, size);
}

std::uint32_t rowsPerStrip(TIFF* tif, const Header& h)
{
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 || rows > h.height ? h.height : rows;
}

// The strip or tile buffer readRows takes, or 0 when it reads row by row.
std::uint64_t stripBufferBytes(TIFF* tif)
{
    if (TIFFIsTiled(tif)) {
        return TIFFTileSize64(tif);
    }
    const std::uint64_t strip = TIFFStripSize64(tif);
    return strip <= kMaxStripBuffer ? strip : 0;
}

// Copies `pixels` pixels of a decoded row into the bitmap's row: 8-bit RGB turned into blue,
// green, red; indexed pixels of `bits` bits as they are.
void copyPixels(Route route, const std::uint8_t* from, std::uint8_t* to, std::uint32_t pixels, unsigned bits)
{
    if (route != Route::Rgb) {
        std::memcpy(to, from, (std::size_t{pixels} * bits + 7) / 8);
        return;
    }
    for (std::uint32_t x = 0; x < pixels; ++x) {
        const std::uint8_t red = from[3 * x];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 2] = red;
    }
}

// The bytes of chunk `index` as they are stored, when it is uncompressed and holds `wanted`
// bytes; null otherwise.
const std::uint8_t* uncompressedChunk(TIFF* tif, const Header& h, const MemoryFile& file, std::uint32_t index,
                                      std::uint64_t wanted)
{
    std::uint64_t stored = 0;
    const std::uint8_t* bytes = h.compression == COMPRESSION_NONE ? chunkInPlace(tif, h, file, index, stored) : nullptr;
    return stored >= wanted ? bytes : nullptr;
}

// The tiles of an 8-bit RGB or 1/4/8-bit indexed picture, each decoded whole and its rows
// copied into their places.
DecodeStatus readTiles(TIFF* tif, const Header& h, Route route, Bitmap& out, MemoryFile& file, ChunkRelease& release)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const auto tileRow = static_cast<std::size_t>(TIFFTileRowSize64(tif));
    const auto tileBytes = static_cast<tmsize_t>(TIFFTileSize64(tif));
    const unsigned bits = std::uint32_t{h.bitsPerSample} * h.samplesPerPixel;
    WorkBuffer<std::uint8_t> tile;
    if (tileBytes <= 0 || tileRow < (std::size_t{tileWidth} * bits + 7) / 8 ||
        static_cast<std::uint64_t>(tileBytes) < std::uint64_t{tileRow} * tileLength) {
        return DecodeStatus::Corrupt;
    }
    if (!tile.allocate(static_cast<std::size_t>(tileBytes))) {
        return DecodeStatus::TooLarge;
    }
    const bool flip = h.orientation == ORIENTATION_BOTLEFT;
    for (std::uint32_t top = 0; top < h.height; top += tileLength) {
        const std::uint32_t rows = std::min(tileLength, h.height - top);
        for (std::uint32_t left = 0; left < h.width; left += tileWidth) {
            const std::uint32_t index = TIFFComputeTile(tif, left, top, 0, 0);
            const std::uint8_t* decoded = uncompressedChunk(tif, h, file, index, static_cast<std::uint64_t>(tileBytes));
            if (decoded == nullptr) {
                if (decodeChunk(tif, h, file, index, tile.data(), tileBytes) < tileBytes || file.failed) {
                    return DecodeStatus::Corrupt;
                }
                decoded = tile.data();
            }
            const std::uint32_t pixels = std::min(tileWidth, h.width - left);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t y = top + r;
                std::uint8_t* row = out.row(static_cast<std::int32_t>(flip ? h.height - 1 - y : y));
                copyPixels(route, decoded + tileRow * r, row + std::size_t{left} * bits / 8, pixels, bits);
            }
        }
        release.doneBeforeRow(top + rows);
    }
    return DecodeStatus::Ok;
}

// 8-bit RGB and 1/4/8-bit indexed strips: each strip decoded whole, then its rows copied into
// their places. libtiff decodes a whole strip in one call (deflate through libdeflate, several
// times faster than zlib's streaming, which is all a row-by-row read can use). Uncompressed
// rows are copied from the file's bytes themselves.
DecodeStatus readRows(TIFF* tif, const Header& h, Route route, Bitmap& out, MemoryFile& file, ChunkRelease& release)
{
    if (h.tiled) {
        return readTiles(tif, h, route, out, file, release);
    }
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0 || static_cast<std::uint64_t>(scanline) > out.stride()) {
        return DecodeStatus::Corrupt;
    }
    const unsigned bits = std::uint32_t{h.bitsPerSample} * h.samplesPerPixel;
    const bool flip = h.orientation == ORIENTATION_BOTLEFT;
    // Row y from the strip buffer (from), or read into its place when from is null.
    const auto place = [&](std::uint32_t y, const std::uint8_t* from) {
        std::uint8_t* row = out.row(static_cast<std::int32_t>(flip ? h.height - 1 - y : y));
        if (from == nullptr) {
            if (TIFFReadScanline(tif, row, y, 0) < 0 || file.failed) {
                return false;
            }
            from = row;
        }
        copyPixels(route, from, row, h.width, bits);
        return true;
    };
    const std::uint32_t stripRows = rowsPerStrip(tif, h);
    const std::uint64_t stripBytes = stripBufferBytes(tif);
    WorkBuffer<std::uint8_t> strip;
    if (stripBytes == 0) {
        for (std::uint32_t y = 0; y < h.height; ++y) {
            if (!place(y, nullptr)) {
                return DecodeStatus::Corrupt;
            }
            release.doneWithinStrip(y + 1);
        }
        return DecodeStatus::Ok;
    }
    if (!strip.allocate(static_cast<std::size_t>(stripBytes))) {
        return DecodeStatus::TooLarge;
    }
    for (std::uint32_t first = 0; first < h.height; first += stripRows) {
        const std::uint32_t rows = std::min(stripRows, h.height - first);
        const auto wanted = static_cast<tmsize_t>(std::uint64_t{rows} * static_cast<std::uint64_t>(scanline));
        const std::uint32_t index = TIFFComputeStrip(tif, first, 0);
        const std::uint8_t* rowsAt = uncompressedChunk(tif, h, file, index, static_cast<std::uint64_t>(wanted));
        if (rowsAt == nullptr) {
            if (decodeChunk(tif, h, file, index, strip.data(), wanted) < wanted || file.failed) {
                return DecodeStatus::Corrupt;
            }
            rowsAt = strip.data();
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            place(first + r, rowsAt + std::size_t{r} * static_cast<std::size_t>(scanline));
        }
        release.doneBeforeRow(first + rows);
    }
    return DecodeStatus::Ok;
}

// ---- Samples of any depth ------------------------------------------------------------------

// Calls take(x, raw) for sample first, first + step, ... of a row, `count` of them, as libtiff
// hands them over: 8, 16, 24, 32 and 64-bit samples as whole numbers in this machine's byte
// order, other depths packed most significant bit first. Those are read 8 bytes at a time, so
// the row's buffer must have 8 bytes to spare past its end.
template <typename Take>
void forEachSample(const std::uint8_t* row, std::uint64_t first, std::uint64_t step, std::uint32_t count, unsigned bits,
                   Take take)
{
    std::uint64_t at = first;
    switch (bits) {
    case 8:
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            take(x, std::uint64_t{row[at]});
        }
        return;
    case 16:
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * at, 2);
            take(x, std::uint64_t{v});
        }
        return;
    case 24:
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            const std::uint8_t* p = row + 3 * at;
            take(x, std::endian::native == std::endian::little ? (p[0] | p[1] << 8 | std::uint64_t{p[2]} << 16)
                                                               : (p[2] | p[1] << 8 | std::uint64_t{p[0]} << 16));
        }
        return;
    case 32:
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * at, 4);
            take(x, std::uint64_t{v});
        }
        return;
    case 64:
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            std::uint64_t v;
            std::memcpy(&v, row + 8 * at, 8);
            take(x, v);
        }
        return;
    default: // up to 32 bits, at most 7 bits into a byte: within 8 bytes
        for (std::uint32_t x = 0; x < count; ++x, at += step) {
            const std::uint64_t bit = at * bits;
            std::uint64_t word;
            std::memcpy(&word, row + bit / 8, 8);
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap64(word);
            }
            take(x, (word << (bit % 8)) >> (64 - bits));
        }
        return;
    }
}

double halfToDouble(std::uint64_t raw)
{
    const int exponent = static_cast<int>(raw >> 10 & 0x1F);
    const double fraction = static_cast<double>(raw & 0x3FF);
    double value = exponent == 0    ? std::ldexp(fraction, -24)
                   : exponent == 31 ? (fraction == 0 ? HUGE_VAL : NAN)
                                    : std::ldexp(fraction + 1024, exponent - 25);
    return raw & 0x8000 ? -value : value;
}

// The 24-bit form: a sign, 7 bits of exponent (bias 63) and 16 of fraction.
double float24ToDouble(std::uint64_t raw)
{
    const int exponent = static_cast<int>(raw >> 16 & 0x7F);
    const double fraction = static_cast<double>(raw & 0xFFFF);
    double value = exponent == 0     ? std::ldexp(fraction, -78)
                   : exponent == 127 ? (fraction == 0 ? HUGE_VAL : NAN)
                                     : std::ldexp(fraction + 65536, exponent - 79);
    return raw & 0x800000 ? -value : value;
}

double floatToDouble(std::uint64_t raw, unsigned bits)
{
    switch (bits) {
    case 16:
        return halfToDouble(raw);
    case 24:
        return float24ToDouble(raw);
    case 32:
        return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    default:
        return std::bit_cast<double>(raw);
    }
}

// Turns raw samples into levels of 8 bits, and of 16 for composing alpha: n-bit numbers scale
// as v * 255 / (2^n - 1), rounded (v * 65535 / (2^n - 1) for 16); signed ones are first moved
// up by half their range, so that the lowest is black; floating point is clamped to 0..1.
// Depths up to 16 bits go through tables of every value.
class SampleScale {
public:
    bool init(unsigned bits, std::uint16_t format, bool wide)
    {
        bits_ = bits;
        format_ = format;
        if (bits > 16) {
            return true;
        }
        const std::size_t values = std::size_t{1} << bits;
        if (!narrow_.allocate(values) || !wide_.allocate(wide ? values : 0)) {
            return false;
        }
        for (std::uint64_t raw = 0; raw < values; ++raw) {
            narrow_[raw] = static_cast<std::uint8_t>(compute(raw, 255));
            if (wide) {
                wide_[raw] = static_cast<std::uint16_t>(compute(raw, 65535));
            }
        }
        return true;
    }
    static std::uint64_t tableBytes(unsigned bits, bool wide)
    {
        return bits > 16 ? 0 : (std::uint64_t{1} << bits) * (wide ? 3 : 1);
    }

    std::uint8_t level8(std::uint64_t raw) const
    {
        return bits_ <= 16 ? narrow_[raw] : static_cast<std::uint8_t>(compute(raw, 255));
    }
    std::uint16_t level16(std::uint64_t raw) const
    {
        return bits_ <= 16 ? wide_[raw] : static_cast<std::uint16_t>(compute(raw, 65535));
    }

    // The number a sample stands for, from 0 to 2^n - 1 (signed samples moved up).
    std::uint64_t unsignedValue(std::uint64_t raw) const
    {
        return format_ == SAMPLEFORMAT_INT ? raw ^ (std::uint64_t{1} << (bits_ - 1)) : raw;
    }

private:
    std::uint64_t compute(std::uint64_t raw, std::uint64_t top) const
    {
        if (format_ == SAMPLEFORMAT_IEEEFP) {
            const double value = floatToDouble(raw, bits_);
            const double unit = value > 0 ? (value < 1 ? value : 1) : 0; // not a number counts as 0
            return static_cast<std::uint64_t>(unit * static_cast<double>(top) + 0.5);
        }
        const std::uint64_t most = (std::uint64_t{1} << bits_) - 1;
        return (unsignedValue(raw) * top + most / 2) / most;
    }

    unsigned bits_ = 8;
    std::uint16_t format_ = SAMPLEFORMAT_UINT;
    WorkBuffer<std::uint8_t> narrow_;
    WorkBuffer<std::uint16_t> wide_;
};

// Decodes the picture a band of rows at a time (a strip, or a row of tiles), every plane of
// the band side by side, each row of a plane as one run of bytes.
class BandReader {
public:
    BandReader(TIFF* tif, const Header& h, MemoryFile& file, ChunkRelease& release)
        : tif_(tif), h_(h), file_(file), release_(release)
    {
    }

    // Works out the sizes; false when the file's values make no sense.
    bool plan()
    {
        planes_ = h_.planar == PLANARCONFIG_SEPARATE ? h_.samplesPerPixel : 1;
        if (h_.tiled) {
            std::uint32_t tileWidth = 0;
            if (TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
                TIFFGetField(tif_, TIFFTAG_TILELENGTH, &bandRows_) != 1 || tileWidth == 0 || bandRows_ == 0) {
                return false;
            }
            tileWidth_ = tileWidth;
            tilesAcross_ = static_cast<std::uint32_t>((std::uint64_t{h_.width} + tileWidth - 1) / tileWidth);
            tileRowBytes_ = TIFFTileRowSize64(tif_);
            tileBytes_ = TIFFTileSize64(tif_);
            rowBytes_ = tileRowBytes_ * tilesAcross_;
        } else {
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &bandRows_);
            rowBytes_ = TIFFScanlineSize64(tif_);
        }
        bandRows_ = bandRows_ == 0 || bandRows_ > h_.height ? h_.height : bandRows_;
        const std::uint64_t inPlane = h_.planar == PLANARCONFIG_SEPARATE ? 1 : h_.samplesPerPixel;
        const std::uint64_t usedBits = std::uint64_t{h_.width} * h_.bitsPerSample * inPlane;
        return rowBytes_ > 0 && rowBytes_ * 8 >= usedBits && (!h_.tiled || tileBytes_ >= tileRowBytes_ * bandRows_);
    }

    std::uint32_t bandRows() const { return bandRows_; }
    // The buffers read() needs, for the allocation limit (the most a 64-bit count holds when
    // they could never be had).
    std::uint64_t workingBytes() const
    {
        std::uint64_t band = 0;
        std::uint64_t total = 0;
        if (__builtin_mul_overflow(rowBytes_, std::uint64_t{bandRows_}, &band) ||
            __builtin_mul_overflow(band, std::uint64_t{planes_}, &band) ||
            __builtin_add_overflow(band, (h_.tiled ? tileBytes_ : 0) + kSlack, &total)) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return total;
    }

    bool allocate()
    {
        const std::size_t bytes = static_cast<std::size_t>(planeBytes() * planes_);
        if (!band_.allocate(bytes + kSlack) || (h_.tiled && !tile_.allocate(static_cast<std::size_t>(tileBytes_)))) {
            return false;
        }
        std::memset(band_.data() + bytes, 0, kSlack);
        return true;
    }

    // Decodes rows first .. first + rows - 1 (first a multiple of bandRows()).
    DecodeStatus read(std::uint32_t first, std::uint32_t rows)
    {
        const std::uint64_t wanted = rowBytes_ * rows;
        for (std::uint16_t plane = 0; plane < planes_; ++plane) {
            std::uint8_t* into = band_.data() + planeBytes() * plane;
            if (!h_.tiled) {
                const tmsize_t got = decodeChunk(tif_, h_, file_, TIFFComputeStrip(tif_, first, plane), into,
                                                 static_cast<tmsize_t>(wanted));
                if (got < 0 || static_cast<std::uint64_t>(got) < wanted || file_.failed) {
                    return DecodeStatus::Corrupt;
                }
                continue;
            }
            for (std::uint32_t across = 0; across < tilesAcross_; ++across) {
                const std::uint32_t tile = TIFFComputeTile(tif_, across * tileWidth_, first, 0, plane);
                const tmsize_t got =
                    decodeChunk(tif_, h_, file_, tile, tile_.data(), static_cast<tmsize_t>(tileBytes_));
                if (got < 0 || static_cast<std::uint64_t>(got) < tileRowBytes_ * rows || file_.failed) {
                    return DecodeStatus::Corrupt;
                }
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::memcpy(into + rowBytes_ * r + tileRowBytes_ * across, tile_.data() + tileRowBytes_ * r,
                                static_cast<std::size_t>(tileRowBytes_));
                }
            }
        }
        release_.doneBeforeRow(first + rows);
        return DecodeStatus::Ok;
    }

    // Row r of the band, of one plane.
    const std::uint8_t* row(std::uint16_t plane, std::uint32_t r) const
    {
        return band_.data() + planeBytes() * plane + rowBytes_ * r;
    }

private:
    static constexpr std::size_t kSlack = 8; // forEachSample reads 8 bytes at a time
    std::uint64_t planeBytes() const { return rowBytes_ * bandRows_; }

    TIFF* tif_;
    const Header& h_;
    MemoryFile& file_;
    ChunkRelease& release_;
    std::uint16_t planes_ = 1;
    std::uint32_t bandRows_ = 0;
    std::uint64_t rowBytes_ = 0;
    std::uint32_t tileWidth_ = 0;
    std::uint32_t tilesAcross_ = 0;
    std::uint64_t tileRowBytes_ = 0;
    std::uint64_t tileBytes_ = 0;
    WorkBuffer<std::uint8_t> band_;
    WorkBuffer<std::uint8_t> tile_;
};

// A premultiplied colour already holds its share: white shows through as 255 - alpha.
std::uint8_t premultipliedOverWhite(unsigned colour, unsigned alpha)
{
    const unsigned value = colour + 255 - alpha;
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

constexpr std::uint64_t kFull = 65535; // the top of a 16-bit level

// Grey, palette and RGB pictures of any sample depth, from the bands of BandReader, into the
// layout chosen by samplesLayout().
class SampleReader {
public:
    SampleReader(TIFF* tif, const Header& h, MemoryFile& file, ChunkRelease& release)
        : tif_(tif), h_(h), bands_(tif, h, file, release)
    {
    }

    bool plan() { return bands_.plan(); }

    // Indexed when grey or palette of up to 8 integer bits without alpha; 8-bit grey for deeper
    // grey without alpha; 24 bits otherwise.
    BitmapLayout layout() const
    {
        BitmapLayout layout;
        layout.width = static_cast<std::int32_t>(h_.uprightWidth());
        layout.height = static_cast<std::int32_t>(h_.uprightHeight());
        if (indexed()) {
            layout.bitsPerPixel = h_.bitsPerSample == 1 ? 1 : h_.bitsPerSample == 4 ? 4 : 8;
            layout.paletteEntries = 1u << h_.bitsPerSample;
        } else if (isGrey(h_) && h_.alpha == Alpha::None) {
            layout.bitsPerPixel = 8;
            layout.paletteEntries = 256;
        } else {
            layout.bitsPerPixel = 24;
        }
        return layout;
    }

    std::uint64_t workingBytes() const
    {
        const std::uint64_t palette =
            h_.photometric == PHOTOMETRIC_PALETTE && !indexed() ? 3 * (std::uint64_t{1} << h_.bitsPerSample) : 0;
        // Per pixel of a row: an index, three levels, 16-bit levels for composing, and a
        // stored row of a transposed picture before it becomes a column.
        const std::uint64_t rows =
            std::uint64_t{h_.width} * (sizeof(std::uint16_t) + 3 + (needsWideLevels() ? 4 * sizeof(std::uint16_t) : 0) +
                                       (h_.transposed() ? 3 : 0));
        const std::uint64_t bands = bands_.workingBytes();
        const std::uint64_t others = SampleScale::tableBytes(h_.bitsPerSample, needsWideLevels()) + palette + rows;
        return bands > std::numeric_limits<std::uint64_t>::max() - others ? bands : bands + others;
    }

    DecodeStatus read(Bitmap& out)
    {
        const std::size_t width = h_.width;
        if (!bands_.allocate() || !scale_.init(h_.bitsPerSample, h_.sampleFormat, needsWideLevels()) ||
            !indices_.allocate(width) || !levels_.allocate(3 * width) ||
            !wide_.allocate(needsWideLevels() ? 4 * width : 0) || !stored_.allocate(h_.transposed() ? 3 * width : 0)) {
            return DecodeStatus::TooLarge;
        }
        if (out.layout().paletteEntries > 0) {
            if (const DecodeStatus status = setPalette(tif_, h_, out); status != DecodeStatus::Ok) {
                return status;
            }
        } else if (h_.photometric == PHOTOMETRIC_PALETTE) {
            const std::uint32_t entries = 1u << h_.bitsPerSample;
            if (!colours_.allocate(3 * std::size_t{entries})) {
                return DecodeStatus::TooLarge;
            }
            if (!readColormap(tif_, entries, colours_.data())) {
                return DecodeStatus::Corrupt;
            }
        }
        const bool flip = flippedVertically(h_.orientation);
        for (std::uint32_t first = 0; first < h_.height; first += bands_.bandRows()) {
            const std::uint32_t rows = std::min(bands_.bandRows(), h_.height - first);
            if (const DecodeStatus status = bands_.read(first, rows); status != DecodeStatus::Ok) {
                return status;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t y = first + r;
                if (h_.transposed()) {
                    convertRow(r, stored_.data());
                    placeAsColumn(out, h_.orientation, y, stored_.data());
                } else {
                    convertRow(r, out.row(static_cast<std::int32_t>(flip ? h_.height - 1 - y : y)));
                }
            }
        }
        return DecodeStatus::Ok;
    }

private:
    bool needsWideLevels() const { return h_.alpha != Alpha::None || h_.photometric == PHOTOMETRIC_SEPARATED; }

    bool indexed() const
    {
        return (isGrey(h_) || h_.photometric == PHOTOMETRIC_PALETTE) && h_.alpha == Alpha::None &&
               h_.bitsPerSample <= 8 && h_.sampleFormat != SAMPLEFORMAT_IEEEFP;
    }

    // Where sample `sample` of pixel 0 lies in band row r, and how far apart pixels are.
    const std::uint8_t* samples(std::uint32_t r, std::uint16_t sample, std::uint64_t& first, std::uint64_t& step) const
    {
        if (h_.planar == PLANARCONFIG_SEPARATE) {
            first = 0;
            step = 1;
            return bands_.row(sample, r);
        }
        first = sample;
        step = h_.samplesPerPixel;
        return bands_.row(0, r);
    }

    // Sample `sample` of every pixel of band row r, through convert.
    template <typename T, typename Convert>
    void extract(std::uint32_t r, std::uint16_t sample, T* into, Convert convert) const
    {
        std::uint64_t first = 0;
        std::uint64_t step = 1;
        const std::uint8_t* row = samples(r, sample, first, step);
        forEachSample(row, first, step, h_.width, h_.bitsPerSample,
                      [&](std::uint32_t x, std::uint64_t raw) { into[x] = convert(raw); });
    }

    void levels(std::uint32_t r, std::uint16_t sample, std::uint8_t* into) const
    {
        if (h_.sampleFormat == SAMPLEFORMAT_IEEEFP && h_.bitsPerSample == 32) { // the usual floats, inline
            extract(r, sample, into, [](std::uint64_t raw) {
                const double value = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
                return static_cast<std::uint8_t>(value > 0 ? (value < 1 ? value * 255 + 0.5 : 255) : 0);
            });
            return;
        }
        extract(r, sample, into, [this](std::uint64_t raw) { return scale_.level8(raw); });
    }

    void wideLevels(std::uint32_t r, std::uint16_t sample, std::uint16_t* into) const
    {
        extract(r, sample, into, [this](std::uint64_t raw) { return scale_.level16(raw); });
    }

    // Colour indices, or grey levels of up to 8 bits, as they are stored.
    void indices(std::uint32_t r, std::uint16_t* into) const
    {
        extract(r, 0, into,
                [this](std::uint64_t raw) { return static_cast<std::uint16_t>(scale_.unsignedValue(raw)); });
    }

    void convertRow(std::uint32_t r, std::uint8_t* out)
    {
        const std::uint32_t width = h_.width;
        const bool mirror = flippedHorizontally(h_.orientation);
        const auto source = [&](std::uint32_t x) { return mirror ? width - 1 - x : x; };
        const int depth = layout().bitsPerPixel;
        if (depth <= 8 && indexed()) {
            indices(r, indices_.data());
            if (depth < 8) {
                std::memset(out, 0, (std::size_t{width} * depth + 7) / 8);
            }
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned index = indices_[source(x)];
                if (depth == 1) {
                    out[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8));
                } else if (depth == 4) {
                    out[x / 2] |= static_cast<std::uint8_t>(index << (x % 2 ? 0 : 4));
                } else {
                    out[x] = static_cast<std::uint8_t>(index);
                }
            }
            return;
        }
        if (depth == 8) { // deeper grey: levels against the grey ramp
            levels(r, 0, levels_.data());
            for (std::uint32_t x = 0; x < width; ++x) {
                out[x] = levels_[source(x)];
            }
            return;
        }

        const bool plainRgba = h_.photometric == PHOTOMETRIC_RGB && h_.planar == PLANARCONFIG_CONTIG &&
                               h_.sampleFormat == SAMPLEFORMAT_UINT;
        if (h_.alpha == Alpha::None && h_.photometric != PHOTOMETRIC_SEPARATED) {
            opaqueRow(r, out, source);
        } else if (plainRgba && h_.bitsPerSample == 8) {
            rgbaRow<std::uint8_t>(r, out, source);
        } else if (plainRgba && h_.bitsPerSample == 16) {
            rgbaRow<std::uint16_t>(r, out, source);
        } else {
            composedRow(r, out, source);
        }
    }

    // The common RGBA pictures of 8 or 16-bit samples in one plane, composed as they are read;
    // a 16-bit sample is its own 16-bit level.
    template <typename Sample, typename Source> void rgbaRow(std::uint32_t r, std::uint8_t* out, Source source) const
    {
        const std::uint8_t* row = bands_.row(0, r);
        const std::size_t pixel = sizeof(Sample) * h_.samplesPerPixel;
        const std::size_t alphaAt = sizeof(Sample) * h_.alphaSample;
        if (h_.alpha == Alpha::Premultiplied) {
            for (std::uint32_t x = 0; x < h_.width; ++x, out += 3) {
                composePixel<Sample, true>(row + pixel * source(x), alphaAt, out);
            }
        } else {
            for (std::uint32_t x = 0; x < h_.width; ++x, out += 3) {
                composePixel<Sample, false>(row + pixel * source(x), alphaAt, out);
            }
        }
    }

    // Blue, green and red of one pixel over white. With 8-bit samples this is the formula
    // itself; with 16-bit ones the exact share rounded once (a value never lies half-way).
    template <typename Sample, bool premultiplied>
    static void composePixel(const std::uint8_t* at, std::size_t alphaAt, std::uint8_t* out)
    {
        constexpr std::uint32_t full = std::numeric_limits<Sample>::max();
        Sample p[3];
        Sample alpha;
        std::memcpy(p, at, sizeof p);
        std::memcpy(&alpha, at + alphaAt, sizeof alpha);
        const std::uint32_t a = alpha;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t colour = p[2 - c];
            if constexpr (sizeof(Sample) == 1) {
                out[c] = premultiplied ? static_cast<std::uint8_t>(std::min(full, colour + full - a))
                                       : static_cast<std::uint8_t>((colour * a + full * (full - a) + 127) / full);
            } else if constexpr (premultiplied) {
                const std::uint32_t level = std::min(full, colour + full - a);
                out[c] = static_cast<std::uint8_t>((level * 255 + full / 2) / full);
            } else {
                const double share = static_cast<double>(std::uint64_t{colour} * a + std::uint64_t{full} * (full - a));
                out[c] = static_cast<std::uint8_t>(share * (255.0 / (double{full} * full)) + 0.5);
            }
        }
    }

    template <typename Source> void opaqueRow(std::uint32_t r, std::uint8_t* out, Source source)
    {
        const std::uint32_t width = h_.width;
        std::uint8_t* red = levels_.data();
        std::uint8_t* green = red + width;
        std::uint8_t* blue = green + width;
        if (h_.photometric == PHOTOMETRIC_PALETTE) {
            indices(r, indices_.data());
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* colour = colours_.data() + 3 * std::size_t{indices_[x]};
                red[x] = colour[0];
                green[x] = colour[1];
                blue[x] = colour[2];
            }
        } else {
            levels(r, 0, red);
            levels(r, 1, green);
            levels(r, 2, blue);
        }
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            const std::uint32_t s = source(x);
            out[0] = blue[s];
            out[1] = green[s];
            out[2] = red[s];
        }
    }

    // Red, green and blue of CMYK samples, as 16-bit levels: each colour is what its ink and
    // the black leave of white, (1 - c)(1 - k). spare holds a row of 16-bit levels meanwhile.
    void cmykLevels(std::uint32_t r, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue,
                    std::uint16_t* spare) const
    {
        const std::uint32_t width = h_.width;
        wideLevels(r, 0, red);
        wideLevels(r, 1, green);
        wideLevels(r, 2, blue);
        wideLevels(r, 3, spare);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t white = kFull - spare[x];
            red[x] = static_cast<std::uint16_t>(((kFull - red[x]) * white + kFull / 2) / kFull);
            green[x] = static_cast<std::uint16_t>(((kFull - green[x]) * white + kFull / 2) / kFull);
            blue[x] = static_cast<std::uint16_t>(((kFull - blue[x]) * white + kFull / 2) / kFull);
        }
    }

    // Alpha is composed from 16-bit levels, not from 8-bit ones: for 8-bit samples this is
    // exactly (c * a + 255 * (255 - a) + 127) / 255.
    template <typename Source> void composedRow(std::uint32_t r, std::uint8_t* out, Source source)
    {
        const std::uint32_t width = h_.width;
        std::uint16_t* red = wide_.data();
        std::uint16_t* green = red + width;
        std::uint16_t* blue = green + width;
        std::uint16_t* alpha = blue + width;
        if (h_.photometric == PHOTOMETRIC_PALETTE) {
            indices(r, indices_.data());
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* colour = colours_.data() + 3 * std::size_t{indices_[x]};
                red[x] = static_cast<std::uint16_t>(colour[0] * 257);
                green[x] = static_cast<std::uint16_t>(colour[1] * 257);
                blue[x] = static_cast<std::uint16_t>(colour[2] * 257);
            }
        } else if (h_.photometric == PHOTOMETRIC_RGB) {
            wideLevels(r, 0, red);
            wideLevels(r, 1, green);
            wideLevels(r, 2, blue);
        } else if (h_.photometric == PHOTOMETRIC_SEPARATED) {
            cmykLevels(r, red, green, blue, alpha);
        } else {
            wideLevels(r, 0, red);
            green = blue = red;
        }
        if (h_.alpha == Alpha::None) {
            std::fill(alpha, alpha + width, static_cast<std::uint16_t>(kFull));
        } else {
            wideLevels(r, h_.alphaSample, alpha);
        }
        const bool premultiplied = h_.alpha == Alpha::Premultiplied;
        if (h_.photometric == PHOTOMETRIC_MINISWHITE) {
            // The sample says how much white lies over black; premultiplied, how much of it the
            // pixel adds to what shows through, so the inverse is already composed.
            for (std::uint32_t x = 0; x < width; ++x) {
                red[x] = static_cast<std::uint16_t>(kFull - red[x]);
                if (premultiplied) {
                    alpha[x] = static_cast<std::uint16_t>(kFull);
                }
            }
        }
        const auto shown = [premultiplied](std::uint64_t colour, std::uint64_t a) {
            if (premultiplied) {
                const std::uint64_t level = std::min(kFull, colour + kFull - a);
                return static_cast<std::uint8_t>((level * 255 + kFull / 2) / kFull);
            }
            // The share is never half-way between two levels, so one rounding in double is exact.
            const double share = static_cast<double>(colour * a + kFull * (kFull - a));
            return static_cast<std::uint8_t>(share * (255.0 / static_cast<double>(kFull * kFull)) + 0.5);
        };
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            const std::uint32_t s = source(x);
            out[0] = shown(blue[s], alpha[s]);
            out[1] = shown(green[s], alpha[s]);
            out[2] = shown(red[s], alpha[s]);
        }
    }

    TIFF* tif_;
    const Header& h_;
    BandReader bands_;
    SampleScale scale_;
    WorkBuffer<std::uint16_t> indices_;
    WorkBuffer<std::uint8_t> levels_;  // red, green and blue levels of one row
    WorkBuffer<std::uint16_t> wide_;   // red, green, blue and alpha of one row, 16-bit levels
    WorkBuffer<std::uint8_t> colours_; // the colour table, for palette pictures made 24-bit
    WorkBuffer<std::uint8_t> stored_;  // a stored row of a transposed picture, in the bitmap's format
};

// ---- Everything else: libtiff's RGBA reader ------------------------------------------------

// The RGBA reader works through the picture in bands of rows of at most this many bytes, and
// follows the strips or tiles within that, so that no strip is decoded twice.
std::uint32_t rgbaBandRows(TIFF* tif, const Header& h)
{
    std::uint32_t band = 0;
    if (h.tiled) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    }
    const std::uint64_t rowBytes = std::uint64_t{h.width} * 4;
    const std::uint64_t maxBand = kRgbaBandBytes / rowBytes > 0 ? kRgbaBandBytes / rowBytes : 1;
    if (band == 0 || band > maxBand) {
        band = static_cast<std::uint32_t>(maxBand);
    }
    return band > h.height ? h.height : band;
}

// The band, and the strip or tile buffers libtiff's reader allocates for itself.
std::uint64_t rgbaWorkingBytes(TIFF* tif, const Header& h)
{
    const std::uint64_t planes = h.planar == PLANARCONFIG_SEPARATE ? h.samplesPerPixel : 1;
    const std::uint64_t chunk = h.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    std::uint64_t chunks = 0;
    if (__builtin_mul_overflow(chunk, planes, &chunks)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::uint64_t{h.width} * (4 * std::uint64_t{rgbaBandRows(tif, h)} + (h.transposed() ? 3 : 0)) + chunks;
}

DecodeStatus readRgba(TIFF* tif, const Header& h, Bitmap& out, MemoryFile& file, ChunkRelease& release)
{
    RgbaReader reader;
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif, message) != 1) {
        return DecodeStatus::Unsupported;
    }
    if (TIFFRGBAImageBegin(&reader.image, tif, 1, message) != 1) {
        return file.failed ? DecodeStatus::Corrupt : DecodeStatus::Unsupported;
    }
    reader.begun = true;
    // Asked for the file's own orientation, the reader hands the rows over as stored, and
    // they are placed here as on every other route.
    reader.image.req_orientation = h.orientation;

    const std::uint32_t band = rgbaBandRows(tif, h);
    WorkBuffer<std::uint32_t> raster;
    WorkBuffer<std::uint8_t> stored;
    if (!raster.allocate(std::size_t{h.width} * band) ||
        !stored.allocate(h.transposed() ? 3 * std::size_t{h.width} : 0)) {
        return DecodeStatus::TooLarge;
    }
    const bool flip = flippedVertically(h.orientation);
    const bool mirror = flippedHorizontally(h.orientation);
    for (std::uint32_t first = 0; first < h.height; first += band) {
        const std::uint32_t rows = h.height - first < band ? h.height - first : band;
        reader.image.row_offset = static_cast<int>(first);
        reader.image.col_offset = 0;
        if (TIFFRGBAImageGet(&reader.image, raster.data(), h.width, rows) != 1 || file.failed) {
            return DecodeStatus::Corrupt;
        }
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint32_t fileRow = first + i;
            const std::uint32_t* pixel = raster.data() + std::size_t{i} * h.width;
            std::uint8_t* row = h.transposed()
                                    ? stored.data()
                                    : out.row(static_cast<std::int32_t>(flip ? h.height - 1 - fileRow : fileRow));
            // libtiff's RGBA pixels carry premultiplied alpha.
            for (std::uint32_t x = 0; x < h.width; ++x, ++pixel) {
                std::uint8_t* target = row + 3 * std::size_t{mirror ? h.width - 1 - x : x};
                const std::uint32_t alpha = TIFFGetA(*pixel);
                target[0] = premultipliedOverWhite(TIFFGetB(*pixel), alpha);
                target[1] = premultipliedOverWhite(TIFFGetG(*pixel), alpha);
                target[2] = premultipliedOverWhite(TIFFGetR(*pixel), alpha);
            }
            if (h.transposed()) {
                placeAsColumn(out, h.orientation, fileRow, row);
            }
        }
        release.doneBeforeRow(first + rows);
    }
    return DecodeStatus::Ok;
}

bool hasTiffSignature(std::span<const std::uint8_t> data)
{
    if (data.size() < 4) {
        return false;
    }
    const bool little = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return little || big;
}

class TiffFormat final : public PictureFormat {
public:
    explicit TiffFormat(const DecodeInput& input) : file_{.input = &input, .data = input.bytes} {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        const std::span<const std::uint8_t> data = file_.data;
        if (data.size() < 8) {
            return DecodeStatus::Truncated;
        }
        if (!file_.load(0, 8)) {
            return DecodeStatus::Truncated;
        }
        // Without the signature this may be a raw fax stream (no header, so no width), which
        // is not decoded.
        if (!hasTiffSignature(data)) {
            return DecodeStatus::Unsupported;
        }
        silenceGlobalHandlers();
        options_.reset(TIFFOpenOptionsAlloc());
        if (!options_) {
            return DecodeStatus::TooLarge;
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options_.get(), kMaxLibtiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options_.get(), onError, &file_);
        TIFFOpenOptionsSetWarningHandlerExtR(options_.get(), onWarning, &file_);
        tif_.reset(TIFFClientOpenExt("picture", "rm", &file_, readProc, writeProc, seekProc, closeProc, sizeProc,
                                     mapProc, unmapProc, options_.get()));
        if (!tif_) {
            return DecodeStatus::Corrupt;
        }
        TIFF* tif = tif_.get();
        if (!vistorra::readHeader(tif, h_)) {
            return DecodeStatus::Corrupt;
        }
        if (TIFFIsCODECConfigured(h_.compression) != 1) {
            return DecodeStatus::Unsupported;
        }
        route_ = chooseRoute(tif, h_);
        if (route_ == Route::Unsupported) {
            return DecodeStatus::Unsupported;
        }
        release_.plan(tif, h_, file_);
        samples_.emplace(tif, h_, file_, release_);
        if (route_ == Route::Samples && !samples_->plan()) {
            return DecodeStatus::Corrupt;
        }
        header.width = h_.uprightWidth();
        header.height = h_.uprightHeight();
        if (route_ == Route::Samples) {
            header = PictureHeader::of(samples_->layout());
            header.ownBufferBytes = samples_->workingBytes();
        } else if (route_ == Route::Indexed) {
            header.bitsPerPixel = h_.bitsPerSample;
            header.paletteEntries = 1u << h_.bitsPerSample;
            header.ownBufferBytes = stripBufferBytes(tif);
        } else if (route_ == Route::Rgb) {
            header.ownBufferBytes = stripBufferBytes(tif);
        } else if (route_ == Route::Rgba) {
            header.ownBufferBytes = rgbaWorkingBytes(tif, h_);
        }
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader&) override
    {
        return dataCanHoldPicture(tif_.get(), h_, file_.data.size()) ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        const DecodeStatus status = readPixels(out);
        out.clearUnusedBits();
        return status;
    }

private:
    DecodeStatus readPixels(Bitmap& out)
    {
        TIFF* tif = tif_.get();
        switch (route_) {
        case Route::Samples:
            return samples_->read(out);
        case Route::Rgba:
            return readRgba(tif, h_, out, file_, release_);
        case Route::Indexed:
            if (const DecodeStatus palette = setPalette(tif, h_, out); palette != DecodeStatus::Ok) {
                return palette;
            }
            return readRows(tif, h_, route_, out, file_, release_);
        default:
            return readRows(tif, h_, route_, out, file_, release_);
        }
    }

    MemoryFile file_;
    ChunkRelease release_;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options_;
    TiffHandle tif_;
    Header h_;
    Route route_ = Route::Unsupported;
    std::optional<SampleReader> samples_;
};

} // namespace

DecodeStatus decodeTiff(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    TiffFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
