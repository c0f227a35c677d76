// Decompression bombs through the preparation the program runs, with the limits of a machine
// of 8 GiB (a bitmap may take 2 GiB there): each is refused before anything of its claimed
// size is allocated, and the previous wallpaper file stays. How long that takes and how much
// memory it uses is measured by scripts/bomb-check through vistorra-prepare.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "codecs/decode_status.h"
#include "support/bombs.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using testing::TempDir;

TEST(Bombs, EveryDecoderRefusesItsBombAsTooLarge)
{
    const DecodeLimits limits = decodeLimitsForMemory(std::uint64_t{8} << 30);
    // A format that stores every pixel as it is cannot hold a bomb: a small file that claims a
    // huge picture is cut short, and may say so first.
    const std::set<std::string> uncompressed = {"bmp_rgb24_100000x100000.bmp", "cel_65535x65535.cel",
                                                "pnm_60000x60000.ppm"};
    TempDir dir;
    SystemFiles files;
    for (const testing::Bomb& bomb : testing::makeBombs(VISTORRA_TEST_DATA)) {
        SCOPED_TRACE(bomb.name);
        dir.write("program/Orravist.bmp", "old");
        const std::string path = dir.write("bombs/" + bomb.name, std::string(bomb.bytes.begin(), bomb.bytes.end()));
        DecodeStatus status = DecodeStatus::Ok;
        std::string message;
        try {
            PrepareWallpaperBitmap(files, path, dir.withSlash() + "program/", {.limits = limits});
        } catch (const PictureError& e) {
            status = e.status();
            message = e.what();
        }
        EXPECT_EQ(dir.read("program/Orravist.bmp"), "old");
        if (uncompressed.contains(bomb.name) && status == DecodeStatus::Truncated) {
            continue;
        }
        EXPECT_EQ(status, DecodeStatus::TooLarge) << message;
        EXPECT_NE(message.find("the picture is too large"), std::string::npos) << message;
    }
}

} // namespace
} // namespace vistorra
