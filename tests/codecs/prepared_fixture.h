#pragma once
// A fixture prepared as a change prepares it, through the real disk, and compared with the
// picture it must give (expected/<name>.ppm beside it).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "adapters/system_files.h"
#include "decoded_fixture.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra::testing {

// The picture a change prepares of `picture`.
inline RgbPicture preparedPicture(const std::filesystem::path& picture)
{
    const TempDir dir;
    SystemFiles files;
    PrepareWallpaperBitmap(files, picture.string(), dir.withSlash());
    return readBmp(readBytes(dir.withSlash() + kPreparedFileName));
}

// Prepares `picture` as a change does and checks the prepared file's depth (and its colour
// table, when `palette` is given), then every sample against expected/<name>.ppm beside it.
inline void expectPreparesLike(const std::filesystem::path& picture, int bitsPerPixel,
                               std::optional<std::uint32_t> palette = std::nullopt)
{
    const RgbPicture prepared = preparedPicture(picture);
    ASSERT_EQ(prepared.error, "");
    EXPECT_EQ(prepared.bitsPerPixel, bitsPerPixel);
    if (palette) {
        EXPECT_EQ(prepared.paletteEntries, *palette);
    }
    const std::filesystem::path expected =
        picture.parent_path() / "expected" / picture.filename().replace_extension(".ppm");
    const RgbPicture want = readPpm(readBytes(expected.string()));
    ASSERT_EQ(want.error, "") << expected;
    EXPECT_EQ(maxDifference(prepared, want), 0);
}

} // namespace vistorra::testing
