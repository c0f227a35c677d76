#pragma once
// Metafiles written record by record for the decoder tests, and what the tests read back from
// a drawing: pixel colours and the box of the ink.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/picture_compare.h"

namespace vistorra::testing {

class Bytes {
public:
    Bytes& u8(std::uint32_t v)
    {
        data.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& i16(std::int32_t v) { return u16(static_cast<std::uint32_t>(v)); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& f32(float v)
    {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Bytes& raw(const std::vector<std::uint8_t>& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& pad4()
    {
        while (data.size() % 4 != 0) {
            data.push_back(0);
        }
        return *this;
    }
    std::vector<std::uint8_t> data;
};

// COLORREF: red in the low byte.
constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
}

// A bottom-up 24-bit DIB (BITMAPINFOHEADER and rows) of colours given top row first.
inline std::vector<std::uint8_t> dib24(int width, int height, const std::vector<std::uint32_t>& colours)
{
    Bytes b;
    b.u32(40).i32(width).i32(height).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = b.data.size();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colours[static_cast<std::size_t>(y) * width + x];
            b.u8(c).u8(c >> 8).u8(c >> 16);
        }
        while ((b.data.size() - start) % 4 != 0) {
            b.u8(0);
        }
    }
    return b.data;
}

// The header's size in bytes is 40: the colour table and pixels follow.
constexpr std::size_t kDibInfoSize = 40;

class EmfBuilder {
public:
    // A picture of width × height pixels at 96 dots per inch: both must be multiples of 24 for
    // the frame in hundredths of a millimetre to be exact. The reference device has 96 dots per
    // inch.
    EmfBuilder(int width, int height) : EmfBuilder(0, 0, width * 2540 / 96, height * 2540 / 96, width, height) {}
    EmfBuilder(int frameLeft, int frameTop, int frameRight, int frameBottom, int boundsRight, int boundsBottom)
    {
        Bytes h;
        h.u32(1).u32(88);
        h.i32(0).i32(0).i32(boundsRight).i32(boundsBottom);
        h.i32(frameLeft).i32(frameTop).i32(frameRight).i32(frameBottom);
        h.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(0).u16(0).u32(0).u32(0).u32(0);
        h.i32(960).i32(960).i32(254).i32(254);
        bytes_ = h.data;
    }
    EmfBuilder& record(std::uint32_t type, const Bytes& params)
    {
        Bytes r;
        Bytes body = params;
        body.pad4();
        r.u32(type).u32(static_cast<std::uint32_t>(8 + body.data.size())).raw(body.data);
        bytes_.insert(bytes_.end(), r.data.begin(), r.data.end());
        ++records_;
        return *this;
    }
    EmfBuilder& record(std::uint32_t type, std::initializer_list<std::int32_t> words)
    {
        Bytes b;
        for (const std::int32_t w : words) {
            b.i32(w);
        }
        return record(type, b);
    }
    // The reference device: its size in pixels and in millimetres (96 dots per inch unless set).
    EmfBuilder& device(int pixelsX, int pixelsY, int millimetresX, int millimetresY)
    {
        const int values[] = {pixelsX, pixelsY, millimetresX, millimetresY};
        for (int i = 0; i < 4; ++i) {
            for (int b = 0; b < 4; ++b) {
                bytes_[72 + 4 * i + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[i]) >> (8 * b));
            }
        }
        return *this;
    }
    EmfBuilder& handles(std::uint16_t n)
    {
        handles_ = n;
        return *this;
    }
    std::vector<std::uint8_t> finish()
    {
        record(14, {0, 0, 20}); // EMR_EOF
        auto put32 = [this](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        };
        put32(48, static_cast<std::uint32_t>(bytes_.size()));
        put32(52, records_ + 1);
        bytes_[56] = static_cast<std::uint8_t>(handles_);
        bytes_[57] = static_cast<std::uint8_t>(handles_ >> 8);
        return bytes_;
    }

    // Common records.
    EmfBuilder& solidBrush(std::uint32_t index, std::uint32_t colour)
    {
        return record(39, {int(index), 0, int(colour), 0});
    }
    EmfBuilder& pen(std::uint32_t index, std::uint32_t style, int width, std::uint32_t colour)
    {
        return record(38, {int(index), int(style), width, 0, int(colour)});
    }
    EmfBuilder& select(std::uint32_t index) { return record(37, {int(index)}); }
    EmfBuilder& rectangle(int l, int t, int r, int b) { return record(43, {l, t, r, b}); }
    EmfBuilder& ellipse(int l, int t, int r, int b) { return record(42, {l, t, r, b}); }
    static constexpr std::uint32_t kNullPen = 0x80000008;
    static constexpr std::uint32_t kNullBrush = 0x80000005;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t records_ = 1;
    std::uint16_t handles_ = 16;
};

// EMF+ records, and the EMF comment record that carries them.
class PlusRecords {
public:
    PlusRecords& record(std::uint16_t type, std::uint16_t flags, const Bytes& data)
    {
        bytes_.u16(type).u16(flags).u32(static_cast<std::uint32_t>(12 + data.data.size()));
        bytes_.u32(static_cast<std::uint32_t>(data.data.size())).raw(data.data);
        return *this;
    }
    Bytes comment() const
    {
        Bytes c;
        c.u32(static_cast<std::uint32_t>(4 + bytes_.data.size())).u32(0x2B464D45).raw(bytes_.data);
        return c;
    }

private:
    Bytes bytes_;
};

class WmfBuilder {
public:
    // A placeable file: bounds in logical units and units per inch.
    static WmfBuilder placeable(int left, int top, int right, int bottom, int unitsPerInch)
    {
        WmfBuilder w;
        Bytes p;
        p.u32(0x9AC6CDD7).u16(0).i16(left).i16(top).i16(right).i16(bottom).u16(unitsPerInch).u32(0);
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) {
            sum ^= static_cast<std::uint16_t>(p.data[i] | p.data[i + 1] << 8);
        }
        p.u16(sum);
        w.bytes_ = p.data;
        w.headerAt_ = w.bytes_.size();
        w.header();
        return w;
    }
    static WmfBuilder plain()
    {
        WmfBuilder w;
        w.header();
        return w;
    }
    // Parameters as 16-bit words.
    WmfBuilder& record(std::uint16_t function, std::initializer_list<std::int32_t> words)
    {
        Bytes b;
        for (const std::int32_t v : words) {
            b.i16(v);
        }
        return record(function, b);
    }
    WmfBuilder& record(std::uint16_t function, const Bytes& params)
    {
        Bytes body = params;
        if (body.data.size() % 2 != 0) {
            body.u8(0);
        }
        Bytes r;
        r.u32(static_cast<std::uint32_t>(3 + body.data.size() / 2)).u16(function).raw(body.data);
        bytes_.insert(bytes_.end(), r.data.begin(), r.data.end());
        return *this;
    }
    std::vector<std::uint8_t> finish()
    {
        record(0, Bytes{});
        const std::uint32_t words = static_cast<std::uint32_t>((bytes_.size() - headerAt_) / 2);
        for (int i = 0; i < 4; ++i) {
            bytes_[headerAt_ + 6 + i] = static_cast<std::uint8_t>(words >> (8 * i));
        }
        return bytes_;
    }

    WmfBuilder& window(int x, int y, int w, int h) { return record(0x020B, {y, x}).record(0x020C, {h, w}); }
    WmfBuilder& solidBrush(std::uint32_t colour)
    {
        Bytes b;
        b.u16(0).u32(colour).u16(0);
        return record(0x02FC, b);
    }
    WmfBuilder& pen(std::uint16_t style, int width, std::uint32_t colour)
    {
        Bytes b;
        b.u16(style).i16(width).i16(0).u32(colour);
        return record(0x02FA, b);
    }
    WmfBuilder& select(int index) { return record(0x012D, {index}); }
    WmfBuilder& rectangle(int l, int t, int r, int b) { return record(0x041B, {b, r, t, l}); }
    WmfBuilder& ellipse(int l, int t, int r, int b) { return record(0x0418, {b, r, t, l}); }

private:
    void header()
    {
        Bytes h;
        h.u16(1).u16(9).u16(0x300).u32(0).u16(16).u32(0).u16(0);
        bytes_.insert(bytes_.end(), h.data.begin(), h.data.end());
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t headerAt_ = 0;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb pixelAt(const RgbPicture& p, int x, int y)
{
    const std::uint8_t* s = p.rgb.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
    return {s[0], s[1], s[2]};
}

inline Rgb fromRef(std::uint32_t c)
{
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)};
}

// The box of pixels darker than light grey: left, top, right, bottom (inclusive), or all -1.
struct InkBox {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    bool empty() const { return left < 0; }
};

inline InkBox inkOf(const RgbPicture& p, int threshold = 200)
{
    InkBox box;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb c = pixelAt(p, x, y);
            if (c.r < threshold || c.g < threshold || c.b < threshold) {
                if (box.empty()) {
                    box = {x, y, x, y};
                }
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// How far apart two drawings of one picture are: the mean absolute difference per channel
// (0 to 255) after a 3 × 3 box blur of each, which forgives the edge of a shape or a glyph
// landing a pixel over (antialiasing, rounding) and not a shape or a colour that is wrong.
// -1 when the sizes differ.
inline double blurredDifference(const RgbPicture& a, const RgbPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) {
        return -1;
    }
    auto blurred = [](const RgbPicture& p, int x, int y, int c) {
        int sum = 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx;
                const int yy = y + dy;
                if (xx >= 0 && yy >= 0 && xx < p.width && yy < p.height) {
                    sum += p.rgb[(static_cast<std::size_t>(yy) * p.width + xx) * 3 + c];
                    ++n;
                }
            }
        }
        return static_cast<double>(sum) / n;
    };
    double total = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                total += std::abs(blurred(a, x, y, c) - blurred(b, x, y, c));
            }
        }
    }
    return total / (3.0 * a.width * a.height);
}

inline RgbPicture pictureOf(const Bitmap& bitmap)
{
    const auto bytes = bitmap.fileBytes();
    return readBmp(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace vistorra::testing
