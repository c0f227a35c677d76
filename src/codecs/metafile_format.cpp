#include "codecs/metafile_format.h"

#include <new>

#include "codecs/metafile/metafile_render.h"

namespace vistorra::metafile {

DecodeStatus MetafileFormat::readHeader(PictureHeader& header)
{
    if (const DecodeStatus s = readFileHeader(); s != DecodeStatus::Ok) {
        return s;
    }
    if (const DecodeStatus s = checkRecords(); s != DecodeStatus::Ok) {
        return s;
    }
    double width = 0;
    double height = 0;
    if (const DecodeStatus s = measure(width, height); s != DecodeStatus::Ok) {
        return s;
    }
    double scale = 1;
    if (!outputSize(width, height, width_, height_, scale)) {
        return DecodeStatus::Corrupt;
    }
    header.width = width_;
    header.height = height_;
    header.bitsPerPixel = 24;
    // The canvas (or the system's surface, as large) is drawn on first, then copied out into
    // a bitmap the drawing allocates.
    header.ownBufferBytes = rasterCanvasBytes(width_, height_);
    header.allocation = BitmapAllocation::Format;
    return DecodeStatus::Ok;
}

DecodeStatus MetafileFormat::decodePixels(Bitmap& out, std::span<std::uint8_t>)
{
    if (!hasRasterCanvas()) {
        return renderBySystem(input_.services, forSystem(width_, height_), limits_, out);
    }
    return render(
        width_, height_, limits_, playerSetup(width_, height_),
        [this](Canvas& canvas, const PlayerSetup& ready) { return play(canvas, ready); }, out);
}

DecodeStatus runMetafileDecoder(MetafileFormat& format, const DecodeLimits& limits, Bitmap& out)
{
    try {
        return runDecoder(format, limits, out);
    } catch (const std::bad_alloc&) {
        out = Bitmap{};
        return DecodeStatus::TooLarge;
    }
}

} // namespace vistorra::metafile
