#include "codecs/metafile/emf_player.h"

#include <algorithm>
#include <cmath>

#include "codecs/metafile/code_pages.h"
#include "codecs/metafile/dib_image.h"
#include "codecs/metafile/emf_plus.h"
#include "codecs/metafile/record_fields.h"

namespace vistorra::metafile {
namespace {

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmfPlusTag = 0x2B464D45; // "EMF+"
constexpr std::size_t kMinHeaderSize = 88;

enum : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kComment = 70,
    kFillRgn = 71,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kCreateColorSpace = 99,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kGradientFill = 118,
    kCreateColorSpaceW = 122,
};

constexpr std::uint32_t kStockBit = 0x80000000u;
constexpr std::uint32_t kEtoNoRect = 0x100;
constexpr std::uint32_t kEtoSmallChars = 0x200;
constexpr std::uint32_t kBsDibPatternPt = 6;

class EmfPlayer {
public:
    explicit EmfPlayer(GdiPlayer& player) : p_(player) {}

    void play(Fields& r, std::uint32_t type);

    EmfPlusPlayer* plus = nullptr;

private:
    // count points of 32 or 16 bits at an offset; empty when they do not fit the record.
    std::vector<Point> points(Fields& r, std::size_t at, std::uint64_t count, bool small)
    {
        const std::uint64_t size = count * (small ? 4 : 8);
        if (!r.has(at, size)) {
            return {};
        }
        std::vector<Point> out(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = small ? r.point16(at + 4 * i) : r.point32(at + 8 * i);
        }
        return out;
    }

    void poly(Fields& r, std::uint32_t type);
    void polyPoly(Fields& r, bool small, bool polygon);
    void polyDraw(Fields& r, bool small);
    void textOut(Fields& r, std::size_t emrText, bool wide, bool advanced);
    void smallTextOut(Fields& r);
    void bitmap(Fields& r, std::uint32_t type);
    bool loadImage(Fields& r, std::size_t offBmi, std::size_t cbBmi, std::size_t offBits, std::size_t cbBits,
                   std::uint32_t usage, bool alpha, const GdiPlayer::Blit& blit, Image& image, int& reduction);
    std::vector<Rect> regionRects(Fields& r, std::size_t at, std::size_t size);
    void gradientFill(Fields& r);
    LogBrush brushAt(std::uint32_t index);
    void createFont(Fields& r);
    void createPen(Fields& r, bool extended);
    void createPatternBrush(Fields& r);

    GdiPlayer& p_;
};

LogBrush EmfPlayer::brushAt(std::uint32_t index)
{
    if ((index & kStockBit) != 0) {
        const DcState keep = p_.dc;
        p_.selectStockObject(index & ~kStockBit);
        LogBrush b = p_.dc.brush;
        p_.dc.brush = keep.brush;
        p_.dc.pen = keep.pen;
        p_.dc.font = keep.font;
        return b;
    }
    const GdiObject* o = p_.object(index);
    if (o == nullptr || o->kind != GdiObject::Kind::Brush) {
        return p_.dc.brush;
    }
    return o->brush;
}

void EmfPlayer::poly(Fields& r, std::uint32_t type)
{
    const bool small = type >= kPolyBezier16 && type <= kPolylineTo16;
    const std::uint32_t count = r.u32(24);
    const std::vector<Point> pts = points(r, 28, count, small);
    if (pts.empty()) {
        return;
    }
    switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
    case kPolyBezier:
        p_.polyBezier(pts);
        break;
    case kPolygon:
        p_.polygon(pts);
        break;
    case kPolyline:
        p_.polyline(pts);
        break;
    case kPolyBezierTo:
        p_.polyBezierTo(pts);
        break;
    case kPolylineTo:
        p_.polylineTo(pts);
        break;
    default:
        break;
    }
}

void EmfPlayer::polyPoly(Fields& r, bool small, bool polygon)
{
    const std::uint32_t polys = r.u32(24);
    const std::uint32_t total = r.u32(28);
    if (!r.has(32, std::uint64_t{polys} * 4)) {
        return;
    }
    std::vector<std::uint32_t> counts(polys);
    for (std::size_t i = 0; i < polys; ++i) {
        counts[i] = r.u32(32 + 4 * i);
    }
    const std::vector<Point> pts = points(r, 32 + std::size_t{polys} * 4, total, small);
    if (pts.empty()) {
        return;
    }
    if (polygon) {
        p_.polyPolygon(pts, counts);
    } else {
        p_.polyPolyline(pts, counts);
    }
}

void EmfPlayer::polyDraw(Fields& r, bool small)
{
    const std::uint32_t count = r.u32(24);
    const std::vector<Point> pts = points(r, 28, count, small);
    const std::span<const std::uint8_t> types = r.bytes(28 + std::size_t{count} * (small ? 4 : 8), count);
    if (!pts.empty() && !types.empty()) {
        p_.polyDraw(pts, types);
    }
}

void EmfPlayer::textOut(Fields& r, std::size_t at, bool wide, bool advanced)
{
    const Point reference = r.point32(at);
    const std::uint32_t count = r.u32(at + 8);
    const std::uint32_t offString = r.u32(at + 12);
    const std::uint32_t options = r.u32(at + 16);
    std::optional<Rect> rect;
    std::size_t offDxAt = at + 36;
    if ((options & kEtoNoRect) == 0) {
        rect = r.rect32(at + 20);
    } else {
        offDxAt = at + 20;
    }
    const std::uint32_t offDx = r.u32(offDxAt);
    if (!r.ok()) {
        return;
    }
    const std::span<const std::uint8_t> chars = r.bytes(offString, std::size_t{count} * (wide ? 2 : 1));
    std::u32string text;
    if (count > 0 && chars.empty()) {
        return;
    }
    text = wide ? fromUtf16(chars, false) : decodeAnsi(chars, p_.dc.font.charset);
    std::vector<double> advances;
    const std::size_t step = (options & kEtoPdy) != 0 ? 8 : 4;
    if (offDx != 0 && r.has(offDx, std::size_t{count} * step)) {
        advances.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            advances[i] = r.i32(offDx + i * step);
        }
        // Surrogate pairs are one character but two advances: the second is 0 or its half.
        if (text.size() < advances.size()) {
            advances.resize(text.size());
        }
    }
    if (rect && rect->empty() && (options & (kEtoOpaque | kEtoClipped)) == 0) {
        rect.reset();
    }
    p_.textOut(reference, std::move(text), std::move(advances), options, rect, advanced);
}

void EmfPlayer::smallTextOut(Fields& r)
{
    const Point reference = r.point32(8);
    const std::uint32_t count = r.u32(16);
    const std::uint32_t options = r.u32(20);
    const bool advanced = r.u32(24) == 2;
    std::size_t at = 36;
    std::optional<Rect> rect;
    if ((options & kEtoNoRect) == 0) {
        rect = r.rect32(at);
        at += 16;
    }
    const bool narrow = (options & kEtoSmallChars) != 0;
    const std::span<const std::uint8_t> chars = r.bytes(at, std::size_t{count} * (narrow ? 1 : 2));
    if (!r.ok()) {
        return;
    }
    std::u32string text = narrow ? decodeAnsi(chars, p_.dc.font.charset) : fromUtf16(chars, false);
    p_.textOut(reference, std::move(text), {}, options, rect, advanced);
}

bool EmfPlayer::loadImage(Fields& r, std::size_t offBmi, std::size_t cbBmi, std::size_t offBits, std::size_t cbBits,
                          std::uint32_t usage, bool alpha, const GdiPlayer::Blit& blit, Image& image, int& reduction)
{
    if (cbBmi == 0 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits)) {
        return false;
    }
    DibRequest request;
    request.info = r.bytes(offBmi, cbBmi);
    request.bits = r.bytes(offBits, cbBits);
    request.paletteIndexes = usage == 1;
    request.palette = &p_.palette();
    request.useAlpha = alpha;
    request.maxPixels = p_.pictureAllowance(blit);
    request.limits = p_.limits();
    return readDibImage(request, image, reduction) == DecodeStatus::Ok;
}

void EmfPlayer::bitmap(Fields& r, std::uint32_t type)
{
    GdiPlayer::Blit blit;
    Image image;
    int reduction = 1;
    auto corners = [&blit](double x, double y, double w, double h) {
        blit.topLeft = {x, y};
        blit.topRight = {x + w, y};
        blit.bottomLeft = {x, y + h};
    };
    switch (type) {
    case kBitBlt:
    case kStretchBlt:
    case kMaskBlt:
    case kAlphaBlend:
    case kTransparentBlt: {
        const double x = r.i32(24);
        const double y = r.i32(28);
        const double w = r.i32(32);
        const double h = r.i32(36);
        const std::uint32_t rop = r.u32(40);
        const double xSrc = r.i32(44);
        const double ySrc = r.i32(48);
        const std::uint32_t usage = r.u32(80);
        const std::uint32_t offBmi = r.u32(84);
        const std::uint32_t cbBmi = r.u32(88);
        const std::uint32_t offBits = r.u32(92);
        const std::uint32_t cbBits = r.u32(96);
        if (!r.ok()) {
            return;
        }
        corners(x, y, w, h);
        if (type != kBitBlt && type != kMaskBlt && r.has(100, 8)) {
            blit.source = {xSrc, ySrc, xSrc + r.i32(100), ySrc + r.i32(104)};
        } else {
            blit.source = {xSrc, ySrc, xSrc + w, ySrc + h};
        }
        if (type == kAlphaBlend) {
            blit.rop = 0xCC0020;
            blit.constantAlpha = ((rop >> 16) & 0xFF) / 255.0;
        } else if (type == kTransparentBlt) {
            blit.rop = 0xCC0020;
        } else {
            blit.rop = rop;
        }
        if (cbBmi == 0) {
            p_.patternBlit({x, y, x + w, y + h}, rop);
            return;
        }
        const bool alpha = type == kAlphaBlend && ((rop >> 24) & 0xFF) == 1; // AC_SRC_ALPHA
        if (!loadImage(r, offBmi, cbBmi, offBits, cbBits, usage, alpha, blit, image, reduction)) {
            return;
        }
        if (type == kTransparentBlt) {
            // The colour key becomes transparent.
            const std::uint32_t key = 0xFF000000u | (rop & 0xFF) << 16 | (rop & 0xFF00) | ((rop >> 16) & 0xFF);
            for (std::uint32_t& px : image.pixels) {
                if (px == key) {
                    px = 0;
                    image.hasAlpha = true;
                }
            }
        }
        break;
    }
    case kStretchDiBits:
    case kSetDiBitsToDevice: {
        const double x = r.i32(24);
        const double y = r.i32(28);
        const double xSrc = r.i32(32);
        const double ySrc = r.i32(36);
        const double cxSrc = r.i32(40);
        const double cySrc = r.i32(44);
        const std::uint32_t offBmi = r.u32(48);
        const std::uint32_t cbBmi = r.u32(52);
        const std::uint32_t offBits = r.u32(56);
        const std::uint32_t cbBits = r.u32(60);
        const std::uint32_t usage = r.u32(64);
        double w = cxSrc;
        double h = cySrc;
        if (type == kStretchDiBits) {
            blit.rop = r.u32(68);
            w = r.i32(72);
            h = r.i32(76);
        }
        if (!r.ok() || !r.has(offBmi, cbBmi)) {
            return;
        }
        corners(x, y, w, h);
        // The source rectangle counts from the bottom row of a bottom-up DIB.
        std::int32_t dibWidth = 0;
        std::int32_t dibHeight = 0;
        Fields info(r.bytes(offBmi, cbBmi));
        if (!dibSize(r.bytes(offBmi, cbBmi), dibWidth, dibHeight)) {
            return;
        }
        const bool topDown = info.u32(0) >= 40 && info.i32(8) < 0;
        const double top = topDown ? ySrc : dibHeight - ySrc - cySrc;
        blit.source = {xSrc, top, xSrc + cxSrc, top + cySrc};
        if (!loadImage(r, offBmi, cbBmi, offBits, cbBits, usage, false, blit, image, reduction)) {
            return;
        }
        break;
    }
    case kPlgBlt: {
        const Point a = r.point32(24);
        const Point b = r.point32(32);
        const Point c = r.point32(40);
        const double xSrc = r.i32(48);
        const double ySrc = r.i32(52);
        const double cx = r.i32(56);
        const double cy = r.i32(60);
        const std::uint32_t usage = r.u32(92);
        const std::uint32_t offBmi = r.u32(96);
        const std::uint32_t cbBmi = r.u32(100);
        const std::uint32_t offBits = r.u32(104);
        const std::uint32_t cbBits = r.u32(108);
        if (!r.ok()) {
            return;
        }
        blit.topLeft = a;
        blit.topRight = b;
        blit.bottomLeft = c;
        blit.source = {xSrc, ySrc, xSrc + cx, ySrc + cy};
        if (!loadImage(r, offBmi, cbBmi, offBits, cbBits, usage, false, blit, image, reduction)) {
            return;
        }
        break;
    }
    default:
        return;
    }
    p_.drawPicture(blit, image, reduction);
}

std::vector<Rect> EmfPlayer::regionRects(Fields& r, std::size_t at, std::size_t size)
{
    // RGNDATAHEADER: size 32, type 1, count, bytes, bounds; then the rectangles.
    const std::uint32_t headerSize = r.u32(at);
    const std::uint32_t count = r.u32(at + 8);
    if (!r.ok() || headerSize < 32 || std::uint64_t{count} * 16 > size ||
        !r.has(at + headerSize, std::size_t{count} * 16)) {
        return {};
    }
    std::vector<Rect> rects(count);
    for (std::size_t i = 0; i < count; ++i) {
        rects[i] = r.rect32(at + headerSize + 16 * i);
    }
    return rects;
}

void EmfPlayer::gradientFill(Fields& r)
{
    const std::uint32_t vertices = r.u32(24);
    const std::uint32_t shapes = r.u32(28);
    const std::uint32_t mode = r.u32(32);
    if (!r.ok() || !r.has(36, std::uint64_t{vertices} * 16)) {
        return;
    }
    auto vertex = [&](std::uint32_t i, Point& p, Color& c) {
        if (i >= vertices) {
            return false;
        }
        const std::size_t at = 36 + std::size_t{i} * 16;
        p = r.point32(at);
        c = {static_cast<std::uint8_t>(r.u16(at + 8) >> 8), static_cast<std::uint8_t>(r.u16(at + 10) >> 8),
             static_cast<std::uint8_t>(r.u16(at + 12) >> 8)};
        return true;
    };
    const std::size_t shapesAt = 36 + std::size_t{vertices} * 16;
    const std::size_t shapeSize = mode == 2 ? 12 : 8;
    for (std::size_t s = 0; s < shapes && r.has(shapesAt + s * shapeSize, shapeSize) && p_.running(); ++s) {
        const std::size_t at = shapesAt + s * shapeSize;
        if (mode == 2) {
            Point pts[3];
            Color colors[3];
            if (vertex(r.u32(at), pts[0], colors[0]) && vertex(r.u32(at + 4), pts[1], colors[1]) &&
                vertex(r.u32(at + 8), pts[2], colors[2])) {
                p_.gradientTriangle(pts, colors);
            }
        } else {
            Point a, b;
            Color ca, cb;
            if (vertex(r.u32(at), a, ca) && vertex(r.u32(at + 4), b, cb)) {
                p_.gradientRect(a, ca, b, cb, mode == 1);
            }
        }
    }
}

void EmfPlayer::createFont(Fields& r)
{
    const std::uint32_t index = r.u32(8);
    GdiObject o;
    o.kind = GdiObject::Kind::Font;
    o.font.height = r.i32(12);
    o.font.width = r.i32(16);
    o.font.escapement = r.i32(20);
    o.font.orientation = r.i32(24);
    o.font.weight = r.i32(28);
    o.font.italic = r.u8(32) != 0;
    o.font.underline = r.u8(33) != 0;
    o.font.strikeOut = r.u8(34) != 0;
    o.font.charset = r.u8(35);
    o.font.pitchAndFamily = r.u8(39);
    if (!r.ok()) {
        return;
    }
    o.font.face = toUtf8(fromUtf16(r.rest(40).subspan(0, std::min<std::size_t>(64, r.rest(40).size())), true));
    p_.putObject(index, std::move(o));
}

void EmfPlayer::createPen(Fields& r, bool extended)
{
    const std::uint32_t index = r.u32(8);
    GdiObject o;
    o.kind = GdiObject::Kind::Pen;
    if (!extended) {
        o.pen.style = r.u32(12);
        o.pen.width = r.i32(16);
        o.pen.color = p_.colorOf(r.u32(24));
    } else {
        o.pen.extended = true;
        o.pen.style = r.u32(28);
        o.pen.width = r.u32(32);
        const std::uint32_t brushStyle = r.u32(36);
        o.pen.color = p_.colorOf(r.u32(40));
        const std::uint32_t entries = r.u32(48);
        if (brushStyle == 1) { // BS_NULL
            o.pen.style = (o.pen.style & ~0xFu) | 5;
        }
        if (r.ok() && entries <= 16 && r.has(52, std::size_t{entries} * 4)) {
            for (std::size_t i = 0; i < entries; ++i) {
                o.pen.userDashes.push_back(r.u32(52 + 4 * i));
            }
        }
    }
    if (r.ok()) {
        p_.putObject(index, std::move(o));
    }
}

void EmfPlayer::createPatternBrush(Fields& r)
{
    const std::uint32_t index = r.u32(8);
    const std::uint32_t usage = r.u32(12);
    const std::uint32_t offBmi = r.u32(16);
    const std::uint32_t cbBmi = r.u32(20);
    const std::uint32_t offBits = r.u32(24);
    const std::uint32_t cbBits = r.u32(28);
    if (!r.ok() || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits)) {
        return;
    }
    GdiObject o;
    o.kind = GdiObject::Kind::Brush;
    o.brush.style = kBsDibPatternPt;
    DibRequest request;
    request.info = r.bytes(offBmi, cbBmi);
    request.bits = r.bytes(offBits, cbBits);
    request.paletteIndexes = usage == 1;
    request.palette = &p_.palette();
    request.maxPixels = 1 << 20;
    request.limits = p_.limits();
    auto image = std::make_shared<Image>();
    int reduction = 1;
    if (readDibImage(request, *image, reduction) == DecodeStatus::Ok) {
        o.brush.pattern = std::move(image);
        // A pattern's average colour stands in where a solid colour is needed.
        std::uint64_t sums[3] = {};
        for (const std::uint32_t px : o.brush.pattern->pixels) {
            sums[0] += (px >> 16) & 0xFF;
            sums[1] += (px >> 8) & 0xFF;
            sums[2] += px & 0xFF;
        }
        const std::uint64_t n = std::max<std::size_t>(o.brush.pattern->pixels.size(), 1);
        o.brush.color = {static_cast<std::uint8_t>(sums[0] / n), static_cast<std::uint8_t>(sums[1] / n),
                         static_cast<std::uint8_t>(sums[2] / n)};
    } else {
        o.brush.style = 0;
        o.brush.color = {128, 128, 128};
    }
    p_.putObject(index, std::move(o));
}

void EmfPlayer::play(Fields& r, std::uint32_t type)
{
    switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
        poly(r, type);
        break;
    case kPolyPolyline:
    case kPolyPolygon:
    case kPolyPolyline16:
    case kPolyPolygon16:
        polyPoly(r, type >= kPolyPolyline16, type == kPolyPolygon || type == kPolyPolygon16);
        break;
    case kPolyDraw:
    case kPolyDraw16:
        polyDraw(r, type == kPolyDraw16);
        break;
    case kSetWindowExtEx:
        p_.setWindowExt(r.point32(8));
        break;
    case kSetWindowOrgEx:
        p_.setWindowOrg(r.point32(8));
        break;
    case kSetViewportExtEx:
        p_.setViewportExt(r.point32(8));
        break;
    case kSetViewportOrgEx:
        p_.setViewportOrg(r.point32(8));
        break;
    case kScaleViewportExtEx:
        p_.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case kScaleWindowExtEx:
        p_.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        break;
    case kSetMapMode:
        p_.setMapMode(static_cast<int>(r.u32(8)));
        break;
    case kSetBkMode:
        p_.dc.bkOpaque = r.u32(8) == 2;
        break;
    case kSetPolyFillMode:
        p_.dc.fillRule = r.u32(8) == 2 ? FillRule::Winding : FillRule::EvenOdd;
        break;
    case kSetRop2:
        if (const std::uint32_t rop = r.u32(8); rop >= 1 && rop <= 16) {
            p_.dc.rop2 = static_cast<int>(rop);
        }
        break;
    case kSetStretchBltMode:
        p_.dc.stretchMode = static_cast<int>(r.u32(8));
        break;
    case kSetTextAlign:
        p_.dc.textAlign = r.u32(8);
        break;
    case kSetTextColor:
        p_.dc.textColor = p_.colorOf(r.u32(8));
        break;
    case kSetBkColor:
        p_.dc.bkColor = p_.colorOf(r.u32(8));
        break;
    case kSetArcDirection:
        p_.dc.arcClockwise = r.u32(8) == 2;
        break;
    case kSetMiterLimit:
        // Written as a float by some and an integer by others.
        if (const float f = r.f32(8); std::isfinite(f) && f >= 1 && f < 1e4) {
            p_.dc.miterLimit = f;
        } else if (const std::uint32_t i = r.u32(8); i >= 1 && i < 10000) {
            p_.dc.miterLimit = i;
        }
        break;
    case 120: // EMR_SETTEXTJUSTIFICATION
        break;
    case kOffsetClipRgn:
        p_.offsetClip(r.point32(8));
        break;
    case kMoveToEx:
        p_.moveTo(r.point32(8));
        break;
    case kLineTo:
        p_.lineTo(r.point32(8));
        break;
    case kExcludeClipRect:
        p_.excludeClipRect(r.rect32(8));
        break;
    case kIntersectClipRect:
        p_.intersectClipRect(r.rect32(8));
        break;
    case kSaveDc:
        p_.saveDc();
        break;
    case kRestoreDc:
        p_.restoreDc(r.i32(8));
        break;
    case kSetWorldTransform:
    case kModifyWorldTransform: {
        const Matrix m{r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28)};
        if (!r.ok()) {
            break;
        }
        if (type == kSetWorldTransform) {
            p_.setWorldTransform(m);
        } else {
            p_.modifyWorldTransform(m, static_cast<int>(r.u32(32)));
        }
        break;
    }
    case kSelectObject: {
        const std::uint32_t index = r.u32(8);
        if ((index & kStockBit) != 0) {
            p_.selectStockObject(index & ~kStockBit);
        } else {
            p_.selectObject(index);
        }
        break;
    }
    case kDeleteObject:
        if (const std::uint32_t index = r.u32(8); (index & kStockBit) == 0) {
            p_.deleteObject(index);
        }
        break;
    case kCreatePen:
        createPen(r, false);
        break;
    case kExtCreatePen:
        createPen(r, true);
        break;
    case kCreateBrushIndirect: {
        GdiObject o;
        o.kind = GdiObject::Kind::Brush;
        o.brush.style = r.u32(12);
        o.brush.color = p_.colorOf(r.u32(16));
        o.brush.hatch = r.u32(20);
        if (o.brush.style != 1 && o.brush.style != 2) {
            o.brush.style = 0;
        }
        if (r.ok()) {
            p_.putObject(r.u32(8), std::move(o));
        }
        break;
    }
    case kCreateDibPatternBrushPt:
    case kCreateMonoBrush:
        createPatternBrush(r);
        break;
    case kCreatePalette:
        if (r.has(8, 4)) {
            GdiObject o;
            o.kind = GdiObject::Kind::Palette;
            o.palette = std::make_shared<const Palette>(r.palette(14));
            p_.putObject(r.u32(8), std::move(o));
        }
        break;
    case kSelectPalette:
        if (const std::uint32_t index = r.u32(8); (index & kStockBit) != 0) {
            p_.selectDefaultPalette();
        } else {
            p_.selectPalette(index);
        }
        break;
    case kCreateColorSpace:
    case kCreateColorSpaceW: {
        GdiObject o;
        o.kind = GdiObject::Kind::Other;
        if (r.has(8, 4)) {
            p_.putObject(r.u32(8), std::move(o));
        }
        break;
    }
    case kExtCreateFontIndirectW:
        createFont(r);
        break;
    case kAngleArc:
        p_.angleArc(r.point32(8), r.u32(16), r.f32(20), r.f32(24));
        break;
    case kEllipse:
        p_.ellipse(r.rect32(8));
        break;
    case kRectangle:
        p_.rectangle(r.rect32(8));
        break;
    case kRoundRect:
        p_.roundRect(r.rect32(8), r.i32(24), r.i32(28));
        break;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
        const Rect box = r.rect32(8);
        const Point start = r.point32(24);
        const Point end = r.point32(32);
        if (!r.ok()) {
            break;
        }
        const GdiPlayer::ArcKind kind = type == kArc     ? GdiPlayer::ArcKind::Arc
                                        : type == kChord ? GdiPlayer::ArcKind::Chord
                                        : type == kPie   ? GdiPlayer::ArcKind::Pie
                                                         : GdiPlayer::ArcKind::ArcTo;
        p_.arc(box, start, end, kind);
        break;
    }
    case kSetPixelV:
        p_.setPixel(r.point32(8), p_.colorOf(r.u32(16)));
        break;
    case kBeginPath:
        p_.beginPath();
        break;
    case kEndPath:
        p_.endPath();
        break;
    case kCloseFigure:
        p_.closeFigure();
        break;
    case kFillPath:
        p_.fillPath();
        break;
    case kStrokeAndFillPath:
        p_.strokeAndFillPath();
        break;
    case kStrokePath:
        p_.strokePath();
        break;
    case kWidenPath:
        p_.widenPath();
        break;
    case kSelectClipPath:
        p_.selectClipPath(static_cast<int>(r.u32(8)));
        break;
    case kAbortPath:
        p_.abortPath();
        break;
    case kExtSelectClipRgn: {
        const std::uint32_t size = r.u32(8);
        const int mode = static_cast<int>(r.u32(12));
        if (!r.ok()) {
            break;
        }
        if (size == 0 || !r.has(16, size)) {
            if (mode == 5) { // RGN_COPY without a region: no clipping
                p_.resetClip();
            }
            break;
        }
        p_.selectClipRegion(regionRects(r, 16, size), mode, true);
        break;
    }
    case kFillRgn: {
        const std::uint32_t size = r.u32(24);
        const LogBrush brush = brushAt(r.u32(28));
        if (r.ok() && r.has(32, size)) {
            p_.fillRegion(regionRects(r, 32, size), true, brush);
        }
        break;
    }
    case kPaintRgn: {
        const std::uint32_t size = r.u32(24);
        if (r.ok() && r.has(28, size)) {
            p_.fillRegion(regionRects(r, 28, size), true, p_.dc.brush);
        }
        break;
    }
    case kBitBlt:
    case kStretchBlt:
    case kMaskBlt:
    case kPlgBlt:
    case kSetDiBitsToDevice:
    case kStretchDiBits:
    case kAlphaBlend:
    case kTransparentBlt:
        bitmap(r, type);
        break;
    case kExtTextOutA:
    case kExtTextOutW:
        textOut(r, 36, type == kExtTextOutW, r.u32(24) == 2);
        break;
    case kPolyTextOutA:
    case kPolyTextOutW: {
        const bool advanced = r.u32(24) == 2;
        const std::uint32_t strings = r.u32(36);
        for (std::size_t i = 0; i < strings && r.has(40 + 40 * i, 40) && p_.running(); ++i) {
            textOut(r, 40 + 40 * i, type == kPolyTextOutW, advanced);
        }
        break;
    }
    case kSmallTextOut:
        smallTextOut(r);
        break;
    case kGradientFill:
        gradientFill(r);
        break;
    default:
        break; // records that do not draw, or that we do not draw
    }
}

} // namespace

DecodeStatus readEmfHeader(std::span<const std::uint8_t> data, EmfHeader& header)
{
    header = EmfHeader{};
    Fields f(data);
    const std::uint32_t type = f.u32(0);
    const std::uint32_t size = f.u32(4);
    if (!f.ok()) {
        return DecodeStatus::Truncated;
    }
    if (type != kHeader) {
        return DecodeStatus::Corrupt;
    }
    if (data.size() < kMinHeaderSize) {
        return DecodeStatus::Truncated;
    }
    if (f.u32(40) != kSignature || size < kMinHeaderSize || size % 4 != 0) {
        return DecodeStatus::Corrupt;
    }
    if (size > data.size()) {
        return DecodeStatus::Truncated;
    }
    header.headerSize = size;
    header.bounds = f.rect32(8);
    header.frame = f.rect32(24);
    const std::uint32_t bytes = f.u32(48);
    header.recordsEnd = bytes >= size && bytes <= data.size() ? bytes : data.size();
    header.handles = f.u16(56);
    const double devW = f.i32(72);
    const double devH = f.i32(76);
    double mmW = f.i32(80);
    double mmH = f.i32(84);
    if (size >= 108) {
        // Micrometres, where the writer gave them, are the finer measure.
        const double umW = f.i32(100);
        const double umH = f.i32(104);
        if (umW > 0 && umH > 0) {
            mmW = umW / 1000;
            mmH = umH / 1000;
        }
    }
    auto dpi = [](double pixels, double mm) {
        const double v = pixels * 25.4 / mm;
        return pixels > 0 && mm > 0 && v >= 10 && v <= 10000 ? v : 96.0;
    };
    header.deviceDpiX = dpi(devW, mmW);
    header.deviceDpiY = dpi(devH, mmH);

    // EMF+ records, when present, come in a comment right after the header.
    Fields next(data.subspan(size));
    if (next.u32(0) == kComment && next.u32(12) == kEmfPlusTag && next.u16(16) == 0x4001) {
        header.emfPlus = true;
        header.emfPlusOnly = (next.u16(18) & 1) == 0;
    }
    return DecodeStatus::Ok;
}

bool emfPictureArea(const EmfHeader& header, Rect& deviceArea, double& width, double& height)
{
    constexpr double kAbsurd = 1e6;
    const Rect& f = header.frame;
    const double frameWidthMm = (f.right - f.left) / 100;
    const double frameHeightMm = (f.bottom - f.top) / 100;
    const double pxPerMmX = header.deviceDpiX / 25.4;
    const double pxPerMmY = header.deviceDpiY / 25.4;
    width = frameWidthMm * 96 / 25.4;
    height = frameHeightMm * 96 / 25.4;
    if (width >= 0.5 && height >= 0.5 && width <= kAbsurd && height <= kAbsurd) {
        deviceArea = {f.left / 100 * pxPerMmX, f.top / 100 * pxPerMmY, f.right / 100 * pxPerMmX,
                      f.bottom / 100 * pxPerMmY};
        return true;
    }
    // A frame that says nothing: the bounds of what the records draw, in device pixels.
    const Rect& b = header.bounds;
    const double bw = b.right - b.left + 1;
    const double bh = b.bottom - b.top + 1;
    width = bw * 96 / header.deviceDpiX;
    height = bh * 96 / header.deviceDpiY;
    if (bw >= 1 && bh >= 1 && width <= kAbsurd && height <= kAbsurd) {
        deviceArea = {b.left, b.top, b.right + 1, b.bottom + 1};
        return true;
    }
    return false;
}

DecodeStatus playEmf(std::span<const std::uint8_t> data, const EmfHeader& header, GdiPlayer& player)
{
    EmfPlayer emf(player);
    std::unique_ptr<EmfPlusPlayer> plus;
    if (header.emfPlusOnly) {
        plus = std::make_unique<EmfPlusPlayer>(player);
        emf.plus = plus.get();
    }
    std::size_t at = header.headerSize;
    while (at < header.recordsEnd && player.running()) {
        Fields head(data.subspan(at, std::min<std::size_t>(8, header.recordsEnd - at)));
        const std::uint32_t type = head.u32(0);
        const std::uint32_t size = head.u32(4);
        if (!head.ok()) {
            return DecodeStatus::Truncated;
        }
        if (size < 8) {
            return DecodeStatus::Corrupt;
        }
        if (size > header.recordsEnd - at) {
            return DecodeStatus::Truncated;
        }
        if (type == kEof) {
            break;
        }
        player.countRecord();
        Fields record(data.subspan(at, size));
        if (type == kComment && plus) {
            // The EMF+ records; with them only the EMF records they hand the device context to
            // (GetDC) draw.
            if (record.u32(12) == kEmfPlusTag) {
                plus->play(record.rest(16).subspan(
                    0, std::min<std::size_t>(record.rest(16).size(), record.u32(8) >= 4 ? record.u32(8) - 4 : 0)));
            }
        } else if (!plus || plus->emfRecordsDraw()) {
            emf.play(record, type);
        }
        at += size;
    }
    return DecodeStatus::Ok;
}

} // namespace vistorra::metafile
