// One registry row's decoder on arbitrary bytes; the build names the row's extension. Bytes
// give a status, never a crash, an out-of-bounds read or a leak, and a successful decode gives
// a whole bitmap file (24 bits for a picture that is drawn). A decoder that streams gives the
// same status and the same bitmap when its bytes come through a stream as when they are all
// there, and reads nothing it has not loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/format_registry.h"
#include "streamed_input_double.h"

#ifndef VISTORRA_FUZZ_EXTENSION
#error "VISTORRA_FUZZ_EXTENSION names the registry row to fuzz"
#endif

namespace {

const vistorra::FormatRow& fuzzedRow()
{
    static const vistorra::FormatRow* row = vistorra::findFormat(VISTORRA_FUZZ_EXTENSION);
    if (row == nullptr) {
        std::abort();
    }
    return *row;
}

// Far above any fixture, and well inside libFuzzer's memory limit: a lying header must fail
// with TooLarge rather than take the fuzzer's memory, and a valid picture of the largest size
// still decodes within the fuzzer's time limit under the sanitizers.
vistorra::DecodeLimits fuzzLimits()
{
    vistorra::DecodeLimits limits;
    limits.maxPixels = 16u << 20;
    limits.maxAllocation = 256u << 20;
    return limits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const vistorra::FormatRow& row = fuzzedRow();
    static const vistorra::DecodeLimits limits = fuzzLimits();
    vistorra::Bitmap bitmap;
    const vistorra::DecodeStatus status = row.decode({{data, size}}, limits, bitmap);
    if ((status == vistorra::DecodeStatus::Ok) == bitmap.empty()) {
        std::abort();
    }
    if (row.streamsInput) {
        const std::vector<std::uint8_t> file(data, data + size);
        vistorra::testing::StreamedInputDouble stream(file);
        vistorra::Bitmap streamed;
        if (row.decode(stream.input(), limits, streamed) != status || stream.outside ||
            !std::ranges::equal(streamed.fileBytes(), bitmap.fileBytes())) {
            std::abort();
        }
    }
    if (status != vistorra::DecodeStatus::Ok) {
        return 0;
    }
    const auto file = bitmap.fileBytes();
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') {
        std::abort();
    }
    if (row.kind == vistorra::PictureKind::Drawable && bitmap.layout().bitsPerPixel != 24) {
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
