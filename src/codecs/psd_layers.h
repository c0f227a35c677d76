#pragma once
// Photoshop files saved without "maximise compatibility" keep a blank merged image; their
// picture exists only as layers. We compose the simple ones: pixel layers and groups in normal
// (or pass-through) blend mode, with their opacity, transparency and layer masks, over white.
// Anything whose look depends on more (another blend mode, clipping, adjustment and fill
// layers) is refused rather than shown wrong. Layer effects, which Photoshop draws from their
// descriptions, are left out.

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"
#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"

namespace vistorra::psd {

struct LayeredDocument {
    bool large = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t depth = 8;
    std::uint16_t mode = 3;
    std::span<const std::uint8_t> layerSection; // the layer and mask section, after its length
};

// The layers composed into a 24-bit bitmap. Unsupported for colour modes other than RGB and
// grey, for a document without layers, and for layers we cannot compose faithfully.
DecodeStatus composeLayers(const LayeredDocument& document, const DecodeLimits& limits, Bitmap& out);

} // namespace vistorra::psd
