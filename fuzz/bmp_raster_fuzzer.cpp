// The BMP reader of the wallpaper shells: any bytes, drawn into a small canvas at offsets that
// clip the picture on every side.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shells/linux/bmp_raster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vistorra::BmpRaster raster;
    if (!raster.parse({data, size}).empty()) {
        return 0;
    }
    constexpr std::int32_t kSide = 48;
    std::vector<std::uint32_t> band(kSide * 16);
    for (const auto& [left, top] : {std::pair{0LL, 0LL}, {-3LL, -5LL}, {40LL, 10LL}}) {
        for (std::int64_t bandTop = 0; bandTop < kSide; bandTop += 16) {
            raster.draw(band, kSide, bandTop, left, top);
        }
    }
    return 0;
}
