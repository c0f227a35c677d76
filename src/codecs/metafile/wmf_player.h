#pragma once
// Windows metafiles (16-bit): the placeable header and the standard header, and the records
// played into a device context.

#include <cstdint>
#include <optional>
#include <span>

#include "codecs/decode_status.h"
#include "codecs/metafile/gdi_player.h"

namespace vistorra::metafile {

struct WmfHeader {
    bool placeable = false;
    Rect box;                     // placeable: the picture's bounds in logical units
    double unitsPerInch = 1440;   // placeable: logical units per inch
    std::size_t headerStart = 0;  // the standard header, after a placeable file's own
    std::size_t recordsStart = 0; // the first record
    std::uint16_t objects = 0;    // the object table's size
};

DecodeStatus readWmfHeader(std::span<const std::uint8_t> data, WmfHeader& header);

// The window the records set first (origin and extent), when they set one before drawing.
bool wmfFirstWindow(std::span<const std::uint8_t> data, const WmfHeader& header, Point& origin, Point& extent);

// Plays every record; Truncated or Corrupt when a record breaks the file's bounds.
DecodeStatus playWmf(std::span<const std::uint8_t> data, const WmfHeader& header, GdiPlayer& player);

} // namespace vistorra::metafile
