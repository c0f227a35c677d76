#pragma once
// A PostScript service for tests that holds each drawing at a gate until the test opens it. It then draws a white 2 x 2
// picture. An EPS file without a preview (kPostScriptOnlyEps) reaches it through the real preparation.

#include <cstring>

#include "codecs/bitmap.h"
#include "codecs/decode_input.h"
#include "codecs/decode_limits.h"
#include "support/gate.h"

namespace vistorra::testing {

inline constexpr const char* kPostScriptOnlyEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2 2\nshowpage\n";

class GatedPostScript final : public DecodeServices, public Gate {
public:
    using Gate::Gate;

    DecodeStatus renderPostScript(std::span<const std::uint8_t>, const DecodeLimits& limits, Bitmap& out) const override
    {
        pass();
        const DecodeStatus status = out.allocate({2, 2, 24}, limits);
        if (status == DecodeStatus::Ok) {
            std::memset(out.pixelBytes().data(), 0xff, out.pixelBytes().size());
        }
        return status;
    }
};

} // namespace vistorra::testing
