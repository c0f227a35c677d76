#pragma once
// The picture formats the program knows, one row per file extension. The extensions of this
// table, and only they, make a folder entry count as a picture.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codecs/decoders.h"

namespace vistorra {

// How a decoded picture reaches the prepared file: drawn onto a white 24-bit bitmap at its
// natural size (JPEG, icons, metafiles), or written in the pixel layout it decoded into.
enum class PictureKind { Drawable, Bitmap };

struct FormatRow {
    std::string_view extension; // lower case, without the dot
    PictureKind kind;
    DecodeFunction* decode;
    // The decoder reads its input through DecodeInput's stream, loading each part before it
    // reads it: the file may be read in as it goes instead of whole beforehand.
    bool streamsInput = false;
};

namespace registry_detail {
constexpr PictureKind D = PictureKind::Drawable;
constexpr PictureKind B = PictureKind::Bitmap;
} // namespace registry_detail

// The rows in registration order. The order matters only for how the extension set is built;
// lookups are by name.
inline constexpr auto kFormatRows = [] {
    using registry_detail::B;
    using registry_detail::D;
    // One row a line:
    // clang-format off
    return std::to_array<FormatRow>({
        {"bmp", B, decodeBmp},
        {"ico", D, decodeIco},
        {"wmf", D, decodeWmf},
        {"emf", D, decodeEmf},
        {"jfif", D, decodeJpeg, true},
        {"jpg", D, decodeJpeg, true},
        {"jpe", D, decodeJpeg, true},
        {"jpeg", D, decodeJpeg, true},
        {"rle", B, decodeBmp},
        {"dib", B, decodeBmp},
        {"win", B, decodeTga, true},
        {"vst", B, decodeTga, true},
        {"vda", B, decodeTga, true},
        {"tga", B, decodeTga, true},
        {"icb", B, decodeTga, true},
        {"tiff", B, decodeTiff, true},
        {"tif", B, decodeTiff, true},
        {"fax", B, decodeTiff, true},
        {"eps", B, decodeEps, true},
        {"pcx", B, decodePcx, true},
        {"pcc", B, decodePcx, true},
        {"scr", B, decodePcx, true},
        {"rpf", B, decodeRla},
        {"rla", B, decodeRla},
        {"sgi", B, decodeSgi, true},
        {"rgba", B, decodeSgi, true},
        {"rgb", B, decodeSgi, true},
        {"bw", B, decodeSgi, true},
        {"psd", B, decodePsd, true},
        {"pdd", B, decodePsd, true},
        {"ppm", B, decodePnm, true},
        {"pgm", B, decodePnm, true},
        {"pbm", B, decodePnm, true},
        {"cel", B, decodeAutodesk},
        {"pic", B, decodeAutodesk},
        {"pcd", B, decodePcd},
        {"cut", B, decodeCut},
        {"psp", B, decodePsp},
        {"png", B, decodePng, true},
    });
    // clang-format on
}();

inline constexpr std::size_t kFormatCount = kFormatRows.size();

// The length of the longest extension, without its dot.
inline constexpr std::size_t kLongestExtension =
    std::max_element(kFormatRows.begin(), kFormatRows.end(), [](const FormatRow& a, const FormatRow& b) {
        return a.extension.size() < b.extension.size();
    })->extension.size();

inline const std::array<FormatRow, kFormatCount>& formatRegistry()
{
    return kFormatRows;
}

// The row whose extension equals extension (without the dot) regardless of ASCII case.
const FormatRow* findFormat(std::string_view extension);

} // namespace vistorra
