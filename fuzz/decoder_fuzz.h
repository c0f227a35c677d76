#pragma once
// The check every decoder's fuzz target makes: arbitrary bytes give a status, never a crash,
// an out-of-bounds read or a leak, and a successful decode gives a whole bitmap file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/format_registry.h"

namespace vistorra {

inline int fuzzDecoder(DecodeFunction decode, const std::uint8_t* data, std::size_t size)
{
    Bitmap bitmap;
    const DecodeStatus status = decode({data, size}, bitmap);
    if ((status == DecodeStatus::Ok) == bitmap.empty()) {
        std::abort();
    }
    if (status != DecodeStatus::Ok) {
        return 0;
    }
    const auto file = bitmap.fileBytes();
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') {
        std::abort();
    }
    // Touch every byte, so that a short buffer shows under AddressSanitizer and uninitialised
    // pixels under MemorySanitizer.
    unsigned sum = 0;
    for (const std::uint8_t byte : file) {
        sum += byte;
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}

} // namespace vistorra
