// Windows metafiles, drawn by our own record player (by the system's where the build has no
// canvas: Windows) onto a white 24-bit bitmap at their natural size. A placeable file states
// its bounds and units per inch. A plain one has its size from the window its records set
// first, or else from the bounds of what they draw, in units taken as pixels at 96 dots per
// inch, or as twips (1440 per inch, what most writers use for large extents) when the extent
// is larger than 2048 units.
#include <cmath>
#include <new>

#include "codecs/decoders.h"
#include "codecs/metafile/bounds_canvas.h"
#include "codecs/metafile/metafile_render.h"
#include "codecs/metafile/wmf_player.h"

namespace vistorra {

using namespace metafile;

namespace {

constexpr double kLargePlainExtent = 2048;

// Every record's size must keep it inside the file: checked before anything is drawn.
DecodeStatus checkRecords(std::span<const std::uint8_t> data, const WmfHeader& header)
{
    std::size_t at = header.recordsStart;
    while (at < data.size()) {
        if (data.size() - at < 6) {
            return DecodeStatus::Ok; // padding after the last record
        }
        const std::uint8_t* p = data.data() + at;
        const std::uint64_t size =
            std::uint64_t{p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24} * 2;
        const std::uint16_t function = static_cast<std::uint16_t>(p[4] | p[5] << 8);
        if (function == 0) { // META_EOF
            return DecodeStatus::Ok;
        }
        if (size < 6) {
            return DecodeStatus::Corrupt;
        }
        if (size > data.size() - at) {
            return DecodeStatus::Truncated;
        }
        at += static_cast<std::size_t>(size);
    }
    return DecodeStatus::Ok;
}

// The extent of what a plain file draws, in its logical units.
bool drawnBounds(std::span<const std::uint8_t> data, const WmfHeader& header, Rect& bounds)
{
    BoundsCanvas canvas;
    PlayerSetup setup;
    setup.windowOnly = true;
    setup.initialWindowExt = {1, 1};
    setup.outputWidth = 1;
    setup.outputHeight = 1;
    setup.objectSlots = header.objects;
    setup.maxPicturePixels = 4096;
    GdiPlayer player(canvas, setup);
    if (playWmf(data, header, player) != DecodeStatus::Ok || canvas.empty()) {
        return false;
    }
    bounds = canvas.bounds();
    return bounds.width() > 0 && bounds.height() > 0;
}

} // namespace

DecodeStatus decodeWmf(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    const std::span<const std::uint8_t> data = input.bytes;
    try {
        WmfHeader header;
        if (const DecodeStatus s = readWmfHeader(data, header); s != DecodeStatus::Ok) {
            return s;
        }
        if (const DecodeStatus s = checkRecords(data, header); s != DecodeStatus::Ok) {
            return s;
        }
        Point origin;
        Point extent;
        double unitsPerInch = header.unitsPerInch;
        if (header.placeable) {
            const Rect& box = header.box;
            origin = {std::min(box.left, box.right), std::min(box.top, box.bottom)};
            extent = {std::fabs(box.right - box.left), std::fabs(box.bottom - box.top)};
        } else {
            if (!wmfFirstWindow(data, header, origin, extent)) {
                Rect bounds;
                if (!drawnBounds(data, header, bounds)) {
                    return DecodeStatus::Corrupt;
                }
                origin = {bounds.left, bounds.top};
                extent = {bounds.width(), bounds.height()};
            }
            unitsPerInch = std::max(std::fabs(extent.x), std::fabs(extent.y)) > kLargePlainExtent ? 1440 : 96;
        }
        std::int32_t outWidth = 0;
        std::int32_t outHeight = 0;
        double scale = 1;
        if (!outputSize(std::fabs(extent.x) * 96 / unitsPerInch, std::fabs(extent.y) * 96 / unitsPerInch, outWidth,
                        outHeight, scale)) {
            return DecodeStatus::Corrupt;
        }
        if (!hasRasterCanvas()) {
            SystemMetafile system{.kind = SystemMetafile::Kind::Windows,
                                  .records = data.subspan(header.headerStart),
                                  .width = outWidth,
                                  .height = outHeight};
            return renderBySystem(input.services, system, limits, out);
        }
        PlayerSetup setup;
        setup.windowOnly = true;
        setup.initialWindowOrg = origin;
        setup.initialWindowExt = extent;
        setup.objectSlots = header.objects;
        return render(
            outWidth, outHeight, limits, setup,
            [&](Canvas& canvas, const PlayerSetup& ready) {
                GdiPlayer player(canvas, ready);
                return playWmf(data, header, player);
            },
            out);
    } catch (const std::bad_alloc&) {
        out = Bitmap{};
        return DecodeStatus::TooLarge;
    }
}

} // namespace vistorra
