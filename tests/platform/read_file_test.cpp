// Reading files whole, and front to back on demand for decoders that stream, through the
// system's files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "platform/read_file.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::TempDir;

std::string text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ReadFile, RefusesWhatIsNotARegularFileOfAllowedSize)
{
    TempDir dir;
    dir.write("ten.txt", "0123456789");
    dir.write("empty.txt", "");
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        std::string name;
        std::uint64_t maxSize;
        ReadFileResult expected;
    };
    for (const Case& c :
         {Case{"ten.txt", 10, ReadFileResult::Ok}, Case{"ten.txt", 9, ReadFileResult::TooLarge},
          Case{"empty.txt", 0, ReadFileResult::Ok}, Case{"folder", 100, ReadFileResult::NotAFile},
          Case{"missing", 100, ReadFileResult::Missing}, Case{"missing/ten.txt", 100, ReadFileResult::Missing},
          Case{"ten.txt/inside", 100, ReadFileResult::Missing}}) {
        std::vector<std::uint8_t> whole;
        EXPECT_EQ(readWholeFile(realDisk, dir.withSlash() + c.name, c.maxSize, whole), c.expected) << c.name;
        FileLoader loader;
        EXPECT_EQ(loader.open(realDisk, dir.withSlash() + c.name, c.maxSize), c.expected) << c.name;
    }
    std::vector<std::uint8_t> whole;
    ASSERT_EQ(readWholeFile(realDisk, dir.withSlash() + "ten.txt", 10, whole), ReadFileResult::Ok);
    EXPECT_EQ(text(whole), "0123456789");
}

TEST(FileLoader, ReadsOnlyAsFarAsAsked)
{
    TempDir dir;
    dir.write("ten.txt", "0123456789");
    FileLoader loader;
    ASSERT_EQ(loader.open(realDisk, dir.withSlash() + "ten.txt", 100), ReadFileResult::Ok);
    EXPECT_EQ(loader.bytes().size(), 10u);
    EXPECT_EQ(loader.loadedSize(), 0u);
    ASSERT_TRUE(loader.loadUpTo(4));
    EXPECT_EQ(text(loader.bytes().first(loader.loadedSize())).substr(0, 4), "0123");
    EXPECT_TRUE(loader.loadUpTo(2)); // already there
    EXPECT_FALSE(loader.loadUpTo(11));
    ASSERT_TRUE(loader.loadUpTo(10));
    EXPECT_EQ(text(loader.bytes()), "0123456789");
    ASSERT_EQ(loader.loadAll(), ReadFileResult::Ok);
    EXPECT_EQ(text(loader.bytes()), "0123456789");
}

// A streaming decoder may jump ahead to a table at the file's end, and ask again for bytes it
// gave back: only the range asked for is read, from where it lies, and reading in order goes
// on where it stood.
TEST(FileLoader, ReadsARangeOutOfOrderOrAgainFromWhereItLies)
{
    TempDir dir;
    dir.write("ten.txt", "0123456789");
    FileLoader loader;
    ASSERT_EQ(loader.open(realDisk, dir.withSlash() + "ten.txt", 100), ReadFileResult::Ok);
    const std::span<std::uint8_t> bytes = loader.bytes();
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{'-'});
    ASSERT_TRUE(loader.loadRange(7, 3)); // the end first
    EXPECT_EQ(text(bytes), "-------789");
    EXPECT_EQ(loader.loadedSize(), 0u);
    ASSERT_TRUE(loader.loadRange(0, 3)); // then in order from the start
    EXPECT_EQ(text(bytes), "012----789");
    EXPECT_EQ(loader.loadedSize(), 3u);
    std::fill(bytes.begin(), bytes.begin() + 3, std::uint8_t{'-'}); // given back
    ASSERT_TRUE(loader.loadRange(1, 4));                            // again, and on in order
    EXPECT_EQ(text(bytes), "-1234--789");
    EXPECT_EQ(loader.loadedSize(), 5u);
    EXPECT_FALSE(loader.loadRange(8, 3));
    EXPECT_FALSE(loader.loadRange(11, 0));
    ASSERT_TRUE(loader.loadUpTo(7));
    EXPECT_EQ(text(bytes), "-123456789");
    ASSERT_EQ(loader.loadAll(), ReadFileResult::Ok);
    EXPECT_EQ(text(bytes.subspan(1)), "123456789");
}

} // namespace
} // namespace vistorra
