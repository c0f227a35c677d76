// The Windows build's metafile canvas: none. Cairo, which draws metafiles on Linux, is not
// built for Windows, where the system draws metafiles itself: the decoders read a file's header
// and the framing of its records (so a file broken there fails as it does on Linux), work out
// its natural size, and hand it to the system's player that the program lends them
// (renderBySystem); without one it answers Unsupported.
#include "codecs/metafile/canvas.h"

namespace vistorra::metafile {

bool hasRasterCanvas()
{
    return false;
}

std::unique_ptr<Canvas> makeRasterCanvas(std::int32_t, std::int32_t)
{
    return nullptr;
}

// What a canvas of 32-bit pixels would take, so that the limits answer as on Linux.
std::uint64_t rasterCanvasBytes(std::int32_t width, std::int32_t height)
{
    return static_cast<std::uint64_t>(width) * 4 * static_cast<std::uint64_t>(height);
}

} // namespace vistorra::metafile
