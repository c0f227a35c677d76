// The time of one preparation of a 1920 × 1080 JPEG (read, decode, write Orravist.bmp),
// inside the process: built for Linux and for Windows, so that bench/windows_ratio can run
// both side by side, Wine's process start aside. Prints the median of the timed runs.
// Run: prepare_speed [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/jpeg_encode.h"
#include "util/path.h"
#include "wallpaper/prepare.h"

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    namespace fs = std::filesystem;
    std::random_device seed;
    const fs::path dir = fs::temp_directory_path() / ("vistorra-prepare-speed-" + std::to_string(seed() % 1000000000));
    fs::create_directories(dir);
    const std::string folder = vistorra::path::withTrailingSeparator(dir.string());
    const std::string picture = folder + "photo.jpg";
    {
        const auto jpeg = vistorra::testing::encodeJpeg(1920, 1080, {.quality = 90, .noise = true});
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < runs + 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            vistorra::PrepareWallpaperBitmap(picture, folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "prepare_speed: %s\n", e.what());
            ++failures;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (i >= 2) { // the first two warm the caches
            times.push_back(took.count());
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (failures > 0) {
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("median_ms=%.3f min_ms=%.3f runs=%d\n", times[times.size() / 2], times.front(), runs);
    return 0;
}
