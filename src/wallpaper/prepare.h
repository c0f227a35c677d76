#pragma once
// Turning the picked picture into the prepared wallpaper file, Orravist.bmp.

#include <string>

namespace vistorra {

inline constexpr const char* kPreparedFileName = "Orravist.bmp";

// Decodes the picture at picturePath (chosen by its extension) and writes it, at its own
// size, as programDir + "Orravist.bmp". programDir ends in a separator. The new file replaces
// the old one atomically, so a failure leaves the previous prepared file whole. Throws
// PictureError when the picture cannot be read or decoded, and Error when the prepared file
// cannot be written.
void PrepareWallpaperBitmap(const std::string& picturePath, const std::string& programDir);

} // namespace vistorra
