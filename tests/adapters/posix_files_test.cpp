// What only POSIX systems do with the program's files: permission bits, a file that shrinks
// while it is read, and a real full disk.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/posix/posix_files.h"
#include "adapters/system_files.h"
#include "platform/read_file.h"
#include "settings/folder_dat.h"
#include "settings/full_disk.h"
#include "settings/profile_file.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::errorOf;
using testing::runOnFullDisk;
using testing::TempDir;
namespace fs = std::filesystem;

std::string text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(PosixFiles, AReplacedFileKeepsItsPermissionBits)
{
    for (const Durability durability : {Durability::Sync, Durability::NoSync}) {
        TempDir dir;
        PosixFiles files;
        const std::string path = dir.withSlash() + "file";
        ASSERT_EQ(files.replace(path, std::span<const char>("first", 5), durability), AtomicWriteResult::Ok);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        ASSERT_EQ(files.replace(path, std::span<const char>("second", 6), durability), AtomicWriteResult::Ok);
        EXPECT_EQ(dir.read("file"), "second");
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

// Settings files kept in a dotfiles repository are links to it: a write goes through the
// links to the file at their end, replaced in its own folder, and every link stays a link.
TEST(PosixFiles, AWriteToALinkReplacesTheFileAtTheEndOfItsChain)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, where it points
        std::string target;                                     // the file the chain ends in
    };
    const Case cases[] = {
        {"relative, other folder", {{"prog/Init.ini", "../dotfiles/Init.ini"}}, "dotfiles/Init.ini"},
        {"absolute", {{"prog/Init.ini", "ABS/dotfiles/Init.ini"}}, "dotfiles/Init.ini"},
        {"two links",
         {{"prog/Init.ini", "Init.link"}, {"prog/Init.link", "../dotfiles/Init.ini"}},
         "dotfiles/Init.ini"},
        {"to a file not there yet", {{"prog/Init.ini", "../dotfiles/new.ini"}}, "dotfiles/new.ini"},
    };
    for (const Case& c : cases) {
        for (const Durability durability : {Durability::Sync, Durability::NoSync}) {
            TempDir dir;
            dir.mkdir("prog");
            dir.mkdir("dotfiles");
            if (c.target != "dotfiles/new.ini") {
                dir.write(c.target, "old");
            }
            for (const auto& [link, to] : c.links) {
                std::string destination = to;
                if (destination.starts_with("ABS/")) {
                    destination = dir.withSlash() + destination.substr(4);
                }
                fs::create_symlink(destination, dir.path() / link);
            }
            PosixFiles files;
            ASSERT_EQ(files.replace(dir.withSlash() + "prog/Init.ini", std::span<const char>("new", 3), durability),
                      AtomicWriteResult::Ok)
                << c.name;
            EXPECT_EQ(dir.read(c.target), "new") << c.name;
            for (const auto& link : c.links) {
                EXPECT_TRUE(fs::is_symlink(dir.path() / link.first)) << c.name << ": " << link.first;
            }
            for (const char* folder : {"prog", "dotfiles"}) {
                for (const auto& entry : fs::directory_iterator(dir.path() / folder)) {
                    EXPECT_FALSE(entry.path().filename().string().starts_with("."))
                        << c.name << ": left " << entry.path();
                }
            }
        }
    }
}

TEST(PosixFiles, AWriteToALoopOfLinksFailsAndChangesNothing)
{
    TempDir dir;
    fs::create_symlink("b", dir.path() / "a");
    fs::create_symlink("a", dir.path() / "b");
    PosixFiles files;
    EXPECT_EQ(files.replace(dir.withSlash() + "a", std::span<const char>("new", 3), Durability::Sync),
              AtomicWriteResult::CannotCreate);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "b"));
}

TEST(PosixFiles, AFileThatShrankWhileReadEndsWhereItNowEnds)
{
    TempDir dir;
    dir.write("shrinking.txt", "0123456789");
    FileLoader loader;
    ASSERT_EQ(loader.open(realDisk, dir.withSlash() + "shrinking.txt", 100), ReadFileResult::Ok);
    fs::resize_file(dir.path() / "shrinking.txt", 6);
    EXPECT_FALSE(loader.loadUpTo(8)); // a decoder takes this as a truncated file
    ASSERT_EQ(loader.loadAll(), ReadFileResult::Ok);
    EXPECT_EQ(text(loader.bytes()), "012345");
}

// The settings on a disk that is really full: the old files stay whole, nothing is left behind.
TEST(PosixFiles, AFullDiskKeepsTheOldSettingsFiles)
{
    TempDir dir;
    const std::string ini = "[System]\r\nInterval=2:00:00\r\n";
    const std::string ini_path = dir.write("Init.ini", ini).string();
    const std::string dat_path = dir.write("folder.dat", "/old\r\n").string();

    EXPECT_EQ(runOnFullDisk([&] {
                  return errorOf([&] { ProfileFile(realDisk, ini_path).writeString("System", "Interval", "1"); });
              }),
              "Unable to write to " + ini_path);
    EXPECT_EQ(runOnFullDisk([&] {
                  return errorOf([&] { writeFolderDat(realDisk, dat_path, {"/new/first", "/new/second"}); });
              }),
              "Stream write error");
    EXPECT_EQ(dir.read("Init.ini"), ini);
    EXPECT_EQ(dir.read("folder.dat"), "/old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "temporary file left over";
}

} // namespace
} // namespace vistorra
