#pragma once
// The pixels of a BMP file for shells that paint the wallpaper themselves (the X11 root
// window). The prepared file is usually what Bitmap writes (1 to 32 bits, colour table or
// masks, core or info header, rows bottom-up), but an RLE picture is handed on byte for byte,
// so the reader also takes RLE4 and RLE8, the longer info headers and top-down rows. The
// headers are read, and the runs walked, by the decoder's own code (codecs/dib_header.h):
// whatever preparation writes is shown, and run-length pixels land where the decoder's rules
// put them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/dib_header.h"

namespace vistorra {

class BmpRaster {
public:
    // Reads the headers and checks that the pixel data the header promises is there (for RLE,
    // that the stream runs to its end), as the decoder does. Returns an empty text on success,
    // otherwise why the file cannot be shown. The bytes must outlive the raster.
    std::string parse(std::span<const std::uint8_t> file);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // Whether draw() sets every pixel the picture covers (run-length pictures may leave holes).
    bool coversItsArea() const;

    // Paints the picture, its top-left corner at (left, top), into a band of a larger canvas:
    // `band` holds rows bandTop, bandTop + 1, … of the canvas, each bandWidth pixels wide, as
    // 0x00RRGGBB. Canvas pixels the picture does not cover (and RLE holes) are left as they are.
    void draw(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
              std::int64_t top) const
    {
        draw(band, bandWidth, bandTop, left, top, {0, bandWidth});
    }
    // The canvas columns [begin, end) that one draw may touch (a monitor's share of the band).
    struct Columns {
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };
    // As above, touching only the given columns.
    void draw(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
              std::int64_t top, Columns columns) const;

private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
    };
    static Channel channelOf(std::uint32_t mask);
    static std::uint32_t expand(std::uint32_t pixel, const Channel& channel);

    std::uint32_t pixelAt(const std::uint8_t* row, std::int64_t x) const;
    void drawRle(std::span<std::uint32_t> band, std::int32_t bandWidth, std::int64_t bandTop, std::int64_t left,
                 std::int64_t top, Columns columns) const;

    std::span<const std::uint8_t> file_;
    DibInfo info_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    int bitsPerPixel_ = 0;
    std::uint64_t pixelOffset_ = 0;
    std::uint64_t stride_ = 0;
    std::vector<std::uint32_t> palette_;
    Channel red_, green_, blue_;
};

} // namespace vistorra
