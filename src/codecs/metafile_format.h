#pragma once
// What the two metafile decoders (wmf, emf) share around their own records: a file is sized
// from its header (and, for some, from what its records draw), checked with the canvas it is
// drawn on against the caller's limits by the decoder runner, and then drawn, by our own
// player on a white 24-bit canvas or, where the build has no canvas (Windows), by the system's
// player that the program lends through its decoder services.

#include <cstdint>
#include <span>

#include "codecs/decode_input.h"
#include "codecs/metafile/canvas.h"
#include "codecs/metafile/gdi_player.h"
#include "codecs/picture_format.h"

namespace vistorra::metafile {

class MetafileFormat : public PictureFormat {
public:
    MetafileFormat(const DecodeInput& input, const DecodeLimits& limits) : input_(input), limits_(limits) {}

    DecodeStatus readHeader(PictureHeader& header) final;
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) final;

protected:
    ~MetafileFormat() = default;

    // Reads the file's header; then checks that every record lies inside the file, before
    // anything is drawn.
    virtual DecodeStatus readFileHeader() = 0;
    virtual DecodeStatus checkRecords() const = 0;
    // The picture's natural size in pixels at 96 dots per inch, before the cap of kMaxSide.
    virtual DecodeStatus measure(double& width, double& height) = 0;
    // The file as the system's player takes it, drawn at width × height.
    virtual SystemMetafile forSystem(std::int32_t width, std::int32_t height) const = 0;
    // How our player starts on a canvas of width × height, and the drawing of the records.
    virtual PlayerSetup playerSetup(std::int32_t width, std::int32_t height) const = 0;
    virtual DecodeStatus play(Canvas& canvas, const PlayerSetup& ready) const = 0;

    std::span<const std::uint8_t> bytes() const { return input_.bytes; }

private:
    const DecodeInput& input_;
    const DecodeLimits& limits_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// runDecoder over a metafile; memory that runs out while it is drawn is TooLarge.
DecodeStatus runMetafileDecoder(MetafileFormat& format, const DecodeLimits& limits, Bitmap& out);

} // namespace vistorra::metafile
