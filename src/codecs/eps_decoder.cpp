// Encapsulated PostScript, shown by its TIFF preview. The PostScript itself is a program: a
// file without a TIFF preview (plain text, or a metafile preview only) is drawn only by the
// program's PostScript service, which runs the interpreter in a sandbox; where there is none,
// a metafile preview is drawn instead, and plain PostScript is not shown at all.
//
// From a stream, the header is loaded first, then the part that is shown: the TIFF preview
// streams on through the TIFF decoder, the PostScript and a metafile are loaded whole.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "codecs/decoders.h"

namespace vistorra {
namespace {

// The DOS EPS binary header: magic, then offset and length of the PostScript, the metafile
// preview and the TIFF preview (little-endian 32-bit each), then a checksum.
constexpr std::size_t kHeaderSize = 30;
constexpr std::uint8_t kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr std::size_t kPostScriptOffsetAt = 4;
constexpr std::size_t kPostScriptLengthAt = 8;
constexpr std::size_t kMetafileOffsetAt = 12;
constexpr std::size_t kMetafileLengthAt = 16;
constexpr std::size_t kTiffOffsetAt = 20;
constexpr std::size_t kTiffLengthAt = 24;

std::uint32_t u32le(std::span<const std::uint8_t> data, std::size_t at)
{
    return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
           std::uint32_t{data[at + 3]} << 24;
}

bool startsWith(std::span<const std::uint8_t> data, std::string_view prefix)
{
    if (data.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (data[i] != static_cast<std::uint8_t>(prefix[i])) {
            return false;
        }
    }
    return true;
}

DecodeStatus renderPostScript(const DecodeInput& input, std::span<const std::uint8_t> document,
                              const DecodeLimits& limits, Bitmap& out)
{
    if (input.services == nullptr) {
        return DecodeStatus::Unsupported;
    }
    const DecodeStatus status = input.services->renderPostScript(document, limits, out);
    if (status != DecodeStatus::Ok) {
        out = Bitmap{};
    }
    return status;
}

} // namespace

DecodeStatus decodeEps(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    out = Bitmap{};
    const std::span<const std::uint8_t> data = input.bytes;
    if (!input.load(data.data(), std::min(data.size(), kHeaderSize))) {
        return DecodeStatus::Truncated;
    }
    if (startsWith(data, "%!")) {
        // PostScript without a preview
        return input.load(data.data(), data.size()) ? renderPostScript(input, data, limits, out)
                                                    : DecodeStatus::Truncated;
    }
    if (data.size() < kHeaderSize) {
        return DecodeStatus::Truncated;
    }
    for (std::size_t i = 0; i < sizeof kMagic; ++i) {
        if (data[i] != kMagic[i]) {
            return DecodeStatus::Corrupt;
        }
    }
    const std::uint64_t offset = u32le(data, kTiffOffsetAt);
    const std::uint64_t length = u32le(data, kTiffLengthAt);
    if (offset == 0 || length == 0) {
        const std::uint64_t psOffset = u32le(data, kPostScriptOffsetAt);
        const std::uint64_t psLength = u32le(data, kPostScriptLengthAt);
        if (psOffset < kHeaderSize || psOffset > data.size() || psLength > data.size() - psOffset) {
            return DecodeStatus::Corrupt;
        }
        if (!input.load(data.data() + psOffset, psLength)) {
            return DecodeStatus::Truncated;
        }
        const DecodeStatus drawn = renderPostScript(input, data.subspan(psOffset, psLength), limits, out);
        if (drawn != DecodeStatus::Unsupported) {
            return drawn;
        }
        // No safe interpreter here: the metafile preview, when there is one, is the next best.
        const std::uint64_t wmfOffset = u32le(data, kMetafileOffsetAt);
        const std::uint64_t wmfLength = u32le(data, kMetafileLengthAt);
        if (wmfOffset < kHeaderSize || wmfLength == 0 || wmfOffset > data.size() ||
            wmfLength > data.size() - wmfOffset) {
            return DecodeStatus::Unsupported;
        }
        if (!input.load(data.data() + wmfOffset, wmfLength)) {
            return DecodeStatus::Truncated;
        }
        return decodeWmf(input.embedded(data.subspan(wmfOffset, wmfLength)), limits, out);
    }
    if (offset < kHeaderSize || offset > data.size()) {
        return DecodeStatus::Corrupt;
    }
    if (length > data.size() - offset) {
        return DecodeStatus::Truncated;
    }
    const DecodeInput preview(data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)),
                              input.streamed, input.services);
    return decodeTiff(preview, limits, out);
}

} // namespace vistorra
