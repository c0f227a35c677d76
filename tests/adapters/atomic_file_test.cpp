// Replacing a file whole through the system's files: the new content or the old, never a torn
// file or a stray temporary.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::TempDir;
namespace fs = std::filesystem;

int entriesIn(const fs::path& folder)
{
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

AtomicWriteResult write(const TempDir& dir, const std::string& name, std::string_view content, Durability durability)
{
    return realDisk.replace(dir.withSlash() + name, {content.data(), content.size()}, durability);
}

class AtomicFile : public ::testing::TestWithParam<Durability> {};

TEST_P(AtomicFile, ReplacesTheContentAndLeavesNothingBehind)
{
    TempDir dir;
    ASSERT_EQ(write(dir, "file", "first", GetParam()), AtomicWriteResult::Ok);
    EXPECT_EQ(dir.read("file"), "first");
    const fs::path link = dir.path() / "earlier name"; // as the wallpaper aliases hold it
    fs::create_hard_link(dir.path() / "file", link);

    ASSERT_EQ(write(dir, "file", "second", GetParam()), AtomicWriteResult::Ok);
    EXPECT_EQ(dir.read("file"), "second");
    EXPECT_EQ(dir.read("earlier name"), "first");
    ASSERT_EQ(write(dir, "file", "", GetParam()), AtomicWriteResult::Ok);
    EXPECT_EQ(dir.read("file"), "");
    EXPECT_EQ(entriesIn(dir.path()), 2);
}

TEST_P(AtomicFile, AFolderInTheWayIsNeitherReplacedNorMoved)
{
    TempDir dir;
    fs::create_directory(dir.path() / "target");
    dir.write("target/inside", "kept");
    EXPECT_EQ(write(dir, "target", "content", GetParam()), AtomicWriteResult::RenameFailed);
    EXPECT_EQ(dir.read("target/inside"), "kept");
    EXPECT_EQ(entriesIn(dir.path()), 1);
}

TEST_P(AtomicFile, AMissingFolderCannotBeWrittenTo)
{
    TempDir dir;
    EXPECT_EQ(write(dir, "missing/file", "content", GetParam()), AtomicWriteResult::CannotCreate);
    EXPECT_EQ(entriesIn(dir.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Util, AtomicFile, ::testing::Values(Durability::Sync, Durability::NoSync),
                         [](const ::testing::TestParamInfo<Durability>& info) {
                             return info.param == Durability::Sync ? std::string("Sync") : std::string("NoSync");
                         });

} // namespace
} // namespace vistorra
