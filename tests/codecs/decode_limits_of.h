#pragma once
// The limits every decoder honours: a picture beyond the caller's maximum width, height, pixel
// count or allocation fails with TooLarge and an empty bitmap before its pixels are allocated,
// and one that fits is not refused. A test program instantiates DecodeLimitsOf with its rows.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/format_registry.h"
#include "codecs/picture_compare.h"

namespace vistorra::testing {

struct LimitCase {
    const char* fixture; // under tests/data; its extension picks the decoder
};

inline std::ostream& operator<<(std::ostream& out, const LimitCase& c)
{
    return out << c.fixture;
}

inline const FormatRow& rowOf(const std::string& path)
{
    const FormatRow* row = findFormat(path.substr(path.find_last_of('.') + 1));
    if (row == nullptr) {
        throw std::runtime_error("no registry row for " + path);
    }
    return *row;
}

class DecodeLimitsOf : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DecodeLimitsOf, EveryLimitIsHonouredAndAPictureThatFitsPasses)
{
    const std::string path = std::string(VISTORRA_TEST_DATA) + "/" + GetParam().fixture;
    const std::vector<std::uint8_t> bytes = readBytes(path);
    const FormatRow& row = rowOf(path);

    Bitmap whole;
    ASSERT_EQ(row.decode(bytes, {}, whole), DecodeStatus::Ok);
    const std::int64_t width = whole.width();
    const std::int64_t height = whole.height();
    const std::uint64_t fileSize = whole.fileBytes().size();

    const struct {
        const char* what;
        DecodeLimits limits;
        DecodeStatus want;
    } cases[] = {
        {"width one short", {.maxWidth = width - 1}, DecodeStatus::TooLarge},
        {"height one short", {.maxHeight = height - 1}, DecodeStatus::TooLarge},
        {"pixels one short", {.maxPixels = static_cast<std::uint64_t>(width * height) - 1}, DecodeStatus::TooLarge},
        {"allocation one short of the file", {.maxAllocation = fileSize - 1}, DecodeStatus::TooLarge},
        {"exactly its size",
         {.maxWidth = width, .maxHeight = height, .maxPixels = static_cast<std::uint64_t>(width * height)},
         DecodeStatus::Ok},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(row.decode(bytes, c.limits, bitmap), c.want) << c.what;
        EXPECT_EQ(bitmap.empty(), c.want != DecodeStatus::Ok) << c.what;
    }
}

} // namespace vistorra::testing
