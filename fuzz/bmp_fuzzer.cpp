// decodeBmp on arbitrary bytes: it must fail cleanly or deliver a bitmap whose file is whole.
#include <cstdint>
#include <cstdlib>

#include "codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vistorra::Bitmap bitmap;
    if (vistorra::decodeBmp({data, size}, bitmap) == vistorra::DecodeStatus::Ok) {
        const auto file = bitmap.fileBytes();
        if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') {
            std::abort();
        }
    }
    return 0;
}
