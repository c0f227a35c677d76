#pragma once
// What the Photoshop decoder's two halves share: reading big-endian section lengths, and the
// pixel planes, which both the merged image and each layer channel store the same way: every
// row of one channel, then of the next, raw, PackBits (a table of each row's packed length
// first), or deflated (optionally as differences along each row). Both read a file that may
// be streamed (codecs/decode_input.h): front to back, each part loaded before it is read.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/byte_reader.h"
#include "codecs/decode_input.h"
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

// Walks a file front to back. Over a streamed input each part is loaded before it is read, and
// what lies behind is let go when the reader says so (letGo, pass); over an input present
// whole it only keeps the position.
class FileCursor {
public:
    explicit FileCursor(const DecodeInput& input)
        : bytes_(input.bytes), streamed_(input.streamed != nullptr), window_(input)
    {
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    bool streamed() const { return streamed_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    // The next n bytes, loaded, without moving on. False when the file ends (or can no longer
    // be read) first.
    bool peek(std::size_t n, std::span<const std::uint8_t>& out);
    // Moves on n bytes without loading them.
    bool skip(std::uint64_t n);
    bool take(std::size_t n, std::span<const std::uint8_t>& out) { return peek(n, out) && skip(n); }
    // Moves on n bytes that are never read, loading them and letting them go a window at a time
    // (the file is read in order, so they are loaded whatever we do), and with them everything
    // before.
    bool pass(std::uint64_t n);
    // Nothing before the position will be read again.
    void letGo() { window_.release(position_); }
    ForwardWindow& window() { return window_; }

private:
    std::span<const std::uint8_t> bytes_;
    bool streamed_;
    ForwardWindow window_;
    std::size_t position_ = 0;
};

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

// The same over a file read front to back: the cursor at the section's start (after its
// length), sectionEnd where the section ends. Sets the layer info's place and length, leaving
// the cursor there; only the lengths and keys on the way are read. False when there is none.
bool locateLayerInfo(FileCursor& cursor, std::size_t sectionEnd, bool large, std::size_t& at, std::size_t& length);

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
// each row as the bytes it held before compression. With a window over a streamed input (the
// planes starting at offset in it), each row's bytes are loaded just before it is read, and
// those of the rows before it are let go; then only the first channelsRead channels are read,
// and the PackBits counts of their rows are kept aside, as the table they come from lies
// behind the rows.
class StoredRows {
public:
    explicit StoredRows(const Planes& planes) : StoredRows(planes, nullptr, 0, planes.channels) {}
    StoredRows(const Planes& planes, ForwardWindow* window, std::size_t offset, std::uint32_t channelsRead)
        : planes_(planes), rowBytes_(planes.rowBytes()), window_(window), offset_(offset),
          rowsRead_(std::uint64_t{channelsRead} * planes.height)
    {
    }

    // The working memory the reader needs beyond the input, once started.
    std::uint64_t workingBytes() const;
    // Of those, the PackBits counts kept aside, which are allocated only once the table is
    // known to be in the file (tableFits).
    std::uint64_t keptCountBytes() const;
    bool tableFits() const;

    DecodeStatus start();
    DecodeStatus next(const std::uint8_t*& row);

    // Raw and PackBits planes can be read again from a row on: rewind goes back to a mark, and
    // a streamed input is loaded there anew.
    struct Mark {
        std::uint64_t index = 0;
        std::size_t cursor = 0;
    };
    Mark mark() const { return {index_, cursor_}; }
    void rewind(const Mark& mark)
    {
        index_ = mark.index;
        cursor_ = mark.cursor;
    }

private:
    // Tells the window which bytes of the planes are read next: everything before begin is done.
    bool reach(std::size_t begin, std::size_t end);
    // The PackBits table's entry for a row.
    std::size_t packedLength(std::uint64_t index) const;
    DecodeStatus unpackRow(std::uint64_t index);
    void undoPrediction();

    // Deflated planes come through this, a piece at a time.
    struct Feed final : InflateFeed {
        StoredRows* rows = nullptr;
        std::size_t begin = 0; // of the piece before
        bool reach(std::size_t end) override
        {
            const bool ok = rows->reach(begin, end);
            begin = end;
            return ok;
        }
    };

    Planes planes_;
    std::size_t rowBytes_;
    ForwardWindow* window_;
    std::size_t offset_;
    std::uint64_t rowsRead_;
    std::uint64_t index_ = 0;
    std::size_t cursor_ = 0; // PackBits: where the next row's bytes start
    WorkBuffer<std::uint8_t> buffer_;
    WorkBuffer<std::uint8_t> spare_;
    WorkBuffer<std::uint32_t> counts_; // PackBits, streamed: the packed length of each row read
    Feed feed_;
    InflateStream inflate_;
};

// One stored row's samples as 8-bit values: 16-bit ones scaled, 32-bit floats clamped to
// 0..1 and scaled linearly.
void toEightBits(const std::uint8_t* row, std::size_t width, std::uint16_t depth, std::uint8_t* out);

} // namespace vistorra::psd
