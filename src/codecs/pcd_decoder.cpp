// Kodak Photo CD image packs (pcd). A pack holds one photograph at several resolutions; the
// three smallest are stored uncompressed at fixed places, the larger ones Huffman-coded after
// them. We read the Base image, 768 x 512, which every pack has, and turn it upright as the
// pack's attributes say.
//
// The file is a run of 2048-byte sectors. Sector 1 begins the image pack information with
// "PCD_IPI"; its byte 0x602 (0xE02 in the file) holds the image's rotation in its two low
// bits. The Base image starts at sector 96 in PhotoYCC with 4:2:0 chroma: for each pair of
// picture rows, two rows of luma (768 bytes each), then one row of C1 and one of C2 (384
// bytes each), each chroma sample sitting on the even pixel of an even row.
#include <array>
#include <cmath>
#include <cstring>

#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::size_t kSectorSize = 2048;
constexpr std::size_t kSignatureOffset = kSectorSize;
constexpr char kSignature[] = "PCD_IPI";
constexpr std::size_t kSignatureSize = sizeof kSignature - 1;
constexpr std::size_t kAttributesOffset = kSectorSize + 0x602;
constexpr std::size_t kBaseOffset = 96 * kSectorSize;

constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr int kChromaWidth = kBaseWidth / 2;
constexpr int kChromaHeight = kBaseHeight / 2;
constexpr std::size_t kRowPairSize = 2 * kBaseWidth + 2 * kChromaWidth;
constexpr std::size_t kBaseSize = kRowPairSize * kChromaHeight;

// How the stored picture is turned to stand upright.
enum class Turn { None, Left, HalfTurn, Right };

// PhotoYCC to display RGB. Luma and the two chroma values are expanded with Kodak's published
// factors (1.3584 Y, 2.2179 (C1 - 156), 1.8215 (C2 - 137)) and combined for primaries close to
// Rec. 709 (R = L + C2, G = L - 0.194 C1 - 0.509 C2, B = L + C1). That gives 0 to 346 for the
// range of white the format keeps above 100%; it is scaled linearly into 0 to 255 and the rest
// clipped. ImageMagick draws the same picture within one level.
//
// Each table holds one term in 16.16 fixed point, scaled to 0-255 already.
constexpr double kToEightBits = 255.0 / 346.0;
constexpr int kFractionBits = 16;

using Term = std::array<std::int32_t, 256>;

Term makeTerm(double factor, int offset)
{
    Term term{};
    for (int v = 0; v < 256; ++v) {
        term[static_cast<std::size_t>(v)] =
            static_cast<std::int32_t>(std::lround(factor * (v - offset) * kToEightBits * (1 << kFractionBits)));
    }
    return term;
}

struct YccTables {
    Term luma = makeTerm(1.3584, 0);
    Term redFromC2 = makeTerm(1.8215, 137);
    Term greenFromC1 = makeTerm(-0.194 * 2.2179, 156);
    Term greenFromC2 = makeTerm(-0.509 * 1.8215, 137);
    Term blueFromC1 = makeTerm(2.2179, 156);
};

const YccTables& yccTables()
{
    static const YccTables tables;
    return tables;
}

std::uint8_t toChannel(std::int32_t fixed)
{
    const std::int32_t value = (fixed + (1 << (kFractionBits - 1))) >> kFractionBits;
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Converts stored row y into BGR pixels. Chroma between the samples is interpolated linearly
// (the average of the two or four nearest samples), the last row and column repeating theirs.
void convertRow(const std::uint8_t* base, int y, std::uint8_t* bgr)
{
    const YccTables& t = yccTables();
    const std::uint8_t* luma = base + static_cast<std::size_t>(y / 2) * kRowPairSize + (y % 2) * kBaseWidth;
    const int chromaRow = y / 2;
    const int nextChromaRow = y % 2 == 1 && chromaRow + 1 < kChromaHeight ? chromaRow + 1 : chromaRow;
    const std::uint8_t* c1a = base + static_cast<std::size_t>(chromaRow) * kRowPairSize + 2 * kBaseWidth;
    const std::uint8_t* c1b = base + static_cast<std::size_t>(nextChromaRow) * kRowPairSize + 2 * kBaseWidth;
    const std::uint8_t* c2a = c1a + kChromaWidth;
    const std::uint8_t* c2b = c1b + kChromaWidth;

    // Sums of the two rows' samples, column by column.
    std::array<std::uint16_t, kChromaWidth> c1Sum;
    std::array<std::uint16_t, kChromaWidth> c2Sum;
    for (int i = 0; i < kChromaWidth; ++i) {
        c1Sum[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c1a[i] + c1b[i]);
        c2Sum[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(c2a[i] + c2b[i]);
    }
    for (int x = 0; x < kBaseWidth; ++x) {
        const auto i = static_cast<std::size_t>(x / 2);
        const std::size_t next = x % 2 == 1 && i + 1 < kChromaWidth ? i + 1 : i;
        const auto c1 = static_cast<std::size_t>((c1Sum[i] + c1Sum[next] + 2) >> 2);
        const auto c2 = static_cast<std::size_t>((c2Sum[i] + c2Sum[next] + 2) >> 2);
        const std::int32_t l = t.luma[luma[x]];
        std::uint8_t* p = bgr + 3 * static_cast<std::size_t>(x);
        p[0] = toChannel(l + t.blueFromC1[c1]);
        p[1] = toChannel(l + t.greenFromC1[c1] + t.greenFromC2[c2]);
        p[2] = toChannel(l + t.redFromC2[c2]);
    }
}

// Where stored pixel (x, y) lands in the upright picture, as the first pixel of the stored row
// and the step from one pixel of the row to the next.
struct Placement {
    std::uint8_t* first;
    std::ptrdiff_t step;
};

Placement placeRow(Bitmap& out, Turn turn, int y)
{
    const auto stride = static_cast<std::ptrdiff_t>(out.stride());
    switch (turn) {
    case Turn::None:
        return {out.row(y), 3};
    case Turn::HalfTurn:
        return {out.row(kBaseHeight - 1 - y) + 3 * (kBaseWidth - 1), -3};
    case Turn::Left:
        // The stored row becomes column y, read from the bottom up; rows are stored bottom-up,
        // so going up the picture is going forward in memory.
        return {out.row(kBaseWidth - 1) + 3 * y, stride};
    case Turn::Right:
        // The stored row becomes column height-1-y, read from the top down.
        return {out.row(0) + 3 * (kBaseHeight - 1 - y), -stride};
    }
    return {out.row(y), 3};
}

class PcdFormat final : public PictureFormat {
public:
    explicit PcdFormat(std::span<const std::uint8_t> data) : data_(data) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (data_.size() < kSignatureOffset + kSignatureSize || data_.size() <= kAttributesOffset) {
            return DecodeStatus::Truncated;
        }
        if (std::memcmp(data_.data() + kSignatureOffset, kSignature, kSignatureSize) != 0) {
            return DecodeStatus::Corrupt;
        }
        turn_ = static_cast<Turn>(data_[kAttributesOffset] & 0x03);
        const bool sideways = turn_ == Turn::Left || turn_ == Turn::Right;
        header.width = sideways ? kBaseHeight : kBaseWidth;
        header.height = sideways ? kBaseWidth : kBaseHeight;
        header.scratchBytes = 3 * kBaseWidth; // one stored row, before it is turned
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader&) override
    {
        return data_.size() < kBaseOffset + kBaseSize ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> bgr) override
    {
        const std::uint8_t* base = data_.data() + kBaseOffset;
        for (int y = 0; y < kBaseHeight; ++y) {
            const Placement place = placeRow(out, turn_, y);
            if (turn_ == Turn::None) {
                convertRow(base, y, place.first);
                continue;
            }
            convertRow(base, y, bgr.data());
            std::uint8_t* target = place.first;
            for (int x = 0; x < kBaseWidth; ++x, target += place.step) {
                std::memcpy(target, bgr.data() + 3 * x, 3);
            }
        }
        return DecodeStatus::Ok;
    }

private:
    std::span<const std::uint8_t> data_;
    Turn turn_ = Turn::None;
};

} // namespace

DecodeStatus decodePcd(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PcdFormat format(input.bytes);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
