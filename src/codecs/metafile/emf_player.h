#pragma once
// Enhanced metafiles: the header, and the records played into a device context.

#include <cstdint>
#include <span>

#include "codecs/decode_status.h"
#include "codecs/metafile/gdi_player.h"

namespace vistorra::metafile {

struct EmfHeader {
    Rect bounds; // device units, inclusive
    Rect frame;  // hundredths of a millimetre, inclusive
    std::uint32_t headerSize = 0;
    std::size_t recordsEnd = 0; // where the records stop: the declared size or the data's end
    std::uint16_t handles = 0;
    double deviceDpiX = 96; // the reference device
    double deviceDpiY = 96;
    bool emfPlus = false;     // EMF+ records come first
    bool emfPlusOnly = false; // and they alone draw the picture
};

// Corrupt when the data is not an enhanced metafile, Truncated when its header is cut short.
DecodeStatus readEmfHeader(std::span<const std::uint8_t> data, EmfHeader& header);

// The picture's area in device units and its natural size in pixels at 96 dots per inch;
// false when neither the frame nor the bounds give a sane size.
bool emfPictureArea(const EmfHeader& header, Rect& deviceArea, double& width, double& height);

// Plays every record; Truncated or Corrupt when a record breaks the file's bounds.
DecodeStatus playEmf(std::span<const std::uint8_t> data, const EmfHeader& header, GdiPlayer& player);

} // namespace vistorra::metafile
