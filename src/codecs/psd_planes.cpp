#include "codecs/psd_planes.h"

#include <cstring>

namespace vistorra::psd {

std::uint64_t u64be(ByteReader& reader)
{
    const std::uint64_t high = reader.u32be();
    return high << 32 | reader.u32be();
}

std::uint64_t sectionLength(ByteReader& reader, bool large)
{
    return large ? u64be(reader) : reader.u32be();
}

bool hasLongLength(std::uint32_t key)
{
    constexpr std::uint32_t kKeys[] = {
        0x4C4D736B, 0x4C723136, 0x4C723332, 0x4C617972, 0x4D743136, 0x4D743332, 0x4D74726E,
        0x416C7068, 0x464D736B, 0x6C6E6B32, 0x46456964, 0x46586964, 0x50785344,
    }; // LMsk Lr16 Lr32 Layr Mt16 Mt32 Mtrn Alph FMsk lnk2 FEid FXid PxSD
    for (const std::uint32_t k : kKeys) {
        if (key == k) {
            return true;
        }
    }
    return false;
}

bool nextAdditionalBlock(ByteReader& reader, bool large, std::uint32_t& key, std::span<const std::uint8_t>& data)
{
    constexpr std::uint32_t k8Bim = 0x3842494D;
    constexpr std::uint32_t k8B64 = 0x38423634;
    ByteReader block = reader;
    const std::uint32_t signature = block.u32be();
    key = block.u32be();
    if (!block.ok() || (signature != k8Bim && signature != k8B64)) {
        return false;
    }
    const std::uint64_t length = large && hasLongLength(key) ? u64be(block) : block.u32be();
    if (!block.ok() || length > block.remaining()) {
        return false;
    }
    data = block.subspan(static_cast<std::size_t>(length));
    // Writers pad a block to an even length or to four bytes; the next one starts with 8B.
    for (int pad = 0; pad < 3 && block.remaining() >= 2; ++pad) {
        ByteReader peek = block;
        if (peek.u16be() == 0x3842) {
            break;
        }
        block.skip(1);
    }
    reader = block;
    return true;
}

bool FileCursor::peek(std::size_t n, std::span<const std::uint8_t>& out)
{
    if (n > remaining() || !window_.reach(position_ + n)) {
        return false;
    }
    out = bytes_.subspan(position_, n);
    return true;
}

bool FileCursor::skip(std::uint64_t n)
{
    if (n > remaining()) {
        return false;
    }
    position_ += static_cast<std::size_t>(n);
    return true;
}

bool FileCursor::pass(std::uint64_t n)
{
    if (n > remaining()) {
        return false;
    }
    const std::size_t end = position_ + static_cast<std::size_t>(n);
    while (position_ < end) {
        const std::size_t step = end - position_ < ForwardWindow::kWindow ? end : position_ + ForwardWindow::kWindow;
        if (!window_.reach(step)) {
            return false;
        }
        position_ = step;
        window_.release(position_);
    }
    return true;
}

bool locateLayerInfo(FileCursor& cursor, std::size_t sectionEnd, bool large, std::size_t& at, std::size_t& length)
{
    const auto within = [&](std::uint64_t n) { return n <= sectionEnd - cursor.position(); };
    std::span<const std::uint8_t> bytes;
    const std::size_t lengthBytes = large ? 8 : 4;
    if (!within(lengthBytes) || !cursor.take(lengthBytes, bytes)) {
        return false;
    }
    ByteReader lengthReader(bytes);
    const std::uint64_t infoLength = sectionLength(lengthReader, large);
    if (!within(infoLength)) {
        return false;
    }
    if (infoLength > 0) {
        at = cursor.position();
        length = static_cast<std::size_t>(infoLength);
        return true;
    }
    // Empty, as in 16- and 32-bit documents: the global layer mask, then additional blocks.
    if (!within(4) || !cursor.take(4, bytes)) {
        return false;
    }
    const std::uint32_t maskLength = ByteReader(bytes).u32be();
    if (!within(maskLength) || !cursor.pass(maskLength)) {
        return false;
    }
    constexpr std::uint32_t k8Bim = 0x3842494D;
    constexpr std::uint32_t k8B64 = 0x38423634;
    constexpr std::uint32_t kLayr = 0x4C617972;
    constexpr std::uint32_t kLr16 = 0x4C723136;
    constexpr std::uint32_t kLr32 = 0x4C723332;
    constexpr std::size_t kLongestBlockHeader = 16;
    for (;;) {
        const std::size_t left = sectionEnd - cursor.position();
        if (!cursor.peek(left < kLongestBlockHeader ? left : kLongestBlockHeader, bytes)) {
            return false;
        }
        ByteReader block(bytes);
        const std::uint32_t signature = block.u32be();
        const std::uint32_t key = block.u32be();
        const std::uint64_t blockLength = large && hasLongLength(key) ? u64be(block) : block.u32be();
        if (!block.ok() || (signature != k8Bim && signature != k8B64)) {
            return false;
        }
        cursor.skip(block.position());
        if (!within(blockLength)) {
            return false;
        }
        if (key == kLayr || key == kLr16 || key == kLr32) {
            at = cursor.position();
            length = static_cast<std::size_t>(blockLength);
            return true;
        }
        if (!cursor.pass(blockLength)) {
            return false;
        }
        // Writers pad a block to an even length or to four bytes; the next one starts with 8B.
        for (int pad = 0; pad < 3 && within(2); ++pad) {
            if (!cursor.peek(2, bytes) || (bytes[0] == 0x38 && bytes[1] == 0x42)) {
                break;
            }
            cursor.skip(1);
        }
    }
}

std::span<const std::uint8_t> findLayerInfo(std::span<const std::uint8_t> section, bool large)
{
    const DecodeInput input(section);
    FileCursor cursor(input);
    std::size_t at = 0;
    std::size_t length = 0;
    if (!locateLayerInfo(cursor, section.size(), large, at, length)) {
        return {};
    }
    return section.subspan(at, length);
}

std::uint64_t StoredRows::workingBytes() const
{
    switch (planes_.compression) {
    case kPackBits:
        return rowBytes_ + keptCountBytes();
    case kZip:
    case kZipPredicted:
        return 2 * std::uint64_t{rowBytes_} + InflateStream::kWorkingBytes;
    default:
        return 0;
    }
}

std::uint64_t StoredRows::keptCountBytes() const
{
    return planes_.compression == kPackBits && window_ != nullptr ? rowsRead_ * sizeof(std::uint32_t) : 0;
}

bool StoredRows::tableFits() const
{
    const std::uint64_t entries = std::uint64_t{planes_.channels} * planes_.height;
    return planes_.compression != kPackBits || entries * (planes_.large ? 4 : 2) <= planes_.data.size();
}

DecodeStatus StoredRows::start()
{
    switch (planes_.compression) {
    case kRaw:
        return DecodeStatus::Ok;
    case kPackBits: {
        if (!tableFits()) {
            return DecodeStatus::Truncated;
        }
        const std::uint64_t tableBytes = std::uint64_t{planes_.channels} * planes_.height * (planes_.large ? 4 : 2);
        cursor_ = static_cast<std::size_t>(tableBytes);
        if (!buffer_.allocate(rowBytes_)) {
            return DecodeStatus::TooLarge;
        }
        if (window_ != nullptr) {
            if (!counts_.allocate(static_cast<std::size_t>(rowsRead_))) {
                return DecodeStatus::TooLarge;
            }
            if (!reach(0, static_cast<std::size_t>(rowsRead_ * (planes_.large ? 4 : 2)))) {
                return DecodeStatus::Truncated;
            }
            for (std::uint64_t i = 0; i < rowsRead_; ++i) {
                counts_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(packedLength(i));
            }
        }
        return DecodeStatus::Ok;
    }
    case kZip:
    case kZipPredicted:
        feed_.rows = this;
        if (!buffer_.allocate(rowBytes_) || !spare_.allocate(rowBytes_) ||
            !inflate_.start(planes_.data, window_ != nullptr ? &feed_ : nullptr)) {
            return DecodeStatus::TooLarge;
        }
        return DecodeStatus::Ok;
    default:
        return DecodeStatus::Unsupported;
    }
}

DecodeStatus StoredRows::next(const std::uint8_t*& row)
{
    const std::uint64_t index = index_++;
    switch (planes_.compression) {
    case kRaw: {
        const std::uint64_t at = index * rowBytes_;
        if (at > planes_.data.size() || rowBytes_ > planes_.data.size() - at) {
            return DecodeStatus::Truncated;
        }
        const auto begin = static_cast<std::size_t>(at);
        if (!reach(begin, begin + rowBytes_)) {
            return DecodeStatus::Truncated;
        }
        row = planes_.data.data() + at;
        return DecodeStatus::Ok;
    }
    case kPackBits:
        row = buffer_.data();
        return unpackRow(index);
    default:
        row = buffer_.data();
        if (const DecodeStatus status = inflate_.read({buffer_.data(), rowBytes_}); status != DecodeStatus::Ok) {
            return status;
        }
        if (planes_.compression == kZipPredicted) {
            undoPrediction();
        }
        return DecodeStatus::Ok;
    }
}

bool StoredRows::reach(std::size_t begin, std::size_t end)
{
    if (window_ == nullptr) {
        return true;
    }
    // Behind what was let go only after a rewind, when the window starts anew there.
    window_->release(offset_ + begin);
    return window_->reach(offset_ + begin, offset_ + end);
}

std::size_t StoredRows::packedLength(std::uint64_t index) const
{
    const std::uint8_t* count = planes_.data.data() + index * (planes_.large ? 4 : 2);
    return planes_.large
               ? (std::size_t{count[0]} << 24 | std::size_t{count[1]} << 16 | std::size_t{count[2]} << 8 | count[3])
               : (std::size_t{count[0]} << 8 | count[1]);
}

// PackBits: a header byte n below 128 copies the next n + 1 bytes, one above 128 repeats the
// next byte 257 - n times, 128 is padding. A run past the row's end is cut off there.
DecodeStatus StoredRows::unpackRow(std::uint64_t index)
{
    const std::span<const std::uint8_t> data = planes_.data;
    const std::size_t length = counts_.size() > 0 ? counts_[static_cast<std::size_t>(index)] : packedLength(index);
    if (length > data.size() - cursor_ || !reach(cursor_, cursor_ + length)) {
        return DecodeStatus::Truncated;
    }
    const std::uint8_t* in = data.data() + cursor_;
    const std::uint8_t* end = in + length;
    cursor_ += length;
    std::uint8_t* out = buffer_.data();
    std::size_t filled = 0;
    while (filled < rowBytes_ && in < end) {
        const unsigned header = *in++;
        if (header < 128) {
            const std::size_t n = header + 1u;
            if (n > static_cast<std::size_t>(end - in)) {
                return DecodeStatus::Corrupt;
            }
            const std::size_t take = n < rowBytes_ - filled ? n : rowBytes_ - filled;
            std::memcpy(out + filled, in, take);
            filled += take;
            in += n;
        } else if (header > 128) {
            if (in == end) {
                return DecodeStatus::Corrupt;
            }
            const std::size_t n = 257u - header;
            const std::size_t take = n < rowBytes_ - filled ? n : rowBytes_ - filled;
            std::memset(out + filled, *in++, take);
            filled += take;
        }
    }
    return filled == rowBytes_ ? DecodeStatus::Ok : DecodeStatus::Corrupt;
}

// ZIP with prediction stores each sample as the difference from the one before it in the
// row; 32-bit rows are first split into four planes of bytes (highest bytes first).
void StoredRows::undoPrediction()
{
    std::uint8_t* row = buffer_.data();
    const std::size_t width = planes_.width;
    if (planes_.depth == 16) {
        for (std::size_t x = 1; x < width; ++x) {
            const unsigned sum = (row[2 * x - 2] << 8 | row[2 * x - 1]) + (row[2 * x] << 8 | row[2 * x + 1]);
            row[2 * x] = static_cast<std::uint8_t>(sum >> 8);
            row[2 * x + 1] = static_cast<std::uint8_t>(sum);
        }
        return;
    }
    for (std::size_t i = 1; i < rowBytes_; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - 1]);
    }
    if (planes_.depth == 32) {
        std::uint8_t* planar = spare_.data();
        std::memcpy(planar, row, rowBytes_);
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t b = 0; b < 4; ++b) {
                row[4 * x + b] = planar[b * width + x];
            }
        }
    }
}

void toEightBits(const std::uint8_t* row, std::size_t width, std::uint16_t depth, std::uint8_t* out)
{
    if (depth == 16) {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned v = row[2 * x] << 8 | row[2 * x + 1];
            out[x] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
        }
        return;
    }
    if (depth == 32) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t bits = std::uint32_t{row[4 * x]} << 24 | std::uint32_t{row[4 * x + 1]} << 16 |
                                       std::uint32_t{row[4 * x + 2]} << 8 | row[4 * x + 3];
            float value;
            std::memcpy(&value, &bits, sizeof value);
            // NaN fails both comparisons and ends up black.
            const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
            out[x] = static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
        }
        return;
    }
    std::memcpy(out, row, width);
}

} // namespace vistorra::psd
