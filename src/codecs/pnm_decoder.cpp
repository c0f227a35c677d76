// Netpbm pictures (ppm, pgm, pbm): the bitmap (P1, P4), grey map (P2, P5) and pixel map (P3,
// P6) in their plain (decimal text) and raw (binary) forms, and the arbitrary map (P7) with the
// common tuple types. Whatever the extension says, the magic number decides.
//
// What the picture becomes:
// - P1, P4: 1-bit, where 1 is black;
// - P2, P5 and P7 GRAYSCALE[_ALPHA]: 8-bit indexed with a grey ramp;
// - P3, P6 and P7 RGB[_ALPHA]: 24-bit;
// - P7 BLACKANDWHITE[_ALPHA]: 1-bit, where 0 is black.
// Samples of any maxval from 1 to 65535 are scaled to 8 bits (v * 255 / maxval, rounded); a
// sample above maxval counts as maxval. Alpha is composed over white. A P7 header without a
// tuple type is read by its depth (1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha).
//
// A file may hold several pictures one after another; the first is shown. Comments (from '#'
// to the end of the line) may stand anywhere between the header's fields.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "codecs/decoders.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

constexpr std::uint64_t kMaxSample = 65535;
// Larger than any side a bitmap can have: a number beyond it is read as it, and then fails
// the size check as too large rather than wrapping around.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

enum class Tuple { Bilevel, BlackAndWhite, BlackAndWhiteAlpha, Grey, GreyAlpha, Rgb, RgbAlpha };

struct PnmInfo {
    char magic = 0; // '1' to '7'
    bool plain = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned maxval = 1;
    unsigned depth = 1; // samples a pixel
    Tuple tuple = Tuple::Bilevel;
    std::size_t rasterOffset = 0;
};

bool isSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// A cursor over the text parts of a file: header fields and plain samples.
class TextReader {
public:
    explicit TextReader(std::span<const std::uint8_t> data, std::size_t position = 0) : data_(data), pos_(position) {}

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    std::uint8_t peek() const { return data_[pos_]; }
    void advance() { ++pos_; }

    // Past white space and comments.
    void skipSpace()
    {
        while (pos_ < data_.size()) {
            if (data_[pos_] == '#') {
                skipLine();
            } else if (isSpace(data_[pos_])) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // Past the rest of the line, its line end included.
    void skipLine()
    {
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') {
            ++pos_;
        }
        if (pos_ < data_.size()) {
            ++pos_;
        }
    }

    // An unsigned decimal number after optional white space and comments.
    DecodeStatus number(std::uint64_t& value)
    {
        skipSpace();
        if (atEnd()) {
            return DecodeStatus::Truncated;
        }
        if (!isDigit(data_[pos_])) {
            return DecodeStatus::Corrupt;
        }
        value = 0;
        while (pos_ < data_.size() && isDigit(data_[pos_])) {
            value = std::min(kNumberCeiling, value * 10 + (data_[pos_] - '0'));
            ++pos_;
        }
        return DecodeStatus::Ok;
    }

    // A run of characters other than white space, after optional white space and comments.
    std::string_view word()
    {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < data_.size() && !isSpace(data_[pos_]) && data_[pos_] != '#') {
            ++pos_;
        }
        return {reinterpret_cast<const char*>(data_.data()) + start, pos_ - start};
    }

    // The rest of the line, without the white space around it.
    std::string_view restOfLine()
    {
        while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == '\t')) {
            ++pos_;
        }
        const std::size_t start = pos_;
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') {
            ++pos_;
        }
        std::size_t end = pos_;
        while (end > start && isSpace(data_[end - 1])) {
            --end;
        }
        return {reinterpret_cast<const char*>(data_.data()) + start, end - start};
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_;
};

DecodeStatus readMaxval(TextReader& text, PnmInfo& info)
{
    std::uint64_t maxval = 0;
    if (const DecodeStatus status = text.number(maxval); status != DecodeStatus::Ok) {
        return status;
    }
    if (maxval == 0 || maxval > kMaxSample) {
        return DecodeStatus::Corrupt;
    }
    info.maxval = static_cast<unsigned>(maxval);
    return DecodeStatus::Ok;
}

// P1 to P6: width, height and (but for bitmaps) maxval, then one white space character.
DecodeStatus readClassicHeader(TextReader& text, PnmInfo& info)
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (const DecodeStatus status = text.number(width); status != DecodeStatus::Ok) {
        return status;
    }
    if (const DecodeStatus status = text.number(height); status != DecodeStatus::Ok) {
        return status;
    }
    info.width = static_cast<std::int64_t>(width);
    info.height = static_cast<std::int64_t>(height);
    switch (info.magic) {
    case '1':
    case '4':
        info.tuple = Tuple::Bilevel;
        break;
    case '2':
    case '5':
        info.tuple = Tuple::Grey;
        break;
    default:
        info.tuple = Tuple::Rgb;
        info.depth = 3;
        break;
    }
    if (info.tuple != Tuple::Bilevel) {
        if (const DecodeStatus status = readMaxval(text, info); status != DecodeStatus::Ok) {
            return status;
        }
    }
    // The raster starts after exactly one white space character (a comment may come first).
    if (text.atEnd()) {
        return DecodeStatus::Truncated;
    }
    if (text.peek() == '#') {
        text.skipLine();
    } else if (isSpace(text.peek())) {
        text.advance();
    } else {
        return DecodeStatus::Corrupt;
    }
    info.rasterOffset = text.position();
    return DecodeStatus::Ok;
}

// P7: lines of a keyword and a value, up to ENDHDR.
DecodeStatus readArbitraryHeader(TextReader& text, PnmInfo& info)
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
    bool haveMaxval = false;
    // TUPLTYPE lines add up, separated by a space; the known types are short.
    char tupleText[64];
    std::size_t tupleLength = 0;
    for (;;) {
        const std::string_view keyword = text.word();
        if (text.atEnd()) {
            return DecodeStatus::Truncated; // even ENDHDR is followed by its line's end
        }
        if (keyword.empty()) {
            return DecodeStatus::Corrupt;
        }
        DecodeStatus status = DecodeStatus::Ok;
        if (keyword == "ENDHDR") {
            text.skipLine();
            break;
        }
        if (keyword == "WIDTH") {
            status = text.number(width);
        } else if (keyword == "HEIGHT") {
            status = text.number(height);
        } else if (keyword == "DEPTH") {
            status = text.number(depth);
        } else if (keyword == "MAXVAL") {
            status = readMaxval(text, info);
            haveMaxval = true;
        } else if (keyword == "TUPLTYPE") {
            const std::string_view value = text.restOfLine();
            const std::size_t separator = tupleLength > 0 ? 1 : 0;
            if (tupleLength + separator + value.size() > sizeof tupleText) {
                return DecodeStatus::Unsupported;
            }
            if (separator > 0) {
                tupleText[tupleLength++] = ' ';
            }
            std::memcpy(tupleText + tupleLength, value.data(), value.size());
            tupleLength += value.size();
        } else {
            return DecodeStatus::Corrupt;
        }
        if (status != DecodeStatus::Ok) {
            return status;
        }
    }
    if (width == 0 || height == 0 || depth == 0 || !haveMaxval) {
        return DecodeStatus::Corrupt;
    }

    const struct {
        std::string_view name;
        unsigned depth;
        Tuple tuple;
    } kTuples[] = {
        {"GRAYSCALE", 1, Tuple::Grey},
        {"GRAYSCALE_ALPHA", 2, Tuple::GreyAlpha},
        {"RGB", 3, Tuple::Rgb},
        {"RGB_ALPHA", 4, Tuple::RgbAlpha},
        {"BLACKANDWHITE", 1, Tuple::BlackAndWhite},
        {"BLACKANDWHITE_ALPHA", 2, Tuple::BlackAndWhiteAlpha},
    };
    const std::string_view tupleType(tupleText, tupleLength);
    const auto* known = std::find_if(std::begin(kTuples), std::end(kTuples), [&](const auto& t) {
        return tupleType.empty() ? t.depth == depth : t.name == tupleType;
    });
    if (known == std::end(kTuples)) {
        return DecodeStatus::Unsupported;
    }
    if (known->depth != depth) {
        return DecodeStatus::Corrupt;
    }
    info.tuple = known->tuple;
    // Black and white with a larger maxval is grey in all but name.
    if (info.maxval > 1 && info.tuple == Tuple::BlackAndWhite) {
        info.tuple = Tuple::Grey;
    } else if (info.maxval > 1 && info.tuple == Tuple::BlackAndWhiteAlpha) {
        info.tuple = Tuple::GreyAlpha;
    }
    info.width = static_cast<std::int64_t>(width);
    info.height = static_cast<std::int64_t>(height);
    info.depth = known->depth;
    info.rasterOffset = text.position();
    return DecodeStatus::Ok;
}

DecodeStatus readHeader(std::span<const std::uint8_t> data, PnmInfo& info)
{
    if (data.size() < 2) {
        return DecodeStatus::Truncated;
    }
    if (data[0] != 'P') {
        return DecodeStatus::Corrupt;
    }
    if (data[1] == 'F' || data[1] == 'f') {
        return DecodeStatus::Unsupported; // floating-point samples
    }
    if (data[1] < '1' || data[1] > '7') {
        return DecodeStatus::Corrupt;
    }
    info.magic = static_cast<char>(data[1]);
    info.plain = info.magic <= '3';
    TextReader text(data, 2);
    if (!text.atEnd() && !isSpace(text.peek()) && text.peek() != '#') {
        return DecodeStatus::Corrupt;
    }
    if (info.magic == '7') {
        return readArbitraryHeader(text, info);
    }
    return readClassicHeader(text, info);
}

BitmapLayout layoutOf(const PnmInfo& info)
{
    BitmapLayout layout;
    layout.width = static_cast<std::int32_t>(info.width);
    layout.height = static_cast<std::int32_t>(info.height);
    switch (info.tuple) {
    case Tuple::Bilevel:
    case Tuple::BlackAndWhite:
    case Tuple::BlackAndWhiteAlpha:
        layout.bitsPerPixel = 1;
        layout.paletteEntries = 2;
        break;
    case Tuple::Grey:
    case Tuple::GreyAlpha:
        layout.bitsPerPixel = 8;
        layout.paletteEntries = 256;
        break;
    case Tuple::Rgb:
    case Tuple::RgbAlpha:
        layout.bitsPerPixel = 24;
        break;
    }
    return layout;
}

std::uint8_t overWhite(unsigned colour, unsigned alpha)
{
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Where the samples come from: raw bytes (one or two a sample) or decimal text.
class SampleSource {
public:
    SampleSource(std::span<const std::uint8_t> data, const PnmInfo& info, const std::uint8_t* scale)
        : text_(data, info.rasterOffset), raw_(data.data() + info.rasterOffset), wide_(info.maxval > 255),
          plain_(info.plain), scale_(scale), maxval_(info.maxval)
    {
    }

    // The next count samples scaled to 8 bits.
    DecodeStatus read(std::uint8_t* out, std::size_t count)
    {
        if (plain_) {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint64_t value = 0;
                if (const DecodeStatus status = text_.number(value); status != DecodeStatus::Ok) {
                    return status;
                }
                out[i] = scale_[std::min<std::uint64_t>(value, maxval_)];
            }
            return DecodeStatus::Ok;
        }
        // Raw: the caller checked that the whole raster is there.
        if (wide_) {
            for (std::size_t i = 0; i < count; ++i, raw_ += 2) {
                out[i] = scale_[std::min<unsigned>(raw_[0] << 8 | raw_[1], maxval_)];
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = scale_[std::min<unsigned>(raw_[i], maxval_)];
            }
            raw_ += count;
        }
        return DecodeStatus::Ok;
    }

    // Raw samples in place, when they need no scaling: count of them, consumed.
    const std::uint8_t* rawBytes(std::size_t count)
    {
        const std::uint8_t* at = raw_;
        raw_ += count;
        return at;
    }

private:
    TextReader text_;
    const std::uint8_t* raw_;
    bool wide_;
    bool plain_;
    const std::uint8_t* scale_;
    unsigned maxval_;
};

// P1: '0' and '1' characters, white space and comments between them optional.
DecodeStatus decodePlainBitmap(std::span<const std::uint8_t> data, const PnmInfo& info, Bitmap& out)
{
    TextReader text(data, info.rasterOffset);
    for (std::int32_t y = 0; y < out.height(); ++y) {
        std::uint8_t* row = out.row(y);
        std::memset(row, 0, (static_cast<std::size_t>(info.width) + 7) / 8);
        for (std::int64_t x = 0; x < info.width; ++x) {
            text.skipSpace();
            if (text.atEnd()) {
                return DecodeStatus::Truncated;
            }
            const std::uint8_t c = text.peek();
            if (c != '0' && c != '1') {
                return DecodeStatus::Corrupt;
            }
            text.advance();
            row[x / 8] |= static_cast<std::uint8_t>((c - '0') << (7 - x % 8));
        }
    }
    return DecodeStatus::Ok;
}

DecodeStatus decodeSamples(std::span<const std::uint8_t> data, const PnmInfo& info, const std::uint8_t* scale,
                           std::uint8_t* rowSamples, ForwardWindow& window, Bitmap& out)
{
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t rowCount = width * info.depth;
    // Raw 8-bit samples of maxval 255 go straight into grey rows.
    const bool direct = !info.plain && info.maxval == 255 && info.tuple == Tuple::Grey;
    const std::size_t rawRowBytes = rowCount * (info.maxval > 255 ? 2 : 1);
    SampleSource source(data, info, scale);
    for (std::int32_t y = 0; y < out.height(); ++y) {
        std::uint8_t* row = out.row(y);
        // Plain files are loaded whole beforehand; raw rows as they come.
        const std::size_t rowEnd = info.rasterOffset + (static_cast<std::size_t>(y) + 1) * rawRowBytes;
        if (!info.plain) {
            window.release(rowEnd - rawRowBytes);
            if (!window.reach(rowEnd)) {
                return DecodeStatus::Truncated;
            }
        }
        if (direct) {
            std::memcpy(row, source.rawBytes(width), width);
            continue;
        }
        const bool unscaledRgb = !info.plain && info.maxval == 255 && info.tuple == Tuple::Rgb;
        const std::uint8_t* s = unscaledRgb ? source.rawBytes(rowCount) : rowSamples;
        if (!unscaledRgb) {
            if (const DecodeStatus status = source.read(rowSamples, rowCount); status != DecodeStatus::Ok) {
                return status;
            }
        }
        switch (info.tuple) {
        case Tuple::Grey:
            std::memcpy(row, s, width);
            break;
        case Tuple::GreyAlpha:
            for (std::size_t x = 0; x < width; ++x, s += 2) {
                row[x] = overWhite(s[0], s[1]);
            }
            break;
        case Tuple::Rgb:
            for (std::size_t x = 0; x < width; ++x, s += 3, row += 3) {
                row[0] = s[2];
                row[1] = s[1];
                row[2] = s[0];
            }
            break;
        case Tuple::RgbAlpha:
            for (std::size_t x = 0; x < width; ++x, s += 4, row += 3) {
                row[0] = overWhite(s[2], s[3]);
                row[1] = overWhite(s[1], s[3]);
                row[2] = overWhite(s[0], s[3]);
            }
            break;
        case Tuple::BlackAndWhite:
        case Tuple::BlackAndWhiteAlpha: {
            // maxval 1: each sample scaled to 0 or 255; a clear pixel shows the white page.
            std::memset(row, 0, (width + 7) / 8);
            const bool alpha = info.tuple == Tuple::BlackAndWhiteAlpha;
            for (std::size_t x = 0; x < width; ++x, s += info.depth) {
                const bool white = s[0] != 0 || (alpha && s[1] == 0);
                row[x / 8] |= static_cast<std::uint8_t>(white ? 0x80 >> (x % 8) : 0);
            }
            break;
        }
        case Tuple::Bilevel:
            break;
        }
    }
    return DecodeStatus::Ok;
}

// Raw files stream: the header is read from the first window of the file, and the rows are
// read in as they are decoded (see ForwardWindow), so that a large file is never in memory
// whole beside its bitmap.
class PnmFormat final : public PictureFormat {
public:
    explicit PnmFormat(const DecodeInput& input) : data_(input.bytes), window_(input) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        // A header longer than the first window (comments without end) is read from the whole file.
        const std::size_t first = std::min(data_.size(), kHeaderWindow);
        if (!window_.reach(first)) {
            return DecodeStatus::Io;
        }
        DecodeStatus status = vistorra::readHeader(data_.first(first), info_);
        if (status == DecodeStatus::Truncated && first < data_.size()) {
            info_ = PnmInfo{};
            status = window_.reach(data_.size()) ? vistorra::readHeader(data_, info_) : DecodeStatus::Io;
        }
        if (status != DecodeStatus::Ok) {
            return status;
        }
        const bool bilevel = info_.tuple == Tuple::Bilevel;
        rowSampleBytes_ = bilevel ? 0 : static_cast<std::uint64_t>(info_.width) * info_.depth;
        const std::uint64_t scaleBytes = bilevel ? 0 : info_.maxval + 1;
        header = PictureHeader::of(layoutOf(info_), rowSampleBytes_ + scaleBytes);
        header.width = info_.width;
        header.height = info_.height;
        return DecodeStatus::Ok;
    }
    // The whole raw raster, or at least one character for each plain sample (and a separator
    // between numbers).
    DecodeStatus checkData(const PictureHeader&) override
    {
        const std::uint64_t width = static_cast<std::uint64_t>(info_.width);
        const std::uint64_t samples = width * info_.depth * static_cast<std::uint64_t>(info_.height);
        const std::uint64_t available = data_.size() - info_.rasterOffset;
        std::uint64_t needed = 0;
        if (info_.magic == '4') {
            needed = (width + 7) / 8 * static_cast<std::uint64_t>(info_.height);
        } else if (info_.magic == '1') {
            needed = samples;
        } else if (info_.plain) {
            needed = 2 * samples - 1;
        } else {
            needed = samples * (info_.maxval > 255 ? 2 : 1);
        }
        return available < needed ? DecodeStatus::Truncated : DecodeStatus::Ok;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t> scratch) override
    {
        if (info_.plain && !window_.reach(data_.size())) {
            return DecodeStatus::Truncated;
        }
        std::uint8_t* rowSamples = scratch.data();
        const std::span<std::uint8_t> scale = scratch.subspan(static_cast<std::size_t>(rowSampleBytes_));
        for (std::size_t v = 0; v < scale.size(); ++v) {
            scale[v] = static_cast<std::uint8_t>((v * 255 + info_.maxval / 2) / info_.maxval);
        }
        switch (info_.tuple) {
        case Tuple::Bilevel: {
            out.setPaletteEntry(0, 255, 255, 255);
            if (info_.plain) {
                return decodePlainBitmap(data_, info_, out);
            }
            const std::size_t rowBytes = (static_cast<std::size_t>(info_.width) + 7) / 8;
            for (std::int32_t y = 0; y < out.height(); ++y) {
                const std::size_t rowStart = info_.rasterOffset + static_cast<std::size_t>(y) * rowBytes;
                window_.release(rowStart);
                if (!window_.reach(rowStart + rowBytes)) {
                    return DecodeStatus::Truncated;
                }
                std::memcpy(out.row(y), data_.data() + rowStart, rowBytes);
            }
            return DecodeStatus::Ok;
        }
        case Tuple::BlackAndWhite:
        case Tuple::BlackAndWhiteAlpha:
            out.setPaletteEntry(1, 255, 255, 255);
            return decodeSamples(data_, info_, scale.data(), rowSamples, window_, out);
        default:
            if (out.layout().paletteEntries == 256) {
                setGreyPalette(out);
            }
            return decodeSamples(data_, info_, scale.data(), rowSamples, window_, out);
        }
    }

private:
    static constexpr std::size_t kHeaderWindow = 64 * 1024;

    std::span<const std::uint8_t> data_;
    ForwardWindow window_;
    PnmInfo info_;
    std::uint64_t rowSampleBytes_ = 0;
};

} // namespace

DecodeStatus decodePnm(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    PnmFormat format(input);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
