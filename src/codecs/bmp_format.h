#pragma once
// Fixed numbers of the BMP file format, shared by its reader, its writer and the X11 shell.

#include <cstddef>
#include <cstdint>

namespace vistorra {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpCoreHeaderSize = 12; // BITMAPCOREHEADER
inline constexpr std::size_t kBmpInfoHeaderSize = 40; // BITMAPINFOHEADER
inline constexpr std::size_t kBmpMaskBytes = 12;      // red, green and blue masks after an info header

// The pixel depths a BMP file can hold.
constexpr bool isBmpBitDepth(int bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

enum DibCompression : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiJpeg = 4,
    kBiPng = 5,
    kBiAlphaBitfields = 6,
};

} // namespace vistorra
