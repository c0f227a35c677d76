// Windows metafiles, drawn by our own record player (by the system's where the build has no
// canvas: Windows) onto a white 24-bit bitmap at their natural size. A placeable file states
// its bounds and units per inch. A plain one has its size from the window its records set
// first, or else from the bounds of what they draw, in units taken as pixels at 96 dots per
// inch, or as twips (1440 per inch, what most writers use for large extents) when the extent
// is larger than 2048 units.
#include <algorithm>
#include <cmath>

#include "codecs/decoders.h"
#include "codecs/metafile/bounds_canvas.h"
#include "codecs/metafile/wmf_player.h"
#include "codecs/metafile_format.h"

namespace vistorra {

using namespace metafile;

namespace {

constexpr double kLargePlainExtent = 2048;

// Every record's size must keep it inside the file: checked before anything is drawn.
DecodeStatus checkRecordSizes(std::span<const std::uint8_t> data, const WmfHeader& header)
{
    std::size_t at = header.recordsStart;
    while (at < data.size()) {
        if (data.size() - at < 6) {
            return DecodeStatus::Ok; // padding after the last record
        }
        const std::uint8_t* p = data.data() + at;
        const std::uint64_t size =
            std::uint64_t{p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24} * 2;
        const std::uint16_t function = static_cast<std::uint16_t>(p[4] | p[5] << 8);
        if (function == 0) { // META_EOF
            return DecodeStatus::Ok;
        }
        if (size < 6) {
            return DecodeStatus::Corrupt;
        }
        if (size > data.size() - at) {
            return DecodeStatus::Truncated;
        }
        at += static_cast<std::size_t>(size);
    }
    return DecodeStatus::Ok;
}

// The extent of what a plain file draws, in its logical units.
bool drawnBounds(std::span<const std::uint8_t> data, const WmfHeader& header, Rect& bounds)
{
    BoundsCanvas canvas;
    PlayerSetup setup;
    setup.windowOnly = true;
    setup.initialWindowExt = {1, 1};
    setup.outputWidth = 1;
    setup.outputHeight = 1;
    setup.objectSlots = header.objects;
    setup.maxPicturePixels = 4096;
    GdiPlayer player(canvas, setup);
    if (playWmf(data, header, player) != DecodeStatus::Ok || canvas.empty()) {
        return false;
    }
    bounds = canvas.bounds();
    return bounds.width() > 0 && bounds.height() > 0;
}

class WmfFormat final : public MetafileFormat {
public:
    using MetafileFormat::MetafileFormat;

private:
    DecodeStatus readFileHeader() override { return readWmfHeader(bytes(), header_); }
    DecodeStatus checkRecords() const override { return checkRecordSizes(bytes(), header_); }
    DecodeStatus measure(double& width, double& height) override
    {
        const std::span<const std::uint8_t> data = bytes();
        double unitsPerInch = header_.unitsPerInch;
        if (header_.placeable) {
            const Rect& box = header_.box;
            origin_ = {std::min(box.left, box.right), std::min(box.top, box.bottom)};
            extent_ = {std::fabs(box.right - box.left), std::fabs(box.bottom - box.top)};
        } else {
            if (!wmfFirstWindow(data, header_, origin_, extent_)) {
                Rect bounds;
                if (!drawnBounds(data, header_, bounds)) {
                    return DecodeStatus::Corrupt;
                }
                origin_ = {bounds.left, bounds.top};
                extent_ = {bounds.width(), bounds.height()};
            }
            unitsPerInch = std::max(std::fabs(extent_.x), std::fabs(extent_.y)) > kLargePlainExtent ? 1440 : 96;
        }
        width = std::fabs(extent_.x) * 96 / unitsPerInch;
        height = std::fabs(extent_.y) * 96 / unitsPerInch;
        return DecodeStatus::Ok;
    }
    SystemMetafile forSystem(std::int32_t width, std::int32_t height) const override
    {
        return {.kind = SystemMetafile::Kind::Windows,
                .records = bytes().subspan(header_.headerStart),
                .width = width,
                .height = height};
    }
    PlayerSetup playerSetup(std::int32_t, std::int32_t) const override
    {
        PlayerSetup setup;
        setup.windowOnly = true;
        setup.initialWindowOrg = origin_;
        setup.initialWindowExt = extent_;
        setup.objectSlots = header_.objects;
        return setup;
    }
    DecodeStatus play(Canvas& canvas, const PlayerSetup& ready) const override
    {
        GdiPlayer player(canvas, ready);
        return playWmf(bytes(), header_, player);
    }

    WmfHeader header_;
    Point origin_;
    Point extent_;
};

} // namespace

DecodeStatus decodeWmf(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    WmfFormat format(input, limits);
    return runMetafileDecoder(format, limits, out);
}

} // namespace vistorra
