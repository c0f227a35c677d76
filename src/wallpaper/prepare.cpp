#include "wallpaper/prepare.h"

#include "codecs/decode_status.h"

namespace vistorra {

void PrepareWallpaperBitmap(const std::string& picturePath, const std::string&)
{
    // Placeholder until the decoders and the BMP writer land.
    throw PictureError(DecodeStatus::Unsupported, "cannot prepare " + picturePath);
}

} // namespace vistorra
