// The Windows build has no canvas to draw metafiles on (cairo is Linux's): without the system's
// player, which the program lends the decoders (tests/decoder_services/gdi_metafile_player_test), every
// metafile, and an EPS file whose only preview is one, is refused as Unsupported with an empty
// bitmap, while the limits and the checks of a file's header and record framing answer as on
// Linux.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/decoders.h"
#include "codecs/format_registry.h"
#include "codecs/metafile_builder.h"

namespace vistorra {
namespace {

using testing::EmfBuilder;
using testing::readBytes;
using testing::WmfBuilder;

const std::string kData = VISTORRA_TEST_DATA;

std::vector<std::uint8_t> fixture(const char* name)
{
    return readBytes(kData + "/" + name);
}

TEST(MetafileWithoutCanvas, EachFileIsRefusedCleanly)
{
    std::vector<std::uint8_t> wmfRecordPastEnd =
        WmfBuilder::placeable(0, 0, 1440, 720, 1440).rectangle(0, 0, 10, 10).finish();
    wmfRecordPastEnd[40] = 0xFF; // the rectangle record's size, in words
    wmfRecordPastEnd[41] = 0x7F;
    const std::vector<std::uint8_t> emf = EmfBuilder(96, 48).rectangle(0, 0, 10, 10).finish();
    const struct {
        const char* what;
        DecodeStatus (*decode)(const DecodeInput&, const DecodeLimits&, Bitmap&);
        std::vector<std::uint8_t> file;
        DecodeLimits limits;
        DecodeStatus want;
    } cases[] = {
        {"a real WMF", decodeWmf, fixture("wmf/office_clipart.wmf"), {}, DecodeStatus::Unsupported},
        {"a real EMF", decodeEmf, fixture("emf/office_chart.emf"), {}, DecodeStatus::Unsupported},
        {"an EMF made here", decodeEmf, emf, {}, DecodeStatus::Unsupported},
        {"an EPS with only a metafile preview",
         decodeEps,
         fixture("eps/wmf_preview.eps"),
         {},
         DecodeStatus::Unsupported},
        {"an EMF beyond the limits", decodeEmf, emf, {.maxWidth = 95}, DecodeStatus::TooLarge},
        {"a WMF cut in its header",
         decodeWmf,
         std::vector<std::uint8_t>(wmfRecordPastEnd.begin(), wmfRecordPastEnd.begin() + 16),
         {},
         DecodeStatus::Truncated},
        {"a WMF record past the end", decodeWmf, wmfRecordPastEnd, {}, DecodeStatus::Truncated},
        {"an EMF without its signature",
         decodeEmf,
         [&] {
             std::vector<std::uint8_t> file = emf;
             file[40] = 'X';
             return file;
         }(),
         {},
         DecodeStatus::Corrupt},
        {"an EPS whose metafile preview is broken",
         decodeEps,
         fixture("eps/wmf_preview_only.eps"),
         {},
         DecodeStatus::Corrupt},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(c.decode(c.file, c.limits, bitmap), c.want) << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

} // namespace
} // namespace vistorra
