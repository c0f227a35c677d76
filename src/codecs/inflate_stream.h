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

// Where a stream's input comes from when it is not all in memory: told before zlib is first
// handed input[0, end), and so also that what lies before the last end told has been read.
class InflateFeed {
public:
    // False when those bytes cannot be had: the stream is then Truncated there.
    virtual bool reach(std::size_t end) = 0;

protected:
    ~InflateFeed() = default;
};

class InflateStream {
public:
    // zlib's own state and window while a stream is open, for the decoders' memory accounts.
    static constexpr std::uint64_t kWorkingBytes = 64 * 1024;

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // A fed stream's input goes to zlib this much at a time.
    static constexpr std::size_t kFeedPiece = 256 * 1024;

    // Starts inflating the zlib stream at the start of input. False when zlib cannot start.
    // With a feed, input is handed to zlib a piece at a time, each piece only once the feed has
    // it; without one, input must be present whole.
    bool start(std::span<const std::uint8_t> input, InflateFeed* feed = nullptr);

    // Fills out whole. Truncated when the input ends first, Corrupt when the data is not a
    // valid stream or the stream ends before out is full. When several zlib streams follow
    // each other (one per channel, say), a stream that ends is followed by the next.
    DecodeStatus read(std::span<std::uint8_t> out);

private:
    struct State;
    State* state_ = nullptr;
};

} // namespace vistorra
