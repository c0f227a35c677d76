#pragma once
// A progressive (or any multi-scan) JPEG picture is read whole before its first pixel can be
// made: libjpeg keeps the coefficients of every 8x8 block until the last scan has refined them,
// 2 bytes per sample. For the usual 4:2:0 sampling that is exactly as many bytes as the 24-bit
// bitmap the picture becomes, so keeping both doubles the memory a large picture needs.
//
// Here libjpeg's whole-picture coefficient arrays live inside the bitmap's own pixel rows.
// libjpeg writes pixels from the top of the picture down, which in a bottom-up BMP is from the
// end of the buffer towards its start; the coefficients of each band of blocks are laid out
// further towards the start by a few bands (kBandsAhead), so that a band's pixels only ever
// overwrite coefficients that libjpeg has finished with. The last few bands, which have no room
// left in the bitmap, go to a small separate buffer.
//
// Every access is checked against the rows already written: if a libjpeg ever read
// coefficients behind the pixels it has written, the decode fails rather than show garbage.

#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

#include "codecs/bitmap.h"

namespace vistorra {

struct JpegCoefficientArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION blockRows = 0;
    bool preZero = false;
    JBLOCKARRAY rows = nullptr; // one pointer per block row, once realized
};

// Plain state: it lives beside the decoder object, across libjpeg's longjmp error exits.
struct JpegCoefficientsInBitmap {
    jpeg_memory_mgr original{};
    JpegCoefficientArray arrays[MAX_COMPONENTS];
    int arrayCount = 0;
    std::uint8_t* pixelsBegin = nullptr; // the bottom row's first byte
    std::uint8_t* pixelsEnd = nullptr;   // one past the top row's last byte
    std::size_t stride = 0;
    std::uint8_t* bandsTop = nullptr; // coefficient band r ends at bandsTop - (r + kBandsAhead) * bandSpacing
    std::size_t bandSpacing = 0;
    std::size_t bandBytes = 0;      // the coefficients of one band of blocks (iMCU row)
    JDIMENSION firstBandInTail = 0; // bands from this one on live in the separate buffer
    std::uint8_t* tail = nullptr;
    bool inBitmap = false;
};

// Installs the coefficient layout on a decoder whose output bitmap is allocated: call after
// jpeg_read_header and before jpeg_start_decompress. `store` and `bitmap` must outlive the
// decode. info->client_data is taken.
void placeJpegCoefficientsInBitmap(j_decompress_ptr info, JpegCoefficientsInBitmap& store, Bitmap& bitmap);

// After the last row: the coefficients left bytes in each row's padding, which is zeroed again.
void finishJpegCoefficientsInBitmap(JpegCoefficientsInBitmap& store, Bitmap& bitmap);

} // namespace vistorra
