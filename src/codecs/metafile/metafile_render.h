#pragma once
// What both metafile decoders share around their records: the natural size in pixels and its
// cap, the canvas within the caller's limits, and the bitmap at the end.

#include <cstdint>
#include <functional>

#include "codecs/bitmap.h"
#include "codecs/decode_input.h"
#include "codecs/decode_limits.h"
#include "codecs/metafile/canvas.h"
#include "codecs/metafile/gdi_player.h"

namespace vistorra::metafile {

// No side of a drawn metafile is larger: beyond it the picture is scaled down in proportion.
inline constexpr double kMaxSide = 8000;

// A picture size in pixels (any positive, finite values) rounded and capped; false for a size
// that is zero, not finite, or absurd (over a million pixels a side before the cap).
bool outputSize(double width, double height, std::int32_t& outWidth, std::int32_t& outHeight, double& scale);

// Allocates the canvas within the limits, lets play draw on it (it receives the setup with the
// output size and picture allowance filled in) and writes the bitmap.
DecodeStatus render(std::int32_t width, std::int32_t height, const DecodeLimits& limits, PlayerSetup setup,
                    const std::function<DecodeStatus(Canvas&, const PlayerSetup&)>& play, Bitmap& out);

// Where this build has no canvas (hasRasterCanvas), the system's own player draws the file,
// when the caller lends one through its services, within the same limits; else Unsupported.
DecodeStatus renderBySystem(const DecodeServices* services, const SystemMetafile& metafile, const DecodeLimits& limits,
                            Bitmap& out);

} // namespace vistorra::metafile
