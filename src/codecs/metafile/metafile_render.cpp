#include "codecs/metafile/metafile_render.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vistorra::metafile {

bool outputSize(double width, double height, std::int32_t& outWidth, std::int32_t& outHeight, double& scale)
{
    constexpr double kAbsurd = 1e6;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 || width > kAbsurd ||
        height > kAbsurd) {
        return false;
    }
    scale = 1;
    const double longest = std::max(width, height);
    if (longest > kMaxSide) {
        scale = kMaxSide / longest;
    }
    outWidth = static_cast<std::int32_t>(std::clamp(std::lround(width * scale), 1L, static_cast<long>(kMaxSide)));
    outHeight = static_cast<std::int32_t>(std::clamp(std::lround(height * scale), 1L, static_cast<long>(kMaxSide)));
    return true;
}

namespace {

BitmapLayout outputLayout(std::int32_t width, std::int32_t height)
{
    BitmapLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = 24;
    return layout;
}

} // namespace

DecodeStatus render(std::int32_t width, std::int32_t height, const DecodeLimits& limits, PlayerSetup setup,
                    const std::function<DecodeStatus(Canvas&, const PlayerSetup&)>& play, Bitmap& out)
{
    out = Bitmap{};
    const BitmapLayout layout = outputLayout(width, height);
    const std::uint64_t canvasBytes = rasterCanvasBytes(width, height);
    if (const DecodeStatus s = checkBitmapLimits(limits, layout, canvasBytes); s != DecodeStatus::Ok) {
        return s;
    }
    if (!hasRasterCanvas()) {
        return DecodeStatus::Unsupported;
    }
    // What the limits leave for pictures inside the file: at most a quarter of it for one.
    const std::uint64_t used = bmpFileSize(layout) + canvasBytes;
    const std::uint64_t left = limits.maxAllocation > used ? limits.maxAllocation - used : 0;
    setup.maxPicturePixels = std::min<std::uint64_t>(setup.maxPicturePixels, left / 16);
    setup.outputWidth = width;
    setup.outputHeight = height;
    setup.limits = limits;
    setup.limits.maxAllocation = left / 4;
    try {
        std::unique_ptr<Canvas> canvas = makeRasterCanvas(width, height);
        if (!canvas) {
            return DecodeStatus::TooLarge;
        }
        if (const DecodeStatus s = play(*canvas, setup); s != DecodeStatus::Ok) {
            return s;
        }
        const DecodeStatus s = canvas->copyTo(out, limits);
        if (s != DecodeStatus::Ok) {
            out = Bitmap{};
        }
        return s;
    } catch (const std::bad_alloc&) {
        out = Bitmap{};
        return DecodeStatus::TooLarge;
    }
}

DecodeStatus renderBySystem(const DecodeServices* services, const SystemMetafile& metafile, const DecodeLimits& limits,
                            Bitmap& out)
{
    out = Bitmap{};
    // The system draws on a surface of its own, as large as a canvas would be.
    const BitmapLayout layout = outputLayout(metafile.width, metafile.height);
    if (const DecodeStatus s = checkBitmapLimits(limits, layout, rasterCanvasBytes(metafile.width, metafile.height));
        s != DecodeStatus::Ok) {
        return s;
    }
    const DecodeStatus s =
        services != nullptr ? services->playMetafile(metafile, limits, out) : DecodeStatus::Unsupported;
    if (s != DecodeStatus::Ok) {
        out = Bitmap{};
    }
    return s;
}

} // namespace vistorra::metafile
