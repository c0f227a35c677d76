#pragma once
// A fixture decoded and compared with the picture it must give, for the decoder tests that
// keep a reference PPM beside (or under expected/ beside) each fixture. Prepared as a change
// prepares it: prepared_fixture.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/format_registry.h"
#include "picture_compare.h"

namespace vistorra::testing {

struct FixtureCase {
    const char* file;      // in the family's data folder
    int bitsPerPixel;      // of the decoded bitmap
    std::uint32_t palette; // colour table entries
    int tolerance;         // largest difference from the reference in any sample
};

inline std::ostream& operator<<(std::ostream& out, const FixtureCase& c)
{
    return out << c.file;
}

inline RgbPicture pixelsOf(const Bitmap& bitmap)
{
    const std::span<const std::uint8_t> file = bitmap.fileBytes();
    return readBmp(std::vector<std::uint8_t>(file.begin(), file.end()));
}

// Decodes `picture` and checks the bitmap's depth and colour table, then every sample against
// the PPM `reference`.
inline void expectDecodesLike(DecodeFunction decode, const std::string& picture, const std::string& reference,
                              const FixtureCase& c)
{
    Bitmap bitmap;
    ASSERT_EQ(decode(readBytes(picture), {}, bitmap), DecodeStatus::Ok);
    const RgbPicture decoded = pixelsOf(bitmap);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(decoded.paletteEntries, c.palette);

    const RgbPicture expected = readPpm(readBytes(reference));
    ASSERT_EQ(expected.error, "") << reference;
    const int difference = maxDifference(decoded, expected);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, c.tolerance);
}

// The fixture c.file of folder decoded and compared with folder/expected/<its name>.ppm.
inline void expectDecodesLikeExpected(DecodeFunction decode, const std::filesystem::path& folder, const FixtureCase& c)
{
    expectDecodesLike(decode, (folder / c.file).string(),
                      (folder / "expected" / std::filesystem::path(c.file).replace_extension(".ppm")).string(), c);
}

// The names of the regular files in dir with the extension (with its dot), sorted: a family's
// fixtures, each a case of a parameterised test.
inline std::vector<std::string> fixtureFilesIn(const std::filesystem::path& dir, std::string_view extension)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fixture's file name as the name of its test case.
inline std::string fixtureTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

} // namespace vistorra::testing
