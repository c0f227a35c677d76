#include "codecs/metafile/emf_plus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "codecs/decoders.h"
#include "codecs/metafile/dib_image.h"
#include "codecs/metafile/record_fields.h"

namespace vistorra::metafile {
namespace {

enum : std::uint16_t {
    kHeader = 0x4001,
    kGetDc = 0x4004,
    kObject = 0x4008,
    kClear = 0x4009,
    kFillRects = 0x400A,
    kDrawRects = 0x400B,
    kFillPolygon = 0x400C,
    kDrawLines = 0x400D,
    kFillEllipse = 0x400E,
    kDrawEllipse = 0x400F,
    kFillPie = 0x4010,
    kDrawPie = 0x4011,
    kDrawArc = 0x4012,
    kFillPath = 0x4014,
    kDrawPath = 0x4015,
    kFillClosedCurve = 0x4016,
    kDrawClosedCurve = 0x4017,
    kDrawCurve = 0x4018,
    kDrawBeziers = 0x4019,
    kDrawImage = 0x401A,
    kDrawImagePoints = 0x401B,
    kDrawString = 0x401C,
    kSave = 0x4025,
    kRestore = 0x4026,
    kBeginContainer = 0x4027,
    kBeginContainerNoParams = 0x4028,
    kEndContainer = 0x4029,
    kSetWorldTransform = 0x402A,
    kResetWorldTransform = 0x402B,
    kMultiplyWorldTransform = 0x402C,
    kTranslateWorldTransform = 0x402D,
    kScaleWorldTransform = 0x402E,
    kRotateWorldTransform = 0x402F,
    kSetPageTransform = 0x4030,
    kResetClip = 0x4031,
    kSetClipRect = 0x4032,
    kSetClipPath = 0x4033,
    kOffsetClip = 0x4035,
    kDrawDriverString = 0x4036,
};

constexpr std::uint16_t kFlagS = 0x8000;      // the brush is a colour, not an object
constexpr std::uint16_t kFlagC = 0x4000;      // 16-bit integer coordinates
constexpr std::uint16_t kFlagP = 0x0800;      // relative coordinates
constexpr std::uint16_t kFlagL = 0x2000;      // closed lines
constexpr std::uint16_t kFlagAppend = 0x2000; // a transform applied after the current one
constexpr std::size_t kMaxObjectBytes = 64u << 20;

constexpr std::uint32_t kPsNull = 5;
constexpr std::uint32_t kPsGeometric = 0x10000;

struct PlusPath {
    std::vector<Point> points;
    std::vector<std::uint8_t> types;
};

struct PlusFont {
    double emPixels = 16;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;
};

struct PlusObject {
    enum class Kind { None, Brush, Pen, Path, Image, Font, Format };
    Kind kind = Kind::None;
    LogBrush brush;
    LogPen pen;
    PlusPath path;
    std::shared_ptr<Image> image;
    PlusFont font;
    unsigned align = 0;
    unsigned lineAlign = 0;
};

Color colorOf(std::uint32_t argb)
{
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb)};
}

LogBrush solid(std::uint32_t argb)
{
    LogBrush b;
    b.style = 0;
    b.color = colorOf(argb);
    b.alpha = (argb >> 24) / 255.0;
    return b;
}

double unitPixels(std::uint32_t unit, double dpi)
{
    switch (unit) {
    case 3: // point
        return dpi / 72;
    case 4: // inch
        return dpi;
    case 5: // document: 1/300 inch
        return dpi / 300;
    case 6: // millimetre
        return dpi / 25.4;
    default: // world, display, pixel
        return 1;
    }
}

} // namespace

struct EmfPlusPlayer::State {
    std::array<PlusObject, 64> objects;
    std::map<int, std::vector<std::uint8_t>> pending; // continued objects being gathered
    std::map<int, std::size_t> pendingTotal;
    DcState dc;
    Matrix world;
    double pageScale = 1;
    std::uint32_t pageUnit = 2;
    double dpi = 96;
    struct Saved {
        std::uint32_t index;
        Matrix world;
        double pageScale;
        std::uint32_t pageUnit;
        Clip clip;
    };
    std::vector<Saved> saved;
};

namespace {

class Records {
public:
    Records(GdiPlayer& player, EmfPlusPlayer::State& state) : p_(player), s_(state) {}

    void play(std::uint16_t type, std::uint16_t flags, Fields& d);

private:
    void applyTransform()
    {
        const double k = s_.pageScale * unitPixels(s_.pageUnit, s_.dpi);
        s_.dc.world = then(s_.world, Matrix::scaling(k, k));
        s_.dc.mapMode = kMmText;
        s_.dc.windowOrg = {};
        s_.dc.viewportOrg = {};
    }
    // Points of a drawing record: float pairs, 16-bit pairs, or relative steps.
    std::vector<Point> points(Fields& d, std::size_t at, std::uint64_t count, std::uint16_t flags)
    {
        std::vector<Point> out;
        if (count > d.size()) {
            return out;
        }
        out.reserve(static_cast<std::size_t>(count));
        if ((flags & kFlagP) != 0) {
            Point last;
            auto step = [&](std::size_t& pos) {
                const std::uint8_t first = d.u8(pos);
                if ((first & 0x80) == 0) {
                    ++pos;
                    return static_cast<double>(static_cast<std::int8_t>(static_cast<std::uint8_t>(first << 1)) >> 1);
                }
                const int v = ((first & 0x7F) << 8) | d.u8(pos + 1);
                pos += 2;
                return static_cast<double>(v >= 0x4000 ? v - 0x8000 : v);
            };
            for (std::uint64_t i = 0; i < count && d.ok(); ++i) {
                last.x += step(at);
                last.y += step(at);
                out.push_back(last);
            }
        } else if ((flags & kFlagC) != 0) {
            if (!d.has(at, count * 4)) {
                return {};
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                out.push_back(d.point16(at + 4 * i));
            }
        } else {
            if (!d.has(at, count * 8)) {
                return {};
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                out.push_back({d.f32(at + 8 * i), d.f32(at + 8 * i + 4)});
            }
        }
        if (!d.ok()) {
            return {};
        }
        return out;
    }
    Rect rect(Fields& d, std::size_t at, bool compressed)
    {
        if (compressed) {
            const double x = d.i16(at);
            const double y = d.i16(at + 2);
            return {x, y, x + d.i16(at + 4), y + d.i16(at + 6)};
        }
        const double x = d.f32(at);
        const double y = d.f32(at + 4);
        return {x, y, x + d.f32(at + 8), y + d.f32(at + 12)};
    }
    const PlusObject& object(std::uint32_t id) const
    {
        static const PlusObject none;
        return id < s_.objects.size() ? s_.objects[id] : none;
    }
    bool useBrush(std::uint16_t flags, std::uint32_t value)
    {
        if ((flags & kFlagS) != 0) {
            s_.dc.brush = solid(value);
        } else {
            const PlusObject& o = object(value);
            if (o.kind != PlusObject::Kind::Brush) {
                return false;
            }
            s_.dc.brush = o.brush;
        }
        s_.dc.pen = LogPen{kPsNull, 0, {}, false, {}, 1};
        return s_.dc.brush.alpha > 0;
    }
    bool usePen(std::uint32_t id)
    {
        const PlusObject& o = object(id);
        if (o.kind != PlusObject::Kind::Pen) {
            return false;
        }
        s_.dc.pen = o.pen;
        s_.dc.brush = LogBrush{1, {}, 0, nullptr, 1};
        return true;
    }
    void drawPath(const PlusPath& path, bool fill, bool stroke);
    void object(std::uint16_t flags, Fields& d);
    void readObject(int id, int kind, Fields& d);
    void readBrush(Fields& d, std::size_t at, LogBrush& out);
    void text(std::uint16_t flags, Fields& d, bool driver);
    void arc(std::uint16_t type, std::uint16_t flags, Fields& d);
    void image(std::uint16_t type, std::uint16_t flags, Fields& d);
    void clipRect(std::uint16_t flags, Fields& d);

    GdiPlayer& p_;
    EmfPlusPlayer::State& s_;
};

void Records::readBrush(Fields& d, std::size_t at, LogBrush& out)
{
    const std::uint32_t type = d.u32(at + 4);
    switch (type) {
    case 0: // solid
        out = solid(d.u32(at + 8));
        break;
    case 1: { // hatch: drawn in its foreground colour
        out = solid(d.u32(at + 12));
        break;
    }
    case 3: // path gradient: its centre colour
        out = solid(d.u32(at + 16));
        break;
    case 4: { // linear gradient: the colour halfway
        const std::uint32_t a = d.u32(at + 32);
        const std::uint32_t b = d.u32(at + 36);
        auto mid = [&](int shift) { return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift; };
        out = solid(mid(24) | mid(16) | mid(8) | mid(0));
        break;
    }
    default: // textures
        out = solid(0xFF808080);
        break;
    }
}

void Records::readObject(int id, int kind, Fields& d)
{
    PlusObject o;
    switch (kind) {
    case 1: // brush
        o.kind = PlusObject::Kind::Brush;
        readBrush(d, 0, o.brush);
        break;
    case 2: { // pen
        o.kind = PlusObject::Kind::Pen;
        const std::uint32_t flags = d.u32(8);
        o.pen.width = d.f32(16);
        if (!std::isfinite(o.pen.width) || o.pen.width < 0) {
            o.pen.width = 0;
        }
        o.pen.extended = true;
        std::uint32_t style = kPsGeometric;
        std::size_t at = 20;
        if ((flags & 0x01) != 0) {
            at += 24; // a transform of the pen
        }
        if ((flags & 0x02) != 0) {
            const std::int32_t cap = d.i32(at);
            style |= cap == 2 ? 0x000 : cap == 1 ? 0x100 : 0x200;
            at += 4;
        } else {
            style |= 0x200;
        }
        if ((flags & 0x04) != 0) {
            at += 4;
        }
        if ((flags & 0x08) != 0) {
            const std::int32_t join = d.i32(at);
            style |= join == 2 ? 0x0000 : join == 1 ? 0x1000 : 0x2000;
            at += 4;
        } else {
            style |= 0x2000;
        }
        if ((flags & 0x10) != 0) {
            at += 4;
        }
        if ((flags & 0x20) != 0) {
            const std::int32_t line = d.i32(at);
            style |= line >= 1 && line <= 4 ? static_cast<std::uint32_t>(line) : 0;
            at += 4;
        }
        if ((flags & 0x40) != 0) {
            at += 4;
        }
        if ((flags & 0x80) != 0) {
            at += 4;
        }
        if ((flags & 0x100) != 0) {
            const std::uint32_t count = d.u32(at);
            at += 4;
            if (count <= 16 && d.has(at, count * 4)) {
                style = (style & ~0xFu) | 7; // PS_USERSTYLE, in pen widths
                for (std::uint32_t i = 0; i < count; ++i) {
                    o.pen.userDashes.push_back(std::max(0.0f, d.f32(at + 4 * i)) * std::max(o.pen.width, 1.0));
                }
            }
            at += std::size_t{count} * 4;
        }
        if ((flags & 0x200) != 0) {
            at += 4;
        }
        if ((flags & 0x400) != 0) {
            at += 4 + std::size_t{d.u32(at)} * 4;
        }
        if ((flags & 0x800) != 0) {
            at += 4 + std::size_t{d.u32(at)};
        }
        if ((flags & 0x1000) != 0) {
            at += 4 + std::size_t{d.u32(at)};
        }
        LogBrush brush;
        readBrush(d, at, brush);
        o.pen.style = style;
        o.pen.color = brush.color;
        o.pen.alpha = brush.alpha;
        break;
    }
    case 3: { // path
        o.kind = PlusObject::Kind::Path;
        const std::uint32_t count = d.u32(4);
        const std::uint32_t flags = d.u32(8);
        if (!d.ok() || count > d.size()) {
            return;
        }
        const std::uint16_t pointFlags =
            static_cast<std::uint16_t>(((flags & 0x4000) != 0 ? kFlagC : 0) | ((flags & 0x0800) != 0 ? kFlagP : 0));
        std::size_t at = 12;
        o.path.points = points(d, at, count, pointFlags);
        if (o.path.points.size() != count) {
            return;
        }
        if ((pointFlags & kFlagP) != 0) {
            return; // relative path points: their end is not known without walking them again
        }
        at += std::size_t{count} * ((pointFlags & kFlagC) != 0 ? 4 : 8);
        if ((flags & 0x1000) != 0) { // run-length point types
            while (o.path.types.size() < count && d.has(at, 2)) {
                const std::uint8_t run = d.u8(at) & 0x3F;
                const std::uint8_t t = d.u8(at + 1);
                o.path.types.insert(o.path.types.end(), std::min<std::size_t>(run, count - o.path.types.size()), t);
                at += 2;
            }
        } else {
            const std::span<const std::uint8_t> types = d.bytes(at, count);
            o.path.types.assign(types.begin(), types.end());
        }
        if (o.path.types.size() != count) {
            return;
        }
        break;
    }
    case 5: { // image
        o.kind = PlusObject::Kind::Image;
        if (d.u32(4) != 1) {
            return; // metafile images are not drawn
        }
        const std::int32_t width = d.i32(8);
        const std::int32_t height = d.i32(12);
        const std::int32_t stride = d.i32(16);
        const std::uint32_t format = d.u32(20);
        const std::uint32_t kind2 = d.u32(24);
        const std::span<const std::uint8_t> data = d.rest(28);
        auto image = std::make_shared<Image>();
        if (kind2 == 1) {
            // A whole picture file: PNG or JPEG (the formats GDI+ writes for metafiles).
            Bitmap decoded;
            DecodeStatus status = DecodeStatus::Unsupported;
            if (data.size() > 8 && data[0] == 0x89 && data[1] == 'P') {
                status = decodePngOverWhite(DecodeInput(data), p_.limits(), decoded);
            } else if (data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8) {
                status = decodeJpeg(DecodeInput(data), p_.limits(), decoded);
            }
            if (status != DecodeStatus::Ok) {
                return;
            }
            const std::span<const std::uint8_t> file = decoded.fileBytes();
            Fields f(file);
            const std::uint32_t offBits = f.u32(10);
            if (offBits < 14 || offBits > file.size()) {
                return;
            }
            DibRequest request;
            request.info = file.subspan(14, offBits - 14);
            request.bits = file.subspan(offBits);
            request.maxPixels = 16u << 20;
            request.limits = p_.limits();
            int reduction = 1;
            if (readDibImage(request, *image, reduction) != DecodeStatus::Ok || reduction != 1) {
                return;
            }
        } else {
            const int bytes = format == 0x0026200A || format == 0x000E200B || format == 0x00022009 ? 4
                              : format == 0x00021808                                               ? 3
                                                                                                   : 0;
            if (bytes == 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
                static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > (16u << 20) ||
                stride < width * bytes ||
                !d.has(28, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))) {
                return;
            }
            image->width = width;
            image->height = height;
            image->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            const bool straightAlpha = format == 0x0026200A;
            const bool alpha = straightAlpha || format == 0x000E200B;
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * stride;
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* px = row + static_cast<std::size_t>(x) * bytes;
                    std::uint32_t a = alpha ? px[3] : 255;
                    std::uint32_t r = px[2];
                    std::uint32_t g = px[1];
                    std::uint32_t b = px[0];
                    if (straightAlpha) {
                        r = r * a / 255;
                        g = g * a / 255;
                        b = b * a / 255;
                    }
                    r = std::min(r, a);
                    g = std::min(g, a);
                    b = std::min(b, a);
                    image->hasAlpha = image->hasAlpha || a < 255;
                    image->pixels[static_cast<std::size_t>(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
                }
            }
        }
        o.image = std::move(image);
        break;
    }
    case 6: { // font
        o.kind = PlusObject::Kind::Font;
        const float em = d.f32(4);
        const std::uint32_t unit = d.u32(8);
        const std::int32_t style = d.i32(12);
        const std::uint32_t length = d.u32(20);
        if (!d.ok() || !std::isfinite(em) || em <= 0 || length > 64) {
            return;
        }
        o.font.emPixels = em * unitPixels(unit, s_.dpi);
        if (unit == 0) {
            o.font.emPixels = em * std::max(s_.world.meanScale(), 1e-6);
        }
        o.font.bold = (style & 1) != 0;
        o.font.italic = (style & 2) != 0;
        o.font.underline = (style & 4) != 0;
        o.font.strikeOut = (style & 8) != 0;
        o.font.face = toUtf8(fromUtf16(d.bytes(24, std::size_t{length} * 2), true));
        break;
    }
    case 7: // string format
        o.kind = PlusObject::Kind::Format;
        o.align = d.u32(12);
        o.lineAlign = d.u32(16);
        break;
    default:
        return;
    }
    if (d.ok()) {
        s_.objects[static_cast<std::size_t>(id)] = std::move(o);
    }
}

void Records::object(std::uint16_t flags, Fields& d)
{
    const int id = flags & 0xFF;
    const int kind = (flags >> 8) & 0x7F;
    if (id >= 64) {
        return;
    }
    if ((flags & 0x8000) != 0) {
        // One of several records of a large object: the first four bytes give its whole size.
        const std::size_t total = d.u32(0);
        if (total > kMaxObjectBytes || total > p_.limits().maxAllocation) {
            return;
        }
        std::vector<std::uint8_t>& buffer = s_.pending[id];
        if (s_.pendingTotal[id] != total) {
            buffer.clear();
            s_.pendingTotal[id] = total;
        }
        const std::span<const std::uint8_t> part = d.rest(4);
        const std::size_t take = std::min(part.size(), total - std::min(total, buffer.size()));
        buffer.insert(buffer.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(take));
        if (buffer.size() >= total) {
            Fields whole(buffer);
            readObject(id, kind, whole);
            s_.pending.erase(id);
            s_.pendingTotal.erase(id);
        }
        return;
    }
    readObject(id, kind, d);
}

void Records::drawPath(const PlusPath& path, bool fill, bool stroke)
{
    p_.beginPath();
    std::size_t i = 0;
    const std::size_t n = std::min(path.points.size(), path.types.size());
    while (i < n) {
        const std::uint8_t t = path.types[i] & 0x07;
        if (t == 0) {
            p_.moveTo(path.points[i]);
            ++i;
        } else if (t == 3 && i + 2 < n) {
            p_.polyBezierTo(std::span<const Point>(path.points).subspan(i, 3));
            i += 3;
        } else {
            p_.lineTo(path.points[i]);
            ++i;
        }
        if ((path.types[i - 1] & 0x80) != 0) {
            p_.closeFigure();
        }
    }
    p_.endPath();
    if (fill && stroke) {
        p_.strokeAndFillPath();
    } else if (fill) {
        p_.fillPath();
    } else {
        p_.strokePath();
    }
}

void Records::arc(std::uint16_t type, std::uint16_t flags, Fields& d)
{
    std::size_t at = 0;
    if (type == kFillPie) {
        if (!useBrush(flags, d.u32(0))) {
            return;
        }
        at = 4;
    } else if (!usePen(flags & 0xFF)) {
        return;
    }
    const double start = d.f32(at);
    const double sweep = d.f32(at + 4);
    const Rect box = rect(d, at + 8, (flags & kFlagC) != 0);
    if (!d.ok() || !std::isfinite(start) || !std::isfinite(sweep)) {
        return;
    }
    const Point c{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    auto at_ = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return Point{c.x + std::cos(a) * 100, c.y + std::sin(a) * 100 * box.height() / std::max(box.width(), 1e-9)};
    };
    if (std::fabs(sweep) >= 360) {
        if (type == kDrawArc) {
            s_.dc.brush = LogBrush{1, {}, 0, nullptr, 1};
        }
        p_.replaceState(s_.dc);
        p_.ellipse(box);
        return;
    }
    s_.dc.arcClockwise = sweep > 0;
    p_.replaceState(s_.dc);
    p_.arc(box, at_(start), at_(start + sweep), type == kDrawArc ? GdiPlayer::ArcKind::Arc : GdiPlayer::ArcKind::Pie);
}

void Records::image(std::uint16_t type, std::uint16_t flags, Fields& d)
{
    const PlusObject& o = object(flags & 0xFF);
    if (o.kind != PlusObject::Kind::Image || !o.image) {
        return;
    }
    GdiPlayer::Blit blit;
    const double sx = d.f32(8);
    const double sy = d.f32(12);
    blit.source = {sx, sy, sx + d.f32(16), sy + d.f32(20)};
    if (type == kDrawImage) {
        const Rect dest = rect(d, 24, (flags & kFlagC) != 0);
        blit.topLeft = {dest.left, dest.top};
        blit.topRight = {dest.right, dest.top};
        blit.bottomLeft = {dest.left, dest.bottom};
    } else {
        if (d.u32(24) != 3) {
            return;
        }
        const std::vector<Point> corners = points(d, 28, 3, flags);
        if (corners.size() != 3) {
            return;
        }
        blit.topLeft = corners[0];
        blit.topRight = corners[1];
        blit.bottomLeft = corners[2];
    }
    if (!d.ok()) {
        return;
    }
    p_.drawPicture(blit, *o.image, 1);
}

void Records::text(std::uint16_t flags, Fields& d, bool driver)
{
    const PlusObject& fontObject = object(flags & 0xFF);
    if (fontObject.kind != PlusObject::Kind::Font) {
        return;
    }
    const PlusFont& font = fontObject.font;
    const std::uint32_t brush = d.u32(0);
    const LogBrush keep = s_.dc.brush;
    if (!useBrush(flags, brush)) {
        return;
    }
    s_.dc.textColor = s_.dc.brush.color;
    s_.dc.brush = keep;
    s_.dc.bkOpaque = false;
    const double scale = std::max(s_.dc.world.meanScale(), 1e-9);
    s_.dc.font = LogFont{};
    s_.dc.font.height = -static_cast<std::int32_t>(std::clamp(std::lround(font.emPixels / scale), 1L, 1000000L));
    s_.dc.font.weight = font.bold ? 700 : 400;
    s_.dc.font.italic = font.italic;
    s_.dc.font.underline = font.underline;
    s_.dc.font.strikeOut = font.strikeOut;
    s_.dc.font.face = font.face;
    const double em = -s_.dc.font.height;

    if (driver) {
        const std::uint32_t options = d.u32(4);
        const std::uint32_t count = d.u32(12);
        if (!d.ok() || count > d.size() / 10) {
            return;
        }
        std::u32string text;
        for (std::uint32_t i = 0; i < count; ++i) {
            text.push_back(d.u16(16 + 2 * i));
        }
        const std::vector<Point> positions = points(d, 16 + std::size_t{count} * 2, count, 0);
        if (positions.size() != count || count == 0 || (options & 1) == 0) {
            return; // glyph indices of a font we do not have
        }
        std::vector<double> advances;
        if ((options & 4) == 0) {
            for (std::size_t i = 0; i < count; ++i) {
                advances.push_back(i + 1 < count ? positions[i + 1].x - positions[i].x : 0);
            }
        }
        s_.dc.textAlign = 24; // on the baseline
        p_.replaceState(s_.dc);
        p_.textOut(positions[0], std::move(text), std::move(advances), 0, std::nullopt, true);
        return;
    }

    const std::uint32_t formatId = d.u32(4);
    const std::uint32_t length = d.u32(8);
    const Rect layout = rect(d, 12, false);
    const std::span<const std::uint8_t> chars = d.bytes(28, std::size_t{length} * 2);
    if (!d.ok()) {
        return;
    }
    const PlusObject& format = object(formatId);
    const unsigned align = format.kind == PlusObject::Kind::Format ? format.align : 0;
    const unsigned lineAlign = format.kind == PlusObject::Kind::Format ? format.lineAlign : 0;
    // Lines break at line feeds; no wrapping.
    std::vector<std::u32string> lines(1);
    for (const char32_t c : fromUtf16(chars, false)) {
        if (c == U'\n') {
            lines.emplace_back();
        } else if (c != U'\r') {
            lines.back().push_back(c);
        }
    }
    const double lineHeight = em * 1.15;
    const double block = lineHeight * static_cast<double>(lines.size());
    double y = layout.top;
    if (lineAlign == 1) {
        y = (layout.top + layout.bottom - block) / 2;
    } else if (lineAlign == 2) {
        y = layout.bottom - block;
    }
    double x = layout.left;
    unsigned horizontal = 0;
    if (align == 1) {
        x = (layout.left + layout.right) / 2;
        horizontal = kTaCenter;
    } else if (align == 2) {
        x = layout.right;
        horizontal = kTaRight;
    }
    s_.dc.textAlign = horizontal; // top
    p_.replaceState(s_.dc);
    for (std::u32string& line : lines) {
        p_.textOut({x, y}, std::move(line), {}, 0, std::nullopt, true);
        y += lineHeight;
    }
}

void Records::clipRect(std::uint16_t flags, Fields& d)
{
    const Rect r = rect(d, 0, false);
    if (!d.ok()) {
        return;
    }
    static constexpr int kModes[] = {5, 1, 2, 3, 4, 5}; // replace, intersect, union, xor, exclude, complement
    const int mode = (flags >> 8) & 0xF;
    p_.replaceState(s_.dc);
    p_.selectClipRegion({r}, kModes[std::min(mode, 5)], false);
}

void Records::play(std::uint16_t type, std::uint16_t flags, Fields& d)
{
    switch (type) {
    case kHeader:
        if (const double dpi = d.u32(8); dpi >= 10 && dpi <= 10000) {
            s_.dpi = dpi;
        }
        applyTransform();
        return;
    case kObject:
        object(flags, d);
        return;
    case kSetWorldTransform:
    case kMultiplyWorldTransform: {
        const Matrix m{d.f32(0), d.f32(4), d.f32(8), d.f32(12), d.f32(16), d.f32(20)};
        if (!d.ok() || !m.finite()) {
            return;
        }
        if (type == kSetWorldTransform) {
            s_.world = m;
        } else {
            s_.world = (flags & kFlagAppend) != 0 ? then(s_.world, m) : then(m, s_.world);
        }
        break;
    }
    case kResetWorldTransform:
        s_.world = Matrix{};
        break;
    case kTranslateWorldTransform:
    case kScaleWorldTransform:
    case kRotateWorldTransform: {
        Matrix m;
        if (type == kTranslateWorldTransform) {
            m = Matrix::translation(d.f32(0), d.f32(4));
        } else if (type == kScaleWorldTransform) {
            m = Matrix::scaling(d.f32(0), d.f32(4));
        } else {
            m = Matrix::rotation(d.f32(0) * std::numbers::pi / 180);
        }
        if (!d.ok() || !m.finite()) {
            return;
        }
        s_.world = (flags & kFlagAppend) != 0 ? then(s_.world, m) : then(m, s_.world);
        break;
    }
    case kSetPageTransform:
        if (const float scale = d.f32(0); d.ok() && std::isfinite(scale) && scale > 0) {
            s_.pageScale = scale;
            s_.pageUnit = flags & 0xFF;
        }
        break;
    case kSave:
    case kBeginContainerNoParams:
    case kBeginContainer: {
        if (s_.saved.size() >= 1024) {
            return;
        }
        const std::uint32_t index = d.u32(type == kBeginContainer ? 32 : 0);
        s_.saved.push_back({index, s_.world, s_.pageScale, s_.pageUnit, s_.dc.clip});
        if (type == kBeginContainer) {
            // The source rectangle (in the unit of the flags) maps onto the destination.
            const Rect dest = rect(d, 0, false);
            const Rect src = rect(d, 16, false);
            if (d.ok() && src.width() != 0 && src.height() != 0) {
                const Matrix m = then(Matrix::translation(-src.left, -src.top),
                                      then(Matrix::scaling(dest.width() / src.width(), dest.height() / src.height()),
                                           Matrix::translation(dest.left, dest.top)));
                if (m.finite()) {
                    s_.world = then(m, s_.world);
                }
            }
        }
        break;
    }
    case kRestore:
    case kEndContainer: {
        const std::uint32_t index = d.u32(0);
        for (std::size_t i = s_.saved.size(); i-- > 0;) {
            if (s_.saved[i].index == index) {
                s_.world = s_.saved[i].world;
                s_.pageScale = s_.saved[i].pageScale;
                s_.pageUnit = s_.saved[i].pageUnit;
                s_.dc.clip = s_.saved[i].clip;
                s_.saved.resize(i);
                break;
            }
        }
        break;
    }
    case kResetClip:
        s_.dc.clip = Clip{};
        break;
    case kSetClipRect:
        applyTransform();
        clipRect(flags, d);
        s_.dc.clip = p_.dc.clip;
        return;
    case kSetClipPath: {
        const PlusObject& o = object(flags & 0xFF);
        if (o.kind != PlusObject::Kind::Path) {
            return;
        }
        static constexpr int kModes[] = {5, 1, 2, 3, 4, 5};
        applyTransform();
        p_.replaceState(s_.dc);
        p_.beginPath();
        const PlusPath& path = o.path;
        for (std::size_t i = 0; i < path.points.size() && i < path.types.size(); ++i) {
            if ((path.types[i] & 7) == 0) {
                p_.moveTo(path.points[i]);
            } else {
                p_.lineTo(path.points[i]);
            }
            if ((path.types[i] & 0x80) != 0) {
                p_.closeFigure();
            }
        }
        p_.endPath();
        p_.selectClipPath(kModes[std::min((flags >> 8) & 0xF, 5)]);
        s_.dc.clip = p_.dc.clip;
        return;
    }
    case kOffsetClip:
        applyTransform();
        p_.replaceState(s_.dc);
        p_.offsetClip({d.f32(0), d.f32(4)});
        s_.dc.clip = p_.dc.clip;
        return;
    default:
        break;
    }
    applyTransform();

    switch (type) {
    case kClear: {
        p_.replaceState(s_.dc);
        p_.fillRegion({{-1e7, -1e7, 1e7, 1e7}}, true, solid(d.u32(0) | 0xFF000000u));
        break;
    }
    case kFillRects:
    case kDrawRects: {
        const bool fill = type == kFillRects;
        const std::size_t at = fill ? 8 : 4;
        const std::uint32_t count = d.u32(at - 4);
        if (fill ? !useBrush(flags, d.u32(0)) : !usePen(flags & 0xFF)) {
            return;
        }
        const bool compressed = (flags & kFlagC) != 0;
        if (!d.has(at, std::uint64_t{count} * (compressed ? 8 : 16))) {
            return;
        }
        p_.replaceState(s_.dc);
        for (std::uint32_t i = 0; i < count && p_.running(); ++i) {
            p_.rectangle(rect(d, at + i * (compressed ? 8 : 16), compressed));
        }
        break;
    }
    case kFillPolygon:
    case kFillClosedCurve: {
        if (!useBrush(flags, d.u32(0))) {
            return;
        }
        const std::size_t at = type == kFillPolygon ? 8 : 12;
        const std::vector<Point> pts = points(d, at, d.u32(at - 4), flags);
        p_.replaceState(s_.dc);
        p_.polygon(pts, GdiPlayer::Corners::Exact);
        break;
    }
    case kDrawLines:
    case kDrawCurve:
    case kDrawClosedCurve:
    case kDrawBeziers: {
        if (!usePen(flags & 0xFF)) {
            return;
        }
        const std::size_t at = type == kDrawCurve ? 16 : type == kDrawClosedCurve ? 8 : 4;
        const std::vector<Point> pts = points(d, at, d.u32(at - 4), flags);
        p_.replaceState(s_.dc);
        if (type == kDrawBeziers) {
            p_.polyBezier(pts);
        } else if (type == kDrawClosedCurve || (type == kDrawLines && (flags & kFlagL) != 0)) {
            p_.polygon(pts, GdiPlayer::Corners::Exact);
        } else {
            p_.polyline(pts);
        }
        break;
    }
    case kFillEllipse:
    case kDrawEllipse: {
        const bool fill = type == kFillEllipse;
        if (fill ? !useBrush(flags, d.u32(0)) : !usePen(flags & 0xFF)) {
            return;
        }
        const Rect box = rect(d, fill ? 4 : 0, (flags & kFlagC) != 0);
        if (d.ok()) {
            p_.replaceState(s_.dc);
            p_.ellipse(box);
        }
        break;
    }
    case kFillPie:
    case kDrawPie:
    case kDrawArc:
        arc(type, flags, d);
        break;
    case kFillPath:
    case kDrawPath: {
        const PlusObject& o = object(flags & 0xFF);
        if (o.kind != PlusObject::Kind::Path) {
            return;
        }
        const bool fill = type == kFillPath;
        if (fill ? !useBrush(flags, d.u32(0)) : !usePen(d.u32(0))) {
            return;
        }
        p_.replaceState(s_.dc);
        drawPath(o.path, fill, !fill);
        break;
    }
    case kDrawImage:
    case kDrawImagePoints:
        p_.replaceState(s_.dc);
        image(type, flags, d);
        break;
    case kDrawString:
    case kDrawDriverString:
        text(flags, d, type == kDrawDriverString);
        break;
    default:
        return;
    }
    // What the player changed (the path bracket, positions) stays with EMF+.
    const Clip clip = s_.dc.clip;
    s_.dc = p_.dc;
    s_.dc.clip = clip;
}

} // namespace

EmfPlusPlayer::EmfPlusPlayer(GdiPlayer& player) : player_(player), state_(std::make_unique<State>())
{
    state_->dc = player.dc;
    state_->dc.bkOpaque = false;
    state_->dc.stretchMode = kStretchHalftone; // GDI+ smooths stretched pictures by default
}

EmfPlusPlayer::~EmfPlusPlayer() = default;

void EmfPlusPlayer::play(std::span<const std::uint8_t> records)
{
    Records plus(player_, *state_);
    std::size_t at = 0;
    while (at + 12 <= records.size() && player_.running()) {
        Fields head(records.subspan(at, 12));
        const std::uint16_t type = head.u16(0);
        const std::uint16_t flags = head.u16(2);
        const std::uint32_t size = head.u32(4);
        const std::uint32_t dataSize = head.u32(8);
        if (size < 12 || size > records.size() - at) {
            return;
        }
        emfRecordsDraw_ = type == kGetDc;
        // The EMF state is kept aside while EMF+ draws.
        const DcState emf = player_.dc;
        Fields data(records.subspan(at + 12, std::min<std::size_t>(dataSize, size - 12)));
        player_.countRecord();
        plus.play(type, flags, data);
        player_.replaceState(emf);
        at += size;
    }
}

} // namespace vistorra::metafile
