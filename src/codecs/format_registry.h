#pragma once
// The picture formats the program knows, one row per file extension. The extensions of this
// table, and only they, make a folder entry count as a picture.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "codecs/bitmap.h"
#include "codecs/decode_status.h"

namespace vistorra {

// How a decoded picture reaches the prepared file: drawn onto a white 24-bit bitmap at its
// natural size (JPEG, icons, metafiles), or written in the pixel layout it decoded into.
enum class PictureKind { Drawable, Bitmap };

using DecodeFunction = DecodeStatus (*)(std::span<const std::uint8_t> data, Bitmap& out);

struct FormatRow {
    std::string_view extension; // lower case, without the dot
    std::string_view description;
    PictureKind kind;
    DecodeFunction decode;
    // The decoder reads its input front to back and says so (codecs/streamed_input.h): the file
    // may be read in as it goes instead of whole beforehand.
    bool streamsInput = false;
};

inline constexpr std::size_t kFormatCount = 39;

// The rows in registration order.
const std::array<FormatRow, kFormatCount>& formatRegistry();

// The row whose extension equals extension (without the dot) regardless of ASCII case.
const FormatRow* findFormat(std::string_view extension);

} // namespace vistorra
