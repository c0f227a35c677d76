// Preparation against what a picture folder and the program's folder may hold: files that are
// not files, and what a killed preparation left behind.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapters/system_files.h"
#include "codecs/decode_status.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/tiny_bmp.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Prepare, ASpecialFileNamedLikeAPictureFailsAtOnceAndLeavesThePreparedFile)
{
    for (const std::string kind : testing::kSpecialFileKinds) {
        TempDir dir;
        SystemFiles files;
        dir.write("Orravist.bmp", "old");
        const std::string picture = dir.withSlash() + "x.jpg";
        ASSERT_TRUE(testing::makeSpecialFile(kind, picture)) << kind;
        bool freed = false;
        const DecodeStatus status = testing::readFreeingAPipe(
            picture,
            [&] {
                try {
                    PrepareWallpaperBitmap(files, picture, dir.withSlash());
                } catch (const PictureError& e) {
                    return e.status();
                }
                return DecodeStatus::Ok;
            },
            freed);
        EXPECT_FALSE(freed) << kind << ": the preparation waited for a writer";
        EXPECT_EQ(status, DecodeStatus::Io) << kind;
        EXPECT_EQ(dir.read("Orravist.bmp"), "old") << kind;
    }
}

// What a preparation killed while writing leaves: its temporary file, partly written. The next
// preparation removes it, and only what is certainly such a file: another program's folder may
// be the program's folder too, and another instance may be writing its own right now.
TEST(Prepare, RemovesTheTemporaryFilesOfKilledPreparationsAndNothingElse)
{
    TempDir dir;
    SystemFiles files;
    dir.write("pictures/a.bmp", testing::tinyBmp(1, 2, 3));
    const fs::path program = dir.mkdir("program");
    const auto put = [&](const std::string& name) { dir.write("program/" + name, "partial"); };
    put(".Orravist.bmp.Ab12Cd"); // stale: removed
    put(".Orravist.bmp.zz99ZZ"); // stale: removed
    // A temporary file that a running preparation holds, as every writer holds its own.
    put(".Orravist.bmp.Live01");
    const int held = ::open((program / ".Orravist.bmp.Live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Names that are not a temporary of Orravist.bmp.
    for (const char* other : {".Orravist.bmp.Ab12C", ".Orravist.bmp.Ab12Cde", ".Orravist.bmp.Ab-2Cd",
                              ".Orravist.bmp.Ab12Cd.x", "Orravist.bmp.Ab12Cd", ".Orravist.bmpXAb12Cd",
                              ".Init.ini.Ab12Cd", ".folder.dat.Ab12Cd", "..Orravist.bmp.Ab12Cd", "photo.jpg"}) {
        put(other);
    }
    // Things named as temporaries that are not files of ours.
    dir.write("elsewhere/kept", "kept");
    fs::create_symlink(dir.path() / "elsewhere/kept", program / ".Orravist.bmp.Link01");
    fs::create_directory(program / ".Orravist.bmp.Fold01");
    ASSERT_EQ(::mkfifo((program / ".Orravist.bmp.Pipe01").c_str(), 0644), 0);

    PrepareWallpaperBitmap(files, dir.withSlash() + "pictures/a.bmp", program.string() + "/");

    EXPECT_EQ(namesIn(program),
              (std::vector<std::string>{"..Orravist.bmp.Ab12Cd", ".Init.ini.Ab12Cd", ".Orravist.bmp.Ab-2Cd",
                                        ".Orravist.bmp.Ab12C", ".Orravist.bmp.Ab12Cd.x", ".Orravist.bmp.Ab12Cde",
                                        ".Orravist.bmp.Fold01", ".Orravist.bmp.Link01", ".Orravist.bmp.Live01",
                                        ".Orravist.bmp.Pipe01", ".Orravist.bmpXAb12Cd", ".folder.dat.Ab12Cd",
                                        "Orravist.bmp", "Orravist.bmp.Ab12Cd", "photo.jpg"}));
    EXPECT_EQ(dir.read("elsewhere/kept"), "kept");
    EXPECT_TRUE(dir.read("program/Orravist.bmp").ends_with(testing::tinyBmp(1, 2, 3).substr(54)));

    // Once its writer is gone, the held one is stale too.
    ::close(held);
    PrepareWallpaperBitmap(files, dir.withSlash() + "pictures/a.bmp", program.string() + "/");
    EXPECT_FALSE(fs::exists(program / ".Orravist.bmp.Live01"));
}

} // namespace
} // namespace vistorra
