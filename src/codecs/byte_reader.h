#pragma once
// A cursor over the bytes of a picture file. Every read is checked against the end of the
// data; a read that does not fit returns 0 (or an empty span), consumes nothing, and marks the
// reader failed for good, so a decoder can read a whole header and test ok() once at the end.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vistorra {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    // False once any read, skip or seek has gone past the end of the data.
    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t size() const { return data_.size(); }

    std::uint8_t u8()
    {
        if (!take(1)) {
            return 0;
        }
        return data_[pos_ - 1];
    }
    std::uint16_t u16le()
    {
        if (!take(2)) {
            return 0;
        }
        const std::uint8_t* p = data_.data() + pos_ - 2;
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    std::uint16_t u16be()
    {
        if (!take(2)) {
            return 0;
        }
        const std::uint8_t* p = data_.data() + pos_ - 2;
        return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    std::uint32_t u32le()
    {
        if (!take(4)) {
            return 0;
        }
        const std::uint8_t* p = data_.data() + pos_ - 4;
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    std::uint32_t u32be()
    {
        if (!take(4)) {
            return 0;
        }
        const std::uint8_t* p = data_.data() + pos_ - 4;
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
    }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }

    void skip(std::size_t count) { take(count); }

    // Moves to an absolute position; a position past the end fails the reader.
    void seek(std::size_t position)
    {
        if (!ok_ || position > data_.size()) {
            ok_ = false;
            return;
        }
        pos_ = position;
    }

    // The next count bytes, consumed; empty (and the reader failed) when fewer remain.
    std::span<const std::uint8_t> subspan(std::size_t count)
    {
        if (!take(count)) {
            return {};
        }
        return data_.subspan(pos_ - count, count);
    }

private:
    bool take(std::size_t count)
    {
        if (!ok_ || count > data_.size() - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += count;
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace vistorra
