#pragma once
// zlib's inflate for the decoders whose files hold deflate streams of planar pixel data
// (Photoshop's ZIP compression, Paint Shop Pro's LZ77). The stream is inflated piece by piece
// into buffers the caller owns, so a stream that claims or holds more than the picture needs
// costs no more than the picture: the decoder asks for exactly the bytes it will use.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/decode_status.h"

namespace vistorra {

class InflateStream {
public:
    // zlib's own state and window while a stream is open, for the decoders' memory accounts.
    static constexpr std::uint64_t kWorkingBytes = 64 * 1024;

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Starts inflating the zlib stream at the start of input. False when zlib cannot start.
    bool start(std::span<const std::uint8_t> input);

    // Fills out whole. Truncated when the input ends first, Corrupt when the data is not a
    // valid stream or the stream ends before out is full. When several zlib streams follow
    // each other (one per channel, say), a stream that ends is followed by the next.
    DecodeStatus read(std::span<std::uint8_t> out);

private:
    struct State;
    State* state_ = nullptr;
};

} // namespace vistorra
