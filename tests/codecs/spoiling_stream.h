#pragma once
// A streamed input for the decoders that read theirs front to back (codecs/decode_input.h).
// Its bytes start spoilt and are filled in from the file only when loaded, and they are
// spoilt again once given back: a decoder that reads a byte before loading it or after
// releasing it decodes something else than from the whole file. It records whether loads and
// releases come in order, each right after the one before, as the program's own reader of a
// file needs them (it reads the file in order and cannot read a part again), and how much was
// given back; it can refuse the loads past a point, as for a file that shrank after it was
// opened.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decode_input.h"
#include "codecs/decoders.h"

namespace vistorra::testing {

class SpoilingStream final : public StreamedInput {
public:
    static constexpr std::uint8_t kSpoilt = 0xA5;

    explicit SpoilingStream(const std::vector<std::uint8_t>& file) : original_(&file), bytes_(file.size(), kSpoilt) {}

    DecodeInput input() { return {bytes_, this, nullptr}; }

    bool load(const std::uint8_t* begin, std::size_t length) override
    {
        const auto offset = static_cast<std::size_t>(begin - bytes_.data());
        inOrder = inOrder && offset == loaded && offset + length <= bytes_.size();
        if (offset + length > refuseFrom) {
            return false;
        }
        std::copy_n(original_->begin() + static_cast<std::ptrdiff_t>(offset), length,
                    bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        loaded = offset + length;
        return true;
    }
    void consumed(const std::uint8_t* begin, std::size_t length) override
    {
        inOrder = inOrder && begin == bytes_.data() + released && released + length <= loaded;
        std::fill_n(const_cast<std::uint8_t*>(begin), length, kSpoilt);
        released += length;
    }

    bool inOrder = true;
    std::size_t loaded = 0;   // bytes from the start loaded so far
    std::size_t released = 0; // bytes from the start given back so far
    std::size_t refuseFrom = SIZE_MAX;

private:
    const std::vector<std::uint8_t>* original_;
    std::vector<std::uint8_t> bytes_;
};

// Decodes file whole and through a spoiling stream: the same status and the same bitmap, with
// loads and releases in order; with mostReleased, most of the file given back before the end.
inline void expectStreamsLikeWhole(DecodeFunction decode, const std::vector<std::uint8_t>& file, bool mostReleased)
{
    Bitmap whole;
    const DecodeStatus expected = decode(file, {}, whole);
    SpoilingStream stream(file);
    Bitmap streamed;
    EXPECT_EQ(decode(stream.input(), {}, streamed), expected);
    EXPECT_TRUE(stream.inOrder);
    if (mostReleased) {
        EXPECT_GT(stream.released, file.size() / 2);
    }
    EXPECT_TRUE(std::ranges::equal(streamed.fileBytes(), whole.fileBytes()));
}

// A file that cannot be read past `shrunk` bytes (it shrank after it was opened) is Truncated.
inline void expectTruncatedWhenCut(DecodeFunction decode, const std::vector<std::uint8_t>& file, std::size_t shrunk)
{
    SpoilingStream cut(file);
    cut.refuseFrom = shrunk;
    Bitmap bitmap;
    EXPECT_EQ(decode(cut.input(), {}, bitmap), DecodeStatus::Truncated) << "cut at " << shrunk;
    EXPECT_TRUE(bitmap.empty());
}

} // namespace vistorra::testing
