#pragma once
// Turning the picked picture into the prepared wallpaper file, Orravist.bmp.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "codecs/bitmap.h"
#include "codecs/decode_input.h"
#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"
#include "platform/files.h"

namespace vistorra {

inline constexpr const char* kPreparedFileName = "Orravist.bmp";

// A picture that cannot be read or decoded; the change operation catches it and picks again.
class PictureError : public std::runtime_error {
public:
    PictureError(DecodeStatus status, const std::string& what) : std::runtime_error(what), status_(status) {}
    DecodeStatus status() const { return status_; }

private:
    DecodeStatus status_;
};

// What a program without a PostScript interpreter or a metafile player of the system lends the
// decoders: nothing, every such service Unsupported.
const DecodeServices& nothingLent();

// What a picture's decode takes from the program around it, beside the files.
struct PreparationContext {
    // The largest picture it decodes; the program ties these to the machine's memory.
    DecodeLimits limits;
    // What only the system can do for a decoder (drawing PostScript in a sandbox, playing a
    // metafile with the system's player). Companion files beside the picture are read by
    // preparation itself.
    const DecodeServices& system = nothingLent();
    // Set by the program when it no longer waits for this preparation (it is ending): the
    // prepared file is then left as it was, since no change follows to show the new one.
    std::shared_ptr<const std::atomic<bool>> abandoned = nullptr;
};

// Decodes the picture at picturePath (chosen by its extension) and writes it, at its own
// size, as programDir + "Orravist.bmp", both through files. programDir ends in a separator.
// The new file replaces the old one atomically, so a failure leaves the previous prepared file
// whole. Throws PictureError when the picture cannot be read or decoded, and Error when the
// prepared file cannot be written or the preparation was abandoned before it was. Returns the picture as written, for a
// shell that paints it itself.
Bitmap PrepareWallpaperBitmap(Files& files, const std::string& picturePath, const std::string& programDir,
                              const PreparationContext& context = {});

} // namespace vistorra
