// decodeEps on arbitrary bytes.
#include "codecs/decoders.h"
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return vistorra::fuzzDecoder(vistorra::decodeEps, data, size);
}
