// The numbered names the desktops are handed for Orravist.bmp, and what killed runs leave in
// their folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/desktop_shell.h"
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

// Another user who may write the program's folder plants the alias folder: a link to a folder
// of the user's, a file, or a folder of their own. Each is refused, and nothing of the user's
// is touched.
struct PlantedFolder {
    const char* name;
    void (*plant)(const fs::path& aliases, const fs::path& victim);
};

const PlantedFolder kPlanted[] = {
    {"LinkToAFolderOfTheUsers",
     [](const fs::path& aliases, const fs::path& victim) { fs::create_directory_symlink(victim, aliases); }},
    {"File", [](const fs::path& aliases, const fs::path&) { std::ofstream(aliases) << "x"; }},
    {"FolderOfAnotherUser",
     [](const fs::path& aliases, const fs::path&) {
         fs::create_directory(aliases);
         ASSERT_EQ(::chown(aliases.c_str(), 65534, 65534), 0);
     }},
};

class PlantedAliasFolder : public ::testing::TestWithParam<PlantedFolder> {};

TEST_P(PlantedAliasFolder, IsRefusedAndNothingOfTheUsersIsTouched)
{
    if (std::string_view(GetParam().name) == "FolderOfAnotherUser" && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    TempDir dir;
    dir.write("Orravist.bmp", "picture");
    const fs::path victim = dir.mkdir("victim");
    const std::vector<std::string> victimFiles = {".wallpaper-3.bmp.Ab12Cd", "wallpaper-1.bmp", "wallpaper-2.bmp"};
    for (const std::string& name : victimFiles) {
        dir.write("victim/" + name, "the user's");
    }
    GetParam().plant(dir.path() / kAliasFolderName, victim);

    EXPECT_THROW(makeWallpaperAlias(dir.withSlash() + "Orravist.bmp"), ShellError);

    EXPECT_EQ(namesIn(victim), victimFiles);
    const fs::path planted = dir.path() / kAliasFolderName;
    if (!fs::is_symlink(planted) && fs::is_directory(planted)) {
        EXPECT_TRUE(fs::is_empty(planted)) << "a name was made in the other user's folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedAliasFolder, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vistorra
