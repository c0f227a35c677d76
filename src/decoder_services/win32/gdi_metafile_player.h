#pragma once
// Metafiles drawn by Windows itself: GDI plays the records onto a white device-independent
// bitmap of the picture's natural size, which the decoders have worked out (and whose header
// and record framing they have checked) beforehand.
//
// GDI is not ours and a hostile metafile can make it crash (Wine's player, for one, trusts the
// object indices in the records), so the program lends its decoders GdiMetafilePlayer, which
// draws in a child process of its own (vistorra-metafile.exe, beside the program) under a job
// object that bounds its memory, and within a time limit: a file that breaks GDI costs only that
// picture.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "codecs/decode_input.h"

namespace vistorra {

// Plays an enhanced metafile (an HENHMETAFILE) onto a device context (an HDC) over the area of
// width × height pixels at its origin; false when the player refuses it.
using EnhancedMetafilePlayer = bool (*)(void* dc, void* metafile, int width, int height);

// Draws the metafile with GDI in this process into rows: the picture's pixel rows as a 24-bit
// bottom-up DIB keeps them (each padded to four bytes), bottom row first. GDI plays the records
// unless another player is given for an enhanced metafile (the child gives GDI+'s for files
// whose EMF+ records alone draw the picture, which GDI skips). Corrupt when the player refuses
// the records or cannot draw them; TooLarge when there is no memory for the surface.
DecodeStatus drawMetafileWithGdi(const SystemMetafile& metafile, std::span<std::uint8_t> rows,
                                 EnhancedMetafilePlayer enhancedPlayer = nullptr);

// The request and the answer between the program and vistorra-metafile.exe, over the child's
// standard input and output: a fixed header, then the records; a status byte, then the rows.
std::string encodeMetafileRequest(const SystemMetafile& metafile);
// Reads a request from the start of bytes; the records point into bytes. False when the bytes
// are not a whole request.
bool decodeMetafileRequest(std::span<const std::uint8_t> bytes, SystemMetafile& metafile);

class GdiMetafilePlayer final : public DecodeServices {
public:
    struct Options {
        // The child program; empty: vistorra-metafile.exe beside the running program.
        std::wstring child;
        // Generous: starting a process is slow on a loaded machine (seconds under Wine), and the
        // user interface answers meanwhile.
        std::chrono::milliseconds timeLimit{60000};
        // Memory of the child beyond its surface.
        std::uint64_t memoryBeyondSurface = std::uint64_t{512} << 20;
    };

    GdiMetafilePlayer() = default;
    explicit GdiMetafilePlayer(Options options) : options_(std::move(options)) {}

    // Unsupported when the child program cannot be started; Corrupt when it fails, crashes or
    // runs past the time limit; TooLarge beyond the limits.
    DecodeStatus playMetafile(const SystemMetafile& metafile, const DecodeLimits& limits, Bitmap& out) const override;

private:
    Options options_;
};

} // namespace vistorra
