// make-photo WIDTH HEIGHT FILE: writes a JPEG of a smooth gradient at the given size, as a
// camera of that many pixels would, for the scripts that need a big picture quickly
// (scripts/responsiveness-check: a 200-megapixel photo).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/jpeg_encode.h"

int main(int argc, char** argv)
{
    if (argc != 4 || std::atoi(argv[1]) <= 0 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: make-photo WIDTH HEIGHT FILE\n");
        return 2;
    }
    const auto jpeg = vistorra::testing::encodeJpeg(std::atoi(argv[1]), std::atoi(argv[2]), {.quality = 90});
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    return out ? 0 : 1;
}
