#pragma once
// BMP files for the shell tests, laid out as the program's own prepared files are.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "codecs/bitmap.h"

namespace vistorra::testing {

// A 24-bit bitmap whose pixel (x, y), y from the top, has colour 0xRRGGBB.
inline Bitmap bitmap24(std::int32_t width, std::int32_t height,
                       const std::function<std::uint32_t(std::int32_t, std::int32_t)>& colour)
{
    Bitmap bitmap;
    bitmap.allocate({.width = width, .height = height, .bitsPerPixel = 24}, {});
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            row[3 * x] = static_cast<std::uint8_t>(c);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
    return bitmap;
}

// The same as a BMP file.
inline std::string bmp24(std::int32_t width, std::int32_t height,
                         const std::function<std::uint32_t(std::int32_t, std::int32_t)>& colour)
{
    const Bitmap bitmap = bitmap24(width, height, colour);
    const auto bytes = bitmap.fileBytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One colour throughout; built row by row copy, since screen-sized files are made in loops.
inline std::string solidBmp(std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    Bitmap bitmap;
    bitmap.allocate({.width = width, .height = height, .bitsPerPixel = 24}, {});
    std::uint8_t* first = bitmap.row(0);
    for (std::int32_t x = 0; x < width; ++x) {
        first[3 * x] = static_cast<std::uint8_t>(colour);
        first[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
        first[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    for (std::int32_t y = 1; y < height; ++y) {
        std::memcpy(bitmap.row(y), first, bitmap.stride());
    }
    const auto bytes = bitmap.fileBytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace vistorra::testing
