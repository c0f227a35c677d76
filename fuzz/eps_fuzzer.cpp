// Feeds arbitrary bytes to decodeEps: it must return a status, never crash, read out of
// bounds or leak, and a successful decode must give a complete bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vistorra::Bitmap bitmap;
    const vistorra::DecodeStatus status = vistorra::decodeEps({data, size}, bitmap);
    if ((status == vistorra::DecodeStatus::Ok) == bitmap.empty()) {
        std::abort();
    }
    if (status == vistorra::DecodeStatus::Ok) {
        // Touch every byte, so that uninitialised pixels show up under MemorySanitizer and a
        // short buffer under AddressSanitizer.
        unsigned sum = 0;
        for (const std::uint8_t byte : bitmap.fileBytes()) {
            sum += byte;
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
