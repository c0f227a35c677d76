// decodeIco on arbitrary bytes: it must fail cleanly or deliver a 24-bit bitmap.
#include <cstdint>
#include <cstdlib>

#include "codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vistorra::Bitmap bitmap;
    if (vistorra::decodeIco({data, size}, bitmap) == vistorra::DecodeStatus::Ok) {
        if (bitmap.layout().bitsPerPixel != 24 || bitmap.fileBytes().size() < 54) {
            std::abort();
        }
    }
    return 0;
}
