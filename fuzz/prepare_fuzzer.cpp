// PrepareWallpaperBitmap end to end: the first byte picks the file's extension among the
// registered formats, the rest is the file. Every failure must be one of the program's own
// errors, and a success must leave a bitmap file behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "adapters/system_files.h"
#include "codecs/decode_status.h"
#include "codecs/format_registry.h"
#include "util/path.h"
#include "wallpaper/prepare.h"

namespace {

void removeWorkDir();

const std::string& workDir()
{
    static const std::string dir = [] {
        std::random_device seed;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto path = std::filesystem::temp_directory_path() /
                              ("vistorra-prepare-fuzz-" + std::to_string(seed() % 1000000000));
            if (std::filesystem::create_directory(path)) {
                return vistorra::path::withTrailingSeparator(path.string());
            }
        }
        std::abort();
    }();
    // Registered once dir is complete, so the removal runs before dir is destroyed.
    static const bool removedAtExit = std::atexit(removeWorkDir) == 0;
    (void)removedAtExit;
    return dir;
}

void removeWorkDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(workDir(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto& rows = vistorra::formatRegistry();
    const std::string picture = workDir() + "picture." + std::string(rows[data[0] % rows.size()].extension);
    {
        std::ofstream out(picture, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const std::string prepared = workDir() + vistorra::kPreparedFileName;
    std::filesystem::remove(prepared);
    try {
        vistorra::SystemFiles files;
        vistorra::PrepareWallpaperBitmap(files, picture, workDir());
        if (std::filesystem::file_size(prepared) < 26) {
            std::abort();
        }
    } catch (const vistorra::PictureError&) {
    }
    std::filesystem::remove(picture);
    return 0;
}
