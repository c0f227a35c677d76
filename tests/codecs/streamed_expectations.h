#pragma once
// What every streaming decoder's tests ask of it, over the streamed input double: the same
// status and bitmap as from the whole file, and a file that can no longer be read taken as
// cut short there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "streamed_input_double.h"

namespace vistorra::testing {

// Decodes file whole and through the double: the same status and the same bitmap, and only
// ranges of the input reported. With mostGivenBack, less than half of the file is ever in
// memory at once.
inline void expectStreamsLikeWhole(DecodeFunction decode, const std::vector<std::uint8_t>& file, bool mostGivenBack,
                                   const DecodeLimits& limits = {})
{
    Bitmap whole;
    const DecodeStatus expected = decode(file, limits, whole);
    StreamedInputDouble stream(file);
    Bitmap streamed;
    EXPECT_EQ(decode(stream.input(), limits, streamed), expected);
    EXPECT_FALSE(stream.outside);
    if (mostGivenBack) {
        EXPECT_LT(stream.peakResident, file.size() / 2);
    }
    EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), whole.fileBytes()));
}

// A file that cannot be read past `shrunk` bytes (it shrank after it was opened) is Truncated.
inline void expectTruncatedWhenCut(DecodeFunction decode, const std::vector<std::uint8_t>& file, std::size_t shrunk)
{
    StreamedInputDouble cut(file);
    cut.refuseFrom = shrunk;
    Bitmap bitmap;
    EXPECT_EQ(decode(cut.input(), {}, bitmap), DecodeStatus::Truncated) << "cut at " << shrunk;
    EXPECT_TRUE(bitmap.empty());
}

} // namespace vistorra::testing
