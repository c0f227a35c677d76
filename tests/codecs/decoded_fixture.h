#pragma once
// A fixture decoded and compared with the picture it must give, for the decoder tests that keep
// a reference PPM beside (or under expected/ beside) each fixture.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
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

} // namespace vistorra::testing
