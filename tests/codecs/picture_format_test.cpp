// The decoder runner over a format made up for the test: whoever allocates the bitmap (the
// runner at the layout, the runner as a stored file, the format from its own surface), the
// limits are checked on the layout with the format's buffers before anything of the picture's
// size is allocated or decoded, and the bitmap is empty unless the decode succeeded.
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "codecs/picture_format.h"

namespace vistorra {
namespace {

// A 1000 × 1000 24-bit picture: a bitmap file of 3,000,054 bytes.
constexpr std::int64_t kSide = 1000;
constexpr std::uint64_t kBitmapFileBytes = 3'000'054;

class MadeUpFormat final : public PictureFormat {
public:
    MadeUpFormat(BitmapAllocation allocation, std::uint64_t ownBufferBytes, DecodeStatus decoded)
        : allocation_(allocation), ownBufferBytes_(ownBufferBytes), decoded_(decoded)
    {
    }
    DecodeStatus readHeader(PictureHeader& header) override
    {
        header.width = kSide;
        header.height = kSide;
        header.bitsPerPixel = 24;
        header.allocation = allocation_;
        header.ownBufferBytes = ownBufferBytes_;
        header.verbatimFileBytes = 100; // the stored file is small, whatever it unpacks to
        return DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        decodeCalled = true;
        bitmapGiven = out.fileBytes().size();
        if (allocation_ == BitmapAllocation::Format) {
            BitmapLayout layout{static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide), 24};
            if (const DecodeStatus s = out.allocate(layout, {}); s != DecodeStatus::Ok) {
                return s;
            }
        }
        return decoded_;
    }

    bool decodeCalled = false;
    std::size_t bitmapGiven = 0;

private:
    BitmapAllocation allocation_;
    std::uint64_t ownBufferBytes_;
    DecodeStatus decoded_;
};

struct RunCase {
    const char* name;
    BitmapAllocation allocation;
    std::uint64_t ownBufferBytes;
    std::uint64_t maxAllocation;
    DecodeStatus decoded;  // what the format's decode answers
    DecodeStatus expected; // what the run answers
    bool decodes;          // whether the format's decode is reached
    std::size_t given;     // the bitmap's bytes when the decode is reached
    std::size_t kept;      // the bitmap's bytes after the run
};

std::ostream& operator<<(std::ostream& out, const RunCase& c)
{
    return out << c.name;
}

constexpr std::uint64_t kFits = kBitmapFileBytes + 500;
constexpr std::uint64_t kTight = kBitmapFileBytes;
constexpr std::size_t kFile = kBitmapFileBytes;

const RunCase kRunCases[] = {
    {"LayoutFits", BitmapAllocation::Layout, 500, kFits, DecodeStatus::Ok, DecodeStatus::Ok, true, kFile, kFile},
    {"LayoutWithItsBuffersTooLarge", BitmapAllocation::Layout, 501, kFits, DecodeStatus::Ok, DecodeStatus::TooLarge,
     false, 0, 0},
    {"LayoutDecodeFails", BitmapAllocation::Layout, 0, kFits, DecodeStatus::Corrupt, DecodeStatus::Corrupt, true, kFile,
     0},
    // A small stored file that unpacks beyond the limits is refused as the bomb it is.
    {"VerbatimFileFits", BitmapAllocation::VerbatimFile, 0, kTight, DecodeStatus::Ok, DecodeStatus::Ok, true, 100, 100},
    {"VerbatimFileUnpacksTooLarge", BitmapAllocation::VerbatimFile, 0, kTight - 1, DecodeStatus::Ok,
     DecodeStatus::TooLarge, false, 0, 0},
    {"VerbatimFileDecodeFails", BitmapAllocation::VerbatimFile, 0, kTight, DecodeStatus::Truncated,
     DecodeStatus::Truncated, true, 100, 0},
    // The format draws on a surface of its own first: the surface counts with the bitmap.
    {"FormatFits", BitmapAllocation::Format, 500, kFits, DecodeStatus::Ok, DecodeStatus::Ok, true, 0, kFile},
    {"FormatWithItsSurfaceTooLarge", BitmapAllocation::Format, 501, kFits, DecodeStatus::Ok, DecodeStatus::TooLarge,
     false, 0, 0},
    {"FormatDecodeFailsAfterItAllocated", BitmapAllocation::Format, 0, kFits, DecodeStatus::Corrupt,
     DecodeStatus::Corrupt, true, 0, 0},
};

class DecoderRunner : public ::testing::TestWithParam<RunCase> {};

TEST_P(DecoderRunner, ChecksTheLimitsBeforeTheDecodeAndKeepsABitmapOnlyWhenItSucceeds)
{
    const RunCase& c = GetParam();
    MadeUpFormat format(c.allocation, c.ownBufferBytes, c.decoded);
    DecodeLimits limits;
    limits.maxAllocation = c.maxAllocation;
    Bitmap out;
    EXPECT_EQ(runDecoder(format, limits, out), c.expected);
    EXPECT_EQ(format.decodeCalled, c.decodes);
    if (c.decodes) {
        EXPECT_EQ(format.bitmapGiven, c.given);
    }
    EXPECT_EQ(out.fileBytes().size(), c.kept);
    EXPECT_EQ(out.isVerbatim(), c.allocation == BitmapAllocation::VerbatimFile && c.kept > 0);
}

INSTANTIATE_TEST_SUITE_P(Allocations, DecoderRunner, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vistorra
