// The system's own adapters, as makeSystemAdapters() wires them, against the real disk: the
// same expectations on every system.
#include "app/system_adapters.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/read_file.h"
#include "settings/folder_dat.h"
#include "settings/profile_file.h"
#include "support/temp_dir.h"
#include "util/path.h"

namespace vistorra {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The core's text for a path of the test's: UTF-8 on every system.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path fromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::vector<std::string> listed(const Platform& system, const std::string& folder)
{
    std::vector<std::string> names;
    system.lister.list(folder, [&](std::string_view name) {
        names.emplace_back(name);
        return Visit::Continue;
    });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SystemAdapters, ListEveryEntryOfAFolderByItsName)
{
    TempDir dir;
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    for (const std::string name : {"a.jpg", ".hidden.png", "no extension", "Зима.PNG"}) {
        std::ofstream(dir.path() / fromUtf8(name)) << "x";
    }
    fs::create_directory(dir.path() / fromUtf8("Лето.jpg"));
    EXPECT_EQ(listed(system, utf8(dir.path())),
              (std::vector<std::string>{".", "..", ".hidden.png", "a.jpg", "no extension", "Зима.PNG", "Лето.jpg"}));
    EXPECT_EQ(listed(system, utf8(dir.path() / "missing")), std::vector<std::string>{});
    EXPECT_EQ(listed(system, utf8(dir.path() / "a.jpg")), std::vector<std::string>{});
    EXPECT_EQ(listed(system, ""), std::vector<std::string>{}) << "an empty path names no folder";

    // A visitor that stops ends the listing.
    int visited = 0;
    system.lister.list(utf8(dir.path()), [&](std::string_view) {
        ++visited;
        return Visit::Stop;
    });
    EXPECT_EQ(visited, 1);
}

TEST(SystemAdapters, NameFoldersByWhatTheyAre)
{
    TempDir dir;
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    fs::create_directories(dir.path() / fromUtf8("Папка") / "inner");
    fs::create_directory(dir.path() / "b");
    std::ofstream(dir.path() / "file.jpg") << "x";

    const auto subfolders = system.folders.subfolders(utf8(dir.path()));
    ASSERT_TRUE(subfolders.has_value());
    std::vector<std::string> names;
    for (const Subfolder& s : *subfolders) {
        names.push_back(s.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "Папка"}));

    const std::string papka = path::join(utf8(dir.path()), "Папка");
    const auto id = system.folders.identify(papka);
    ASSERT_TRUE(id.has_value());
    for (const Subfolder& s : *subfolders) {
        EXPECT_EQ(s.id == *id, s.name == "Папка") << s.name;
    }
    EXPECT_EQ(system.folders.identify(path::join(papka, "inner/..")), id) << "the same folder by another road";
    EXPECT_FALSE(system.folders.identify(utf8(dir.path() / "file.jpg")).has_value());
    EXPECT_FALSE(system.folders.identify(utf8(dir.path() / "missing")).has_value());
    EXPECT_FALSE(system.folders.subfolders(utf8(dir.path() / "missing")).has_value());
}

TEST(SystemAdapters, TellFilesFromFoldersAndKnowTheCurrentFolder)
{
    TempDir dir;
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    std::ofstream(dir.path() / "Orravist.bmp") << "x";
    EXPECT_TRUE(system.system.fileExists(utf8(dir.path() / "Orravist.bmp")));
    EXPECT_FALSE(system.system.fileExists(utf8(dir.path())));
    EXPECT_FALSE(system.system.fileExists(utf8(dir.path() / "missing")));

    const std::string current = system.system.currentDirectory();
    EXPECT_EQ(fs::path(fromUtf8(current)), fs::current_path());
    EXPECT_TRUE(fromUtf8(current).is_absolute()) << current;
}

TEST(SystemAdapters, ReadTheLocalClock)
{
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    const LocalTimeMs now = system.clock.now();
    constexpr LocalTimeMs kYear2020 = 1'577'836'800'000;
    constexpr LocalTimeMs kYear2100 = 4'102'444'800'000;
    EXPECT_GT(now, kYear2020);
    EXPECT_LT(now, kYear2100);
    EXPECT_LE(now, system.clock.now());
}

// A picture's preparation is limited by the memory the system reports, and it reports some.
TEST(SystemAdapters, DecodeLimitsFollowTheMachinesMemory)
{
    const std::uint64_t memory = physicalMemoryBytes();
    EXPECT_GE(memory, std::uint64_t{64} << 20);
    const DecodeLimits want = decodeLimitsForMemory(memory);
    const DecodeLimits limits = makeSystemAdapters()->platform().preparation.limits;
    EXPECT_EQ(limits.maxAllocation, want.maxAllocation);
    EXPECT_EQ(limits.maxPixels, want.maxPixels);
    EXPECT_EQ(limits.maxWidth, want.maxWidth);
    EXPECT_EQ(limits.maxHeight, want.maxHeight);
}

// The settings and the prepared wallpaper under a folder whose name is not ASCII, through the
// system's files and code page.
TEST(SystemAdapters, KeepTheSettingsOfAFolderWithAnyName)
{
    TempDir dir;
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    fs::create_directory(dir.path() / fromUtf8("Обои"));
    const std::string folder = path::join(utf8(dir.path()), "Обои");

    ProfileFile settings(system.files, path::join(folder, "Init.ini"), system.settingsCodePage);
    settings.writeString("System", "Interval", "1:30:00");
    EXPECT_EQ(settings.readString("System", "Interval", ""), "1:30:00");

    // The folder list names the folder when the code page can, and refuses to otherwise.
    const std::string list = path::join(folder, "folder.dat");
    if (system.settingsCodePage.toBytes(folder)) {
        writeFolderDat(system.files, list, {folder}, system.settingsCodePage);
        EXPECT_EQ(readFolderDat(system.files, list, system.settingsCodePage), std::vector<std::string>{folder});
    } else {
        EXPECT_THROW(writeFolderDat(system.files, list, {folder}, system.settingsCodePage), std::exception);
        EXPECT_FALSE(system.system.fileExists(list));
    }
    writeFolderDat(system.files, list, {utf8(dir.path())}, system.settingsCodePage);
    EXPECT_EQ(readFolderDat(system.files, list, system.settingsCodePage), std::vector<std::string>{utf8(dir.path())});
}

} // namespace
} // namespace vistorra
