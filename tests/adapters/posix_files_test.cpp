// What only POSIX systems do with the program's files: permission bits, a file that shrinks
// while it is read, and a real full disk.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/posix/posix_files.h"
#include "platform/read_file.h"
#include "settings/folder_dat.h"
#include "settings/full_disk.h"
#include "settings/profile_file.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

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

TEST(PosixFiles, AFileThatShrankWhileReadEndsWhereItNowEnds)
{
    TempDir dir;
    dir.write("shrinking.txt", "0123456789");
    FileLoader loader;
    ASSERT_EQ(loader.open(systemFiles(), dir.withSlash() + "shrinking.txt", 100), ReadFileResult::Ok);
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
                  return errorOf([&] { ProfileFile(systemFiles(), ini_path).writeString("System", "Interval", "1"); });
              }),
              "Unable to write to " + ini_path);
    EXPECT_EQ(runOnFullDisk([&] {
                  return errorOf([&] { writeFolderDat(systemFiles(), dat_path, {"/new/first", "/new/second"}); });
              }),
              "Stream write error");
    EXPECT_EQ(dir.read("Init.ini"), ini);
    EXPECT_EQ(dir.read("folder.dat"), "/old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "temporary file left over";
}

} // namespace
} // namespace vistorra
