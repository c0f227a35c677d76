// Special files named like pictures: a pipe, a socket or a device is refused before a byte is
// read, without waiting on it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "platform/files.h"
#include "platform/read_file.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::TempDir;

TEST(ReadFile, RefusesSpecialFilesNamedLikePicturesWithoutWaitingOnThem)
{
    for (const std::string kind : testing::kSpecialFileKinds) {
        // A socket cannot be opened at all; the others are opened and refused.
        const ReadFileResult expected = kind == "socket" ? ReadFileResult::CannotOpen : ReadFileResult::NotAFile;
        TempDir dir;
        const std::string path = dir.withSlash() + "x.jpg";
        ASSERT_TRUE(testing::makeSpecialFile(kind, path)) << kind;
        bool freed = false;
        std::vector<std::uint8_t> whole;
        EXPECT_EQ(testing::readFreeingAPipe(
                      path, [&] { return readWholeFile(realDisk, path, 1 << 20, whole); }, freed),
                  expected)
            << kind;
        EXPECT_FALSE(freed) << kind << ": readWholeFile waited for a writer";
        FileLoader loader;
        EXPECT_EQ(testing::readFreeingAPipe(
                      path, [&] { return loader.open(realDisk, path, 1 << 20); }, freed),
                  expected)
            << kind;
        EXPECT_FALSE(freed) << kind << ": FileLoader waited for a writer";
    }
}

} // namespace
} // namespace vistorra
