#pragma once
// Drawing the PostScript of an EPS file that carries no preview. PostScript is a program, and
// one found in a picture folder is downloaded code: it runs only in Ghostscript's SAFER mode
// inside a bubblewrap sandbox (no network, no home, nothing of the host writable, the document
// handed in as data and the raster read back through a pipe), under a time bound and memory
// limits. Without either program, or where the sandbox cannot be made (no user namespaces),
// such a file stays unsupported: PostScript is never run bare.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codecs/decode_input.h"

namespace vistorra {

// The %%BoundingBox (or the finer %%HiResBoundingBox) of an EPS document, in points.
struct EpsBoundingBox {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

// Reads the bounding box from the document's header comments, or from its trailer when the
// header says "(atend)". Empty when there is none or it is empty or absurd.
std::optional<EpsBoundingBox> readEpsBoundingBox(std::span<const std::uint8_t> document);

// The raster size and resolution for a bounding box: 96 dots per inch, scaled down in
// proportion when a side would pass maxSide pixels.
struct EpsRaster {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double dotsPerInch = 96;
};
EpsRaster epsRasterFor(const EpsBoundingBox& box, std::int64_t maxSide);

class SandboxedPostScript final : public DecodeServices {
public:
    struct Options {
        std::string ghostscript = "gs";
        std::string bubblewrap = "bwrap";
        // Wall-clock bound for one drawing, start-up included (Ghostscript alone takes about
        // half a second to start).
        std::chrono::milliseconds timeLimit{4000};
        // Address space of the interpreter inside the sandbox.
        std::uint64_t memoryLimit = std::uint64_t{1} << 30;
        // Size of the sandbox's private /tmp, where Ghostscript may keep band lists.
        std::uint64_t scratchLimit = std::uint64_t{64} << 20;
        std::int64_t maxSide = 8000;
    };

    SandboxedPostScript() = default;
    explicit SandboxedPostScript(Options options) : options_(std::move(options)) {}

    // Unsupported when Ghostscript or bubblewrap is missing or the sandbox cannot be made;
    // Corrupt when the document has no usable bounding box or Ghostscript fails, runs past the
    // time bound or gives no picture; TooLarge beyond the limits.
    DecodeStatus renderPostScript(std::span<const std::uint8_t> document, const DecodeLimits& limits,
                                  Bitmap& out) const override;

private:
    Options options_;
};

} // namespace vistorra
