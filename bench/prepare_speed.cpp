// The time of one preparation of a 1920 × 1080 JPEG (read, decode, write Orravist.bmp),
// inside the process: built for Linux and for Windows, so that bench/windows_ratio can run
// both side by side, Wine's process start aside. Prints the median of the timed runs, and the
// medians of its parts alone: the decode (the JPEG in memory to pixels), reading the JPEG file
// and writing a file the size of the prepared one, which tell the decoder's share from the
// system's.
// Run: prepare_speed [RUNS [FOLDER]]   (FOLDER: where to work, else the system's temporary folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "adapters/system_files.h"
#include "codecs/bitmap.h"
#include "codecs/decode_limits.h"
#include "codecs/decoders.h"
#include "platform/files.h"
#include "support/jpeg_encode.h"
#include "util/path.h"
#include "wallpaper/prepare.h"

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    namespace fs = std::filesystem;
    std::random_device seed;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path dir = base / ("vistorra-prepare-speed-" + std::to_string(seed() % 1000000000));
    fs::create_directories(dir);
    const std::string folder = vistorra::path::withTrailingSeparator(dir.string());
    const std::string picture = folder + "photo.jpg";
    const auto jpeg = vistorra::testing::encodeJpeg(1920, 1080, {.quality = 90, .noise = true});
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    vistorra::SystemFiles files;
    int failures = 0;
    // The median time of `runs` calls of part, after two that warm the caches.
    auto medianOf = [&](auto part) {
        std::vector<double> partTimes;
        for (int i = 0; i < runs + 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!part()) {
                ++failures;
            }
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (i >= 2) {
                partTimes.push_back(took.count());
            }
        }
        std::sort(partTimes.begin(), partTimes.end());
        return partTimes[partTimes.size() / 2];
    };
    const double prepareMs = medianOf([&] {
        try {
            vistorra::PrepareWallpaperBitmap(files, picture, folder);
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "prepare_speed: %s\n", e.what());
            return false;
        }
    });
    const double decodeMs = medianOf([&] {
        vistorra::Bitmap bitmap;
        return vistorra::decodeJpeg(jpeg, vistorra::DecodeLimits{}, bitmap) == vistorra::DecodeStatus::Ok;
    });
    const double readMs = medianOf([&] {
        std::unique_ptr<vistorra::ReadableFile> file;
        if (files.open(picture, UINT64_MAX, file) != vistorra::ReadFileResult::Ok) {
            return false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const long long n = file->read(bytes.data() + got, bytes.size() - got);
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    });
    const std::vector<char> prepared(54 + 1920 * 1080 * 3, 'x');
    const double writeMs = medianOf([&] {
        return files.replace(folder + "written.bmp", prepared, vistorra::Durability::NoSync) ==
               vistorra::AtomicWriteResult::Ok;
    });
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (failures > 0) {
        return 1;
    }
    std::printf("median_ms=%.3f runs=%d decode_ms=%.3f read_ms=%.3f write_ms=%.3f\n", prepareMs, runs, decodeMs, readMs,
                writeMs);
    return 0;
}
