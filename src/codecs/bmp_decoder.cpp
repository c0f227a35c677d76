// Windows bitmaps (bmp, rle, dib). The picture keeps the layout it was stored in: indexed
// pictures keep their colour table, 16- and 32-bit pictures their masks, the 12-byte header form
// stays in that form, and a run-length compressed file is written back exactly as read once its
// runs have been checked.
#include <cstring>

#include "codecs/byte_reader.h"
#include "codecs/decoders.h"
#include "codecs/dib_header.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kFileHeaderSize = kBmpFileHeaderSize;

void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        *at++ = static_cast<std::uint8_t>(value >> shift);
    }
}

// The rows in the layout they are stored in; a run-length compressed file is kept as it was
// read (its runs have been checked by readBmpFile()).
class BmpFormat final : public PictureFormat {
public:
    BmpFormat(std::span<const std::uint8_t> data, const BmpFileLayout& file) : data_(data), file_(file) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        const DibInfo& info = file_.dib;
        header.width = info.width;
        header.height = info.height;
        header.bitsPerPixel = info.bitsPerPixel;
        header.paletteEntries = info.paletteEntries;
        if (!runLength()) {
            header.bitfields = info.bitfields;
            header.headerForm = info.core ? BmpHeaderForm::Core : BmpHeaderForm::Info;
            return DecodeStatus::Ok;
        }
        // The desktop decodes the runs into a full bitmap: the layout they unpack to is what
        // the limits are checked on, so that a size that cannot be a bitmap file, or that
        // exceeds the limits, is refused as the decompression bomb it is, however small the file.
        // A bare DIB becomes a bitmap file by gaining the file header it lacks.
        header.allocation = BitmapAllocation::VerbatimFile;
        header.verbatimFileBytes = fileHeaderAdded() + std::uint64_t{data_.size()};
        return DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        if (runLength()) {
            copyFile(out);
        } else {
            copyRows(out);
        }
        return DecodeStatus::Ok;
    }

private:
    bool runLength() const { return file_.dib.compression == kBiRle8 || file_.dib.compression == kBiRle4; }
    std::size_t fileHeaderAdded() const { return file_.hasFileHeader ? 0 : kFileHeaderSize; }

    void copyFile(Bitmap& out) const
    {
        std::uint8_t* file = out.verbatimFileBytes().data();
        const std::size_t header = fileHeaderAdded();
        if (header != 0) {
            const auto total = static_cast<std::uint32_t>(out.verbatimFileBytes().size());
            file[0] = 'B';
            file[1] = 'M';
            putU32(file + 2, total);
            putU32(file + 6, 0);
            putU32(file + 10, static_cast<std::uint32_t>(kFileHeaderSize + file_.pixelOffset));
        }
        std::memcpy(file + header, data_.data(), data_.size());
    }
    void copyRows(Bitmap& out) const
    {
        const DibInfo& info = file_.dib;
        ByteReader palette(data_.subspan(file_.dibStart + info.paletteOffset));
        for (std::uint32_t i = 0; i < info.paletteEntries; ++i) {
            const std::uint8_t blue = palette.u8();
            const std::uint8_t green = palette.u8();
            const std::uint8_t red = palette.u8();
            palette.skip(info.paletteEntrySize - 3);
            out.setPaletteEntry(i, red, green, blue);
        }
        if (info.bitfields) {
            out.setMasks(info.redMask, info.greenMask, info.blueMask);
        }
        const std::size_t stride = static_cast<std::size_t>(dibRowStride(info));
        const std::size_t usedBytes = static_cast<std::size_t>((std::uint64_t{info.bitsPerPixel} * info.width + 7) / 8);
        const std::uint8_t* source = data_.data() + file_.pixelOffset;
        for (std::int32_t stored = 0; stored < info.height; ++stored) {
            const std::int32_t y = info.topDown ? stored : info.height - 1 - stored;
            std::memcpy(out.row(y), source + static_cast<std::size_t>(stored) * stride, usedBytes);
        }
    }

    std::span<const std::uint8_t> data_;
    const BmpFileLayout& file_;
};

} // namespace

DecodeStatus decodeBmp(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    BmpFileLayout file;
    if (const DecodeStatus status = readBmpFile(input.bytes, file); status != DecodeStatus::Ok) {
        return status;
    }
    BmpFormat format(input.bytes, file);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
