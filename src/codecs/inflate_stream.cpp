#include "codecs/inflate_stream.h"

#include <algorithm>
#include <climits>
#include <new>

#include <zlib.h>

namespace vistorra {

struct InflateStream::State {
    z_stream zs{};
    std::span<const std::uint8_t> input;
    std::size_t fed = 0; // bytes of input handed to zlib so far
    InflateFeed* feed = nullptr;
    bool open = false;
};

InflateStream::InflateStream() = default;

InflateStream::~InflateStream()
{
    if (state_ != nullptr && state_->open) {
        inflateEnd(&state_->zs);
    }
    delete state_;
}

bool InflateStream::start(std::span<const std::uint8_t> input, InflateFeed* feed)
{
    if (state_ == nullptr) {
        state_ = new (std::nothrow) State;
        if (state_ == nullptr) {
            return false;
        }
    }
    if (state_->open) {
        inflateEnd(&state_->zs);
        state_->open = false;
    }
    state_->zs = z_stream{};
    state_->input = input;
    state_->fed = 0;
    state_->feed = feed;
    if (inflateInit(&state_->zs) != Z_OK) {
        return false;
    }
    state_->open = true;
    return true;
}

DecodeStatus InflateStream::read(std::span<std::uint8_t> out)
{
    if (state_ == nullptr || !state_->open) {
        return DecodeStatus::Corrupt;
    }
    z_stream& zs = state_->zs;
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (zs.avail_in == 0) {
            const std::size_t left = state_->input.size() - state_->fed;
            if (left == 0) {
                return DecodeStatus::Truncated;
            }
            const std::size_t piece = std::min<std::size_t>(left, state_->feed != nullptr ? kFeedPiece : UINT_MAX);
            if (state_->feed != nullptr && !state_->feed->reach(state_->fed + piece)) {
                return DecodeStatus::Truncated;
            }
            zs.next_in = const_cast<Bytef*>(state_->input.data() + state_->fed);
            zs.avail_in = static_cast<uInt>(piece);
            state_->fed += piece;
        }
        const std::size_t want = std::min<std::size_t>(out.size() - filled, UINT_MAX);
        zs.next_out = out.data() + filled;
        zs.avail_out = static_cast<uInt>(want);
        const int result = inflate(&zs, Z_NO_FLUSH);
        filled += want - zs.avail_out;
        if (result == Z_STREAM_END) {
            if (filled < out.size()) {
                // Another stream may follow this one directly.
                if (zs.avail_in == 0 && state_->fed == state_->input.size()) {
                    return DecodeStatus::Truncated;
                }
                if (inflateReset(&zs) != Z_OK) {
                    return DecodeStatus::Corrupt;
                }
            }
            continue;
        }
        if (result == Z_BUF_ERROR && zs.avail_in == 0) {
            continue; // wants more input
        }
        if (result != Z_OK) {
            return result == Z_MEM_ERROR ? DecodeStatus::TooLarge : DecodeStatus::Corrupt;
        }
    }
    return DecodeStatus::Ok;
}

} // namespace vistorra
