// The numbered names the desktops are handed for Orravist.bmp, and what killed runs leave in
// their folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "shells/linux/wallpaper_alias.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WallpaperAlias, KeepsTheNewestTwoNamesAndRemovesWhatKilledCopiesLeft)
{
    TempDir dir;
    dir.write("Orravist.bmp", "picture");
    const fs::path aliases = dir.mkdir(kAliasFolderName);
    // A run killed between making its name and removing the older ones left three.
    for (const char* name : {"wallpaper-3.bmp", "wallpaper-4.bmp", "wallpaper-5.bmp"}) {
        fs::create_hard_link(dir.path() / "Orravist.bmp", aliases / name);
    }
    // Copies cut short (where the folder has no hard links), one of them still being written
    // by another instance in this folder, and files that are not ours.
    dir.write(std::string(kAliasFolderName) + "/.wallpaper-6.bmp.Ab12Cd", "part");
    dir.write(std::string(kAliasFolderName) + "/.wallpaper-6.bmp.Live01", "part");
    const int held = ::open((aliases / ".wallpaper-6.bmp.Live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    dir.write(std::string(kAliasFolderName) + "/.notes.txt.Ab12Cd", "kept");
    dir.write(std::string(kAliasFolderName) + "/notes.txt", "kept");

    const std::string alias = makeWallpaperAlias(dir.withSlash() + "Orravist.bmp");

    EXPECT_EQ(alias, (aliases / "wallpaper-6.bmp").string());
    EXPECT_EQ(namesIn(aliases), (std::vector<std::string>{".notes.txt.Ab12Cd", ".wallpaper-6.bmp.Live01", "notes.txt",
                                                          "wallpaper-5.bmp", "wallpaper-6.bmp"}));
    ::close(held);
}

} // namespace
} // namespace vistorra
