// Windows enhanced metafiles, drawn by our own record player (by the system's where the build
// has no canvas: Windows) onto a white 24-bit bitmap at their natural size: the header's frame
// (hundredths of a millimetre) at 96 dots per inch, or the bounds of what the records draw
// when the frame says nothing. EMF+ records are drawn only when the file has no EMF records
// that draw the same picture, and when they draw anything at all.
#include "codecs/decoders.h"
#include "codecs/metafile/emf_player.h"
#include "codecs/metafile_format.h"

namespace vistorra {

using namespace metafile;

namespace {

// Every record's size must keep it inside the file: checked before anything is drawn.
DecodeStatus checkRecordSizes(std::span<const std::uint8_t> data, const EmfHeader& header)
{
    std::size_t at = header.headerSize;
    while (at < header.recordsEnd) {
        if (header.recordsEnd - at < 8) {
            return DecodeStatus::Truncated;
        }
        const std::uint8_t* p = data.data() + at;
        const std::uint32_t type = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        const std::uint32_t size = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint32_t>(p[7]) << 24;
        if (size < 8) {
            return DecodeStatus::Corrupt;
        }
        if (size > header.recordsEnd - at) {
            return DecodeStatus::Truncated;
        }
        if (type == 14) { // EMR_EOF
            return DecodeStatus::Ok;
        }
        at += size;
    }
    return DecodeStatus::Ok;
}

class EmfFormat final : public MetafileFormat {
public:
    using MetafileFormat::MetafileFormat;

private:
    DecodeStatus readFileHeader() override { return readEmfHeader(bytes(), header_); }
    DecodeStatus checkRecords() const override { return checkRecordSizes(bytes(), header_); }
    DecodeStatus measure(double& width, double& height) override
    {
        if (!emfPictureArea(header_, area_, width, height) || area_.width() <= 0 || area_.height() <= 0) {
            return DecodeStatus::Corrupt;
        }
        return DecodeStatus::Ok;
    }
    SystemMetafile forSystem(std::int32_t width, std::int32_t height) const override
    {
        return {.kind = SystemMetafile::Kind::Enhanced,
                .records = bytes(),
                .width = width,
                .height = height,
                .left = area_.left,
                .top = area_.top,
                .right = area_.right,
                .bottom = area_.bottom,
                .deviceDpiX = header_.deviceDpiX,
                .deviceDpiY = header_.deviceDpiY};
    }
    PlayerSetup playerSetup(std::int32_t width, std::int32_t height) const override
    {
        PlayerSetup setup;
        setup.deviceToOutput = then(Matrix::translation(-area_.left, -area_.top),
                                    Matrix::scaling(width / area_.width(), height / area_.height()));
        setup.deviceDpiX = header_.deviceDpiX;
        setup.deviceDpiY = header_.deviceDpiY;
        setup.objectSlots = header_.handles;
        return setup;
    }
    DecodeStatus play(Canvas& canvas, const PlayerSetup& ready) const override
    {
        const std::span<const std::uint8_t> data = bytes();
        GdiPlayer player(canvas, ready);
        const DecodeStatus s = playEmf(data, header_, player);
        if (s != DecodeStatus::Ok || !header_.emfPlusOnly || player.hasDrawn()) {
            return s;
        }
        // Marked as drawn by its EMF+ records alone, which draw nothing: GDI, which skips
        // them, draws the EMF records, and so do we.
        EmfHeader asEmf = header_;
        asEmf.emfPlusOnly = false;
        GdiPlayer again(canvas, ready);
        return playEmf(data, asEmf, again);
    }

    EmfHeader header_;
    Rect area_;
};

} // namespace

DecodeStatus decodeEmf(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    EmfFormat format(input, limits);
    return runMetafileDecoder(format, limits, out);
}

} // namespace vistorra
