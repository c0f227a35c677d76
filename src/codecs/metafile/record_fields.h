#pragma once
// Little-endian fields of one metafile record, read by offset from the record's start. A field
// outside the record reads as 0 and marks the reader failed, so a record can be checked once
// after its fields are read.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codecs/metafile/canvas.h"

namespace vistorra::metafile {

class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool ok() const { return ok_; }
    bool has(std::size_t at, std::size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

    std::uint8_t u8(std::size_t at)
    {
        if (!has(at, 1)) {
            ok_ = false;
            return 0;
        }
        return bytes_[at];
    }
    std::uint16_t u16(std::size_t at)
    {
        if (!has(at, 2)) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::int16_t i16(std::size_t at) { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at)
    {
        if (!has(at, 4)) {
            ok_ = false;
            return 0;
        }
        return std::uint32_t{bytes_[at]} | std::uint32_t{bytes_[at + 1]} << 8 | std::uint32_t{bytes_[at + 2]} << 16 |
               std::uint32_t{bytes_[at + 3]} << 24;
    }
    std::int32_t i32(std::size_t at) { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) { return std::bit_cast<float>(u32(at)); }

    Point point32(std::size_t at) { return {static_cast<double>(i32(at)), static_cast<double>(i32(at + 4))}; }
    Point point16(std::size_t at) { return {static_cast<double>(i16(at)), static_cast<double>(i16(at + 2))}; }
    Rect rect32(std::size_t at)
    {
        return {static_cast<double>(i32(at)), static_cast<double>(i32(at + 4)), static_cast<double>(i32(at + 8)),
                static_cast<double>(i32(at + 12))};
    }

    // A LOGPALETTE's entries (red, green, blue, flags) after their count at an offset; GDI's
    // palettes hold at most 1024.
    Palette palette(std::size_t countAt)
    {
        const std::size_t count = std::min<std::size_t>(u16(countAt), 1024);
        Palette entries;
        for (std::size_t i = 0; i < count && has(countAt + 2 + 4 * i, 4); ++i) {
            const std::size_t at = countAt + 2 + 4 * i;
            entries.push_back({bytes_[at], bytes_[at + 1], bytes_[at + 2]});
        }
        return entries;
    }

    // count bytes at an offset, or empty (and failed) when they are not all in the record.
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count)
    {
        if (!has(at, count)) {
            ok_ = false;
            return {};
        }
        return bytes_.subspan(at, count);
    }
    std::span<const std::uint8_t> rest(std::size_t at) const
    {
        return at <= bytes_.size() ? bytes_.subspan(at) : std::span<const std::uint8_t>();
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool ok_ = true;
};

// UTF-16 code units to UTF-32, pairing surrogates; stops at a NUL when asked.
inline std::u32string fromUtf16(std::span<const std::uint8_t> bytes, bool stopAtNul)
{
    std::u32string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = static_cast<char32_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0 && stopAtNul) {
            break;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = static_cast<char32_t>(bytes[i + 2] | bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out.push_back(c);
    }
    return out;
}

inline std::string toUtf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x110000) {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace vistorra::metafile
