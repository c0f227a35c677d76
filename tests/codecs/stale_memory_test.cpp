// The prepared file never depends on what memory held before: every fixture of every decoder
// is prepared twice, once with each new allocation of this program filled with zero bytes and
// once with 0xFF bytes, and the two files must be the same byte for byte. This catches bits
// past the width of 1- and 4-bit rows, row padding, and pixels or buffers a decoder reads
// before it writes them. The program's own allocations (the bitmap, the decoders' working
// buffers) go through operator new, which this test program replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "support/memory_disk.h"
#include "wallpaper/prepare.h"

namespace {

std::atomic<unsigned char> fillByte{0};

void* filledAllocation(std::size_t size) noexcept
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        std::memset(p, fillByte.load(std::memory_order_relaxed), size);
    }
    return p;
}

void* filledOrThrow(std::size_t size)
{
    if (void* p = filledAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return filledOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return filledOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return filledAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return filledAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::MemoryDisk;

const fs::path kData = fs::path(VISTORRA_TEST_DATA);

std::string readWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of tests/data, by its path relative to it with "/" between names.
std::vector<std::string> allFixtures()
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(kData)) {
        if (entry.is_regular_file()) {
            out.push_back(fs::relative(entry.path(), kData).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool isPictureFixture(const std::string& relative)
{
    const std::string extension = fs::path(relative).extension().string();
    return extension.size() > 1 && findFormat(std::string_view(extension).substr(1)) != nullptr;
}

// The prepared file, or "" when the picture is refused.
std::string prepareWith(unsigned char fill, MemoryDisk& disk, const std::string& relative)
{
    fillByte = fill;
    disk.files.remove(disk.path(kPreparedFileName));
    std::string prepared;
    try {
        PrepareWallpaperBitmap(disk.files, disk.path(relative), disk.withSeparator());
        prepared = disk.read(kPreparedFileName);
    } catch (const std::exception&) {
    }
    fillByte = 0;
    return prepared;
}

TEST(StaleMemory, EveryFixtureIsPreparedTheSameWhateverMemoryHeld)
{
    // The whole of tests/data on a disk in memory, so that companion files (a Dr. Halo
    // picture's palette) are beside their pictures there too.
    MemoryDisk disk;
    const std::vector<std::string> fixtures = allFixtures();
    for (const std::string& relative : fixtures) {
        const fs::path parent = fs::path(relative).parent_path();
        if (!parent.empty()) {
            disk.mkdir(parent.generic_string());
        }
        disk.write(relative, readWhole(kData / relative));
    }
    int pictures = 0;
    int prepared = 0;
    for (const std::string& relative : fixtures) {
        if (!isPictureFixture(relative)) {
            continue;
        }
        ++pictures;
        const std::string zeros = prepareWith(0x00, disk, relative);
        const std::string ones = prepareWith(0xFF, disk, relative);
        EXPECT_EQ(zeros.empty(), ones.empty()) << relative;
        if (zeros.empty() || ones.empty()) {
            continue;
        }
        ++prepared;
        EXPECT_EQ(zeros.size(), ones.size()) << relative;
        const auto differ = std::mismatch(zeros.begin(), zeros.end(), ones.begin(), ones.end());
        EXPECT_TRUE(differ.first == zeros.end())
            << relative << ": first differing byte at offset " << (differ.first - zeros.begin());
    }
    // The walk found the fixtures, and most of them decode.
    EXPECT_GT(pictures, 300);
    EXPECT_GT(prepared, pictures / 2);
}

} // namespace
} // namespace vistorra
