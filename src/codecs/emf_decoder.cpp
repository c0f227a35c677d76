// Windows enhanced metafiles, drawn by our own record player (by the system's where the build
// has no canvas: Windows) onto a white 24-bit bitmap at their natural size: the header's frame
// (hundredths of a millimetre) at 96 dots per inch, or the bounds of what the records draw
// when the frame says nothing. EMF+ records are drawn only when the file has no EMF records
// that draw the same picture, and when they draw anything at all.
#include <new>

#include "codecs/decoders.h"
#include "codecs/metafile/emf_player.h"
#include "codecs/metafile/metafile_render.h"

namespace vistorra {

using namespace metafile;

namespace {

// Every record's size must keep it inside the file: checked before anything is drawn.
DecodeStatus checkRecords(std::span<const std::uint8_t> data, const EmfHeader& header)
{
    std::size_t at = header.headerSize;
    while (at < header.recordsEnd) {
        if (header.recordsEnd - at < 8) {
            return DecodeStatus::Truncated;
        }
        const std::uint8_t* p = data.data() + at;
        const std::uint32_t type = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        const std::uint32_t size = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint32_t>(p[7]) << 24;
        if (size < 8) {
            return DecodeStatus::Corrupt;
        }
        if (size > header.recordsEnd - at) {
            return DecodeStatus::Truncated;
        }
        if (type == 14) { // EMR_EOF
            return DecodeStatus::Ok;
        }
        at += size;
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus decodeEmf(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    const std::span<const std::uint8_t> data = input.bytes;
    try {
        EmfHeader header;
        if (const DecodeStatus s = readEmfHeader(data, header); s != DecodeStatus::Ok) {
            return s;
        }
        if (const DecodeStatus s = checkRecords(data, header); s != DecodeStatus::Ok) {
            return s;
        }
        Rect area;
        double width = 0;
        double height = 0;
        std::int32_t outWidth = 0;
        std::int32_t outHeight = 0;
        double scale = 1;
        if (!emfPictureArea(header, area, width, height) || !outputSize(width, height, outWidth, outHeight, scale) ||
            area.width() <= 0 || area.height() <= 0) {
            return DecodeStatus::Corrupt;
        }
        if (!hasRasterCanvas()) {
            SystemMetafile system{.kind = SystemMetafile::Kind::Enhanced,
                                  .records = data,
                                  .width = outWidth,
                                  .height = outHeight,
                                  .left = area.left,
                                  .top = area.top,
                                  .right = area.right,
                                  .bottom = area.bottom,
                                  .deviceDpiX = header.deviceDpiX,
                                  .deviceDpiY = header.deviceDpiY};
            return renderBySystem(input.services, system, limits, out);
        }
        PlayerSetup setup;
        setup.deviceToOutput = then(Matrix::translation(-area.left, -area.top),
                                    Matrix::scaling(outWidth / area.width(), outHeight / area.height()));
        setup.deviceDpiX = header.deviceDpiX;
        setup.deviceDpiY = header.deviceDpiY;
        setup.objectSlots = header.handles;
        return render(
            outWidth, outHeight, limits, setup,
            [&](Canvas& canvas, const PlayerSetup& ready) {
                GdiPlayer player(canvas, ready);
                const DecodeStatus s = playEmf(data, header, player);
                if (s != DecodeStatus::Ok || !header.emfPlusOnly || player.hasDrawn()) {
                    return s;
                }
                // Marked as drawn by its EMF+ records alone, which draw nothing: GDI, which
                // skips them, draws the EMF records, and so do we.
                EmfHeader asEmf = header;
                asEmf.emfPlusOnly = false;
                GdiPlayer again(canvas, ready);
                return playEmf(data, asEmf, again);
            },
            out);
    } catch (const std::bad_alloc&) {
        out = Bitmap{};
        return DecodeStatus::TooLarge;
    }
}

} // namespace vistorra
