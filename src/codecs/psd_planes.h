#pragma once
// What the Photoshop decoder's two halves share: reading big-endian section lengths, and the
// pixel planes, which both the merged image and each layer channel store the same way: every
// row of one channel, then of the next, raw, PackBits (a table of each row's packed length
// first), or deflated (optionally as differences along each row).

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/byte_reader.h"
#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"
#include "codecs/inflate_stream.h"

namespace vistorra::psd {

enum Compression : std::uint16_t {
    kRaw = 0,
    kPackBits = 1,
    kZip = 2,
    kZipPredicted = 3,
};

std::uint64_t u64be(ByteReader& reader);

// A length that large documents (version 2) store in 64 bits.
std::uint64_t sectionLength(ByteReader& reader, bool large);

// Whether an additional layer information block with this key has a 64-bit length in a
// large document.
bool hasLongLength(std::uint32_t key);

// Reads one additional layer information block ("8BIM" or "8B64", a key, a length, the data)
// and moves the reader past it and its padding. False when no block starts at the reader.
bool nextAdditionalBlock(ByteReader& reader, bool large, std::uint32_t& key, std::span<const std::uint8_t>& data);

// The layer info in a layer and mask section (given after the section's own length), from the
// layer count on: in its own block, or, when that is empty as in 16- and 32-bit documents, in
// a Layr, Lr16 or Lr32 block after the global layer mask. Empty when there is none.
std::span<const std::uint8_t> findLayerInfo(std::span<const std::uint8_t> section, bool large);

// Planes of equal size stored together, after their compression field.
struct Planes {
    std::span<const std::uint8_t> data;
    std::uint16_t compression = kRaw;
    std::uint32_t width = 0;
    std::uint32_t height = 0;   // rows of each plane
    std::uint32_t channels = 0; // planes stored (the PackBits table has a row count for each)
    std::uint16_t depth = 8;    // bits of a sample: 1, 8, 16 or 32
    bool large = false;         // PackBits row counts of 32 bits

    std::size_t rowBytes() const
    {
        return depth == 1 ? (std::size_t{width} + 7) / 8 : std::size_t{width} * (depth / 8);
    }
};

// Hands out the stored rows one after another: channel 0 from top to bottom, then channel 1,
// each row as the bytes it held before compression.
class StoredRows {
public:
    explicit StoredRows(const Planes& planes) : planes_(planes), rowBytes_(planes.rowBytes()) {}

    // The working memory the reader needs beyond the input, once started.
    std::uint64_t workingBytes() const;

    DecodeStatus start();
    DecodeStatus next(const std::uint8_t*& row);

private:
    DecodeStatus unpackRow(std::uint64_t index);
    void undoPrediction();

    Planes planes_;
    std::size_t rowBytes_;
    std::uint64_t index_ = 0;
    std::size_t cursor_ = 0; // PackBits: where the next row's bytes start
    WorkBuffer<std::uint8_t> buffer_;
    WorkBuffer<std::uint8_t> spare_;
    InflateStream inflate_;
};

// One stored row's samples as 8-bit values: 16-bit ones scaled, 32-bit floats clamped to
// 0..1 and scaled linearly.
void toEightBits(const std::uint8_t* row, std::size_t width, std::uint16_t depth, std::uint8_t* out);

} // namespace vistorra::psd
