#include "codecs/metafile/wmf_player.h"

#include <algorithm>

#include "codecs/metafile/code_pages.h"
#include "codecs/metafile/dib_image.h"
#include "codecs/metafile/record_fields.h"

namespace vistorra::metafile {
namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kParams = 6; // a record's size (32 bits, in words) and function (16 bits)

enum : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDc = 0x0127,
    kInvertRegion = 0x012A,
    kPaintRegion = 0x012B,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kOffsetClipRgn = 0x0220,
    kFillRegion = 0x0228,
    kCreatePalette = 0x00F7,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kFrameRegion = 0x0429,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kEscape = 0x0626,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kBitBlt = 0x0922,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

constexpr std::uint32_t kBsDibPatternPt = 6;

class WmfPlayer {
public:
    explicit WmfPlayer(GdiPlayer& player) : p_(player) {}
    void play(Fields& r, std::uint16_t function);

private:
    // Parameters are 16-bit words from offset 6.
    double w(Fields& r, std::size_t word) { return r.i16(kParams + 2 * word); }
    std::uint16_t uw(Fields& r, std::size_t word) { return r.u16(kParams + 2 * word); }
    // Four words in reverse order: bottom, right, top, left.
    Rect rectReversed(Fields& r, std::size_t word)
    {
        return {w(r, word + 3), w(r, word + 2), w(r, word + 1), w(r, word)};
    }
    std::vector<Point> points(Fields& r, std::size_t at, std::size_t count)
    {
        if (!r.has(at, count * 4)) {
            return {};
        }
        std::vector<Point> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = r.point16(at + 4 * i);
        }
        return out;
    }
    void textOut(Fields& r);
    void extTextOut(Fields& r);
    void picture(Fields& r, std::uint16_t function);
    void createFont(Fields& r);
    void createRegion(Fields& r);
    void createPatternBrush(Fields& r, bool dib);
    std::vector<Rect> regionOf(std::uint16_t index);

    GdiPlayer& p_;
};

void WmfPlayer::textOut(Fields& r)
{
    const std::size_t count = std::max<std::int16_t>(r.i16(kParams), 0);
    const std::size_t padded = (count + 1) & ~std::size_t{1};
    const std::span<const std::uint8_t> chars = r.bytes(kParams + 2, count);
    const double y = r.i16(kParams + 2 + padded);
    const double x = r.i16(kParams + 4 + padded);
    if (!r.ok()) {
        return;
    }
    p_.textOut({x, y}, decodeAnsi(chars, p_.dc.font.charset), {}, 0, std::nullopt, false);
}

void WmfPlayer::extTextOut(Fields& r)
{
    const double y = w(r, 0);
    const double x = w(r, 1);
    const std::size_t count = std::max<std::int16_t>(r.i16(kParams + 4), 0);
    const unsigned options = uw(r, 3);
    if (!r.ok()) {
        return;
    }
    std::size_t at = kParams + 8;
    std::optional<Rect> rect;
    if ((options & (kEtoOpaque | kEtoClipped)) != 0) {
        const Rect box{static_cast<double>(r.i16(at)), static_cast<double>(r.i16(at + 2)),
                       static_cast<double>(r.i16(at + 4)), static_cast<double>(r.i16(at + 6))};
        rect = box;
        at += 8;
    }
    const std::span<const std::uint8_t> chars = r.bytes(at, count);
    if (!r.ok()) {
        return;
    }
    std::vector<double> advances;
    const std::size_t dxAt = at + ((count + 1) & ~std::size_t{1});
    if (count > 0 && r.has(dxAt, count * 2)) {
        advances.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            advances[i] = r.i16(dxAt + 2 * i);
        }
    }
    p_.textOut({x, y}, decodeAnsi(chars, p_.dc.font.charset), std::move(advances), options, rect, false);
}

void WmfPlayer::picture(Fields& r, std::uint16_t function)
{
    GdiPlayer::Blit blit;
    std::size_t dibAt = 0;
    bool paletteIndexes = false;
    double xSrc = 0;
    double ySrc = 0;
    double wSrc = 0;
    double hSrc = 0;
    double x = 0;
    double y = 0;
    double wDst = 0;
    double hDst = 0;
    bool sourceFromBottom = false;
    const std::uint32_t rop = r.u32(kParams);
    const std::size_t recordWords = r.size() / 2;
    switch (function) {
    case kStretchDib:
        paletteIndexes = r.u16(kParams + 4) == 1;
        hSrc = w(r, 3);
        wSrc = w(r, 4);
        ySrc = w(r, 5);
        xSrc = w(r, 6);
        hDst = w(r, 7);
        wDst = w(r, 8);
        y = w(r, 9);
        x = w(r, 10);
        dibAt = kParams + 22;
        blit.rop = rop;
        sourceFromBottom = true;
        break;
    case kDibStretchBlt:
        if (recordWords == static_cast<std::size_t>((function >> 8) + 3)) {
            // No bitmap: a pattern operation, with a reserved word.
            p_.patternBlit({w(r, 9), w(r, 8), w(r, 9) + w(r, 7), w(r, 8) + w(r, 6)}, rop);
            return;
        }
        hSrc = w(r, 2);
        wSrc = w(r, 3);
        ySrc = w(r, 4);
        xSrc = w(r, 5);
        hDst = w(r, 6);
        wDst = w(r, 7);
        y = w(r, 8);
        x = w(r, 9);
        dibAt = kParams + 20;
        blit.rop = rop;
        sourceFromBottom = true; // GDI plays these as StretchDIBits, rows counted from the bottom
        break;
    case kDibBitBlt:
        if (recordWords == static_cast<std::size_t>((function >> 8) + 3)) {
            p_.patternBlit({w(r, 8), w(r, 7), w(r, 8) + w(r, 6), w(r, 7) + w(r, 5)}, rop);
            return;
        }
        ySrc = w(r, 2);
        xSrc = w(r, 3);
        hDst = hSrc = w(r, 4);
        wDst = wSrc = w(r, 5);
        y = w(r, 6);
        x = w(r, 7);
        dibAt = kParams + 16;
        blit.rop = rop;
        sourceFromBottom = true;
        break;
    case kSetDibToDev:
        paletteIndexes = uw(r, 0) == 1;
        ySrc = w(r, 3);
        xSrc = w(r, 4);
        hDst = hSrc = w(r, 5);
        wDst = wSrc = w(r, 6);
        y = w(r, 7);
        x = w(r, 8);
        dibAt = kParams + 18;
        sourceFromBottom = true;
        break;
    default:
        return;
    }
    if (!r.ok()) {
        return;
    }
    const std::span<const std::uint8_t> dib = r.rest(dibAt);
    const std::size_t bitsAt = packedDibBitsOffset(dib, paletteIndexes);
    std::int32_t dibWidth = 0;
    std::int32_t dibHeight = 0;
    if (bitsAt == 0 || bitsAt > dib.size() || !dibSize(dib, dibWidth, dibHeight)) {
        return;
    }
    blit.topLeft = {x, y};
    blit.topRight = {x + wDst, y};
    blit.bottomLeft = {x, y + hDst};
    Fields info(dib);
    const bool topDown = info.u32(0) >= 40 && info.i32(8) < 0;
    const double top = sourceFromBottom && !topDown ? dibHeight - ySrc - hSrc : ySrc;
    blit.source = {xSrc, top, xSrc + wSrc, top + hSrc};
    DibRequest request;
    request.info = dib.subspan(0, bitsAt);
    request.bits = dib.subspan(bitsAt);
    request.paletteIndexes = paletteIndexes;
    request.palette = &p_.palette();
    request.maxPixels = p_.pictureAllowance(blit);
    request.limits = p_.limits();
    Image image;
    int reduction = 1;
    if (readDibImage(request, image, reduction) != DecodeStatus::Ok) {
        return;
    }
    p_.drawPicture(blit, image, reduction);
}

void WmfPlayer::createFont(Fields& r)
{
    GdiObject o;
    o.kind = GdiObject::Kind::Font;
    o.font.height = r.i16(kParams);
    o.font.width = r.i16(kParams + 2);
    o.font.escapement = r.i16(kParams + 4);
    o.font.orientation = r.i16(kParams + 6);
    o.font.weight = r.i16(kParams + 8);
    o.font.italic = r.u8(kParams + 10) != 0;
    o.font.underline = r.u8(kParams + 11) != 0;
    o.font.strikeOut = r.u8(kParams + 12) != 0;
    o.font.charset = r.u8(kParams + 13);
    o.font.pitchAndFamily = r.u8(kParams + 17);
    if (!r.ok()) {
        return;
    }
    std::span<const std::uint8_t> name = r.rest(kParams + 18);
    name = name.subspan(0, std::min<std::size_t>(name.size(), 32));
    const auto nul = std::find(name.begin(), name.end(), 0);
    name = name.subspan(0, static_cast<std::size_t>(nul - name.begin()));
    o.font.face = toUtf8(decodeAnsi(name, o.font.charset == kSymbolCharset ? 0 : o.font.charset));
    p_.addObject(std::move(o));
}

void WmfPlayer::createRegion(Fields& r)
{
    // nextInChain, objectType, objectCount (32), regionSize, scanCount, maxScan, bounds (4
    // words), then the scans: count, top, bottom, count/2 pairs of left and right, count again.
    GdiObject o;
    o.kind = GdiObject::Kind::Region;
    const std::size_t scans = r.u16(kParams + 10);
    std::size_t at = kParams + 22;
    for (std::size_t s = 0; s < scans && r.has(at, 6); ++s) {
        const std::size_t count = r.u16(at);
        const double top = r.i16(at + 2);
        const double bottom = r.i16(at + 4);
        at += 6;
        for (std::size_t i = 0; i < count / 2 && r.has(at, 4); ++i) {
            o.regionRects.push_back({static_cast<double>(r.i16(at)), top, static_cast<double>(r.i16(at + 2)), bottom});
            at += 4;
        }
        at += 2;
        if (o.regionRects.size() > Region::kMaxRects) {
            break;
        }
    }
    p_.addObject(std::move(o));
}

void WmfPlayer::createPatternBrush(Fields& r, bool dib)
{
    GdiObject o;
    o.kind = GdiObject::Kind::Brush;
    o.brush.style = kBsDibPatternPt;
    o.brush.color = {128, 128, 128};
    auto image = std::make_shared<Image>();
    int reduction = 1;
    bool ok = false;
    if (dib) {
        const bool paletteIndexes = r.u16(kParams + 2) == 1;
        const std::span<const std::uint8_t> packed = r.rest(kParams + 4);
        const std::size_t bitsAt = packedDibBitsOffset(packed, paletteIndexes);
        if (bitsAt > 0 && bitsAt <= packed.size()) {
            DibRequest request;
            request.info = packed.subspan(0, bitsAt);
            request.bits = packed.subspan(bitsAt);
            request.paletteIndexes = paletteIndexes;
            request.palette = &p_.palette();
            request.maxPixels = 1 << 20;
            request.limits = p_.limits();
            ok = readDibImage(request, *image, reduction) == DecodeStatus::Ok;
        }
    } else {
        // A device-dependent bitmap (type, width, height, bytes a row, planes, bits a pixel,
        // then 4 bytes of nothing and the rows): monochrome ones take the text and background
        // colours.
        const std::int32_t width = r.i16(kParams + 2);
        const std::int32_t height = r.i16(kParams + 4);
        const std::size_t stride = r.u16(kParams + 6);
        const unsigned bits = r.u8(kParams + 9);
        const std::size_t at = kParams + 14;
        if (r.ok() && width > 0 && height > 0 && width <= 1024 && height <= 1024 && bits == 1 &&
            stride * 8 >= static_cast<std::size_t>(width) && r.has(at, stride * static_cast<std::size_t>(height))) {
            image->width = width;
            image->height = height;
            image->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            auto pack = [](Color c) {
                return 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
            };
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    const bool set = ((r.u8(at + y * stride + x / 8) >> (7 - x % 8)) & 1) != 0;
                    image->pixels[static_cast<std::size_t>(y) * width + x] =
                        pack(set ? p_.dc.bkColor : p_.dc.textColor);
                }
            }
            ok = true;
        }
    }
    if (ok) {
        o.brush.pattern = std::move(image);
    } else {
        o.brush.style = 0;
    }
    p_.addObject(std::move(o));
}

std::vector<Rect> WmfPlayer::regionOf(std::uint16_t index)
{
    const GdiObject* o = p_.object(index);
    if (o == nullptr || o->kind != GdiObject::Kind::Region) {
        return {};
    }
    return o->regionRects;
}

void WmfPlayer::play(Fields& r, std::uint16_t function)
{
    switch (function) {
    case kSaveDc:
        p_.saveDc();
        break;
    case kRestoreDc:
        p_.restoreDc(r.i16(kParams));
        break;
    case kSetBkMode:
        p_.dc.bkOpaque = uw(r, 0) == 2;
        break;
    case kSetMapMode:
        p_.setMapMode(uw(r, 0));
        break;
    case kSetRop2:
        if (const std::uint16_t rop = uw(r, 0); rop >= 1 && rop <= 16) {
            p_.dc.rop2 = rop;
        }
        break;
    case kSetPolyFillMode:
        p_.dc.fillRule = uw(r, 0) == 2 ? FillRule::Winding : FillRule::EvenOdd;
        break;
    case kSetStretchBltMode:
        p_.dc.stretchMode = uw(r, 0);
        break;
    case kSetTextCharExtra:
        p_.dc.charExtra = w(r, 0);
        break;
    case kSetTextAlign:
        p_.dc.textAlign = uw(r, 0);
        break;
    case kSetBkColor:
        p_.dc.bkColor = p_.colorOf(r.u32(kParams));
        break;
    case kSetTextColor:
        p_.dc.textColor = p_.colorOf(r.u32(kParams));
        break;
    case kSetWindowOrg:
        p_.setWindowOrg({w(r, 1), w(r, 0)});
        break;
    case kSetWindowExt:
        p_.setWindowExt({w(r, 1), w(r, 0)});
        break;
    case kOffsetWindowOrg:
        p_.offsetWindowOrg({w(r, 1), w(r, 0)});
        break;
    case kScaleWindowExt:
        p_.scaleWindowExt(w(r, 3), w(r, 2), w(r, 1), w(r, 0));
        break;
    case kSetViewportOrg:
    case kSetViewportExt:
    case kOffsetViewportOrg:
    case kScaleViewportExt:
        break; // the viewport is the picture's place in the output
    case kLineTo:
        p_.lineTo({w(r, 1), w(r, 0)});
        break;
    case kMoveTo:
        p_.moveTo({w(r, 1), w(r, 0)});
        break;
    case kExcludeClipRect:
        p_.excludeClipRect(rectReversed(r, 0));
        break;
    case kIntersectClipRect:
        p_.intersectClipRect(rectReversed(r, 0));
        break;
    case kOffsetClipRgn:
        p_.offsetClip({w(r, 1), w(r, 0)});
        break;
    case kEllipse:
        p_.ellipse(rectReversed(r, 0));
        break;
    case kRectangle:
        p_.rectangle(rectReversed(r, 0));
        break;
    case kRoundRect:
        p_.roundRect(rectReversed(r, 2), w(r, 1), w(r, 0));
        break;
    case kArc:
    case kPie:
    case kChord: {
        const Point end{w(r, 1), w(r, 0)};
        const Point start{w(r, 3), w(r, 2)};
        const Rect box = rectReversed(r, 4);
        if (!r.ok()) {
            break;
        }
        p_.arc(box, start, end,
               function == kArc   ? GdiPlayer::ArcKind::Arc
               : function == kPie ? GdiPlayer::ArcKind::Pie
                                  : GdiPlayer::ArcKind::Chord);
        break;
    }
    case kSetPixel:
        p_.setPixel({w(r, 3), w(r, 2)}, p_.colorOf(r.u32(kParams)));
        break;
    case kPolygon:
    case kPolyline: {
        const std::size_t count = std::max<std::int16_t>(r.i16(kParams), 0);
        const std::vector<Point> pts = points(r, kParams + 2, count);
        if (pts.empty()) {
            break;
        }
        if (function == kPolygon) {
            p_.polygon(pts);
        } else {
            p_.polyline(pts);
        }
        break;
    }
    case kPolyPolygon: {
        const std::size_t polys = uw(r, 0);
        if (!r.has(kParams + 2, polys * 2)) {
            break;
        }
        std::vector<std::uint32_t> counts(polys);
        std::size_t total = 0;
        for (std::size_t i = 0; i < polys; ++i) {
            counts[i] = r.u16(kParams + 2 + 2 * i);
            total += counts[i];
        }
        const std::vector<Point> pts = points(r, kParams + 2 + 2 * polys, total);
        if (!pts.empty()) {
            p_.polyPolygon(pts, counts);
        }
        break;
    }
    case kSelectObject: {
        p_.selectObject(uw(r, 0));
        break;
    }
    case kSelectClipRegion: {
        const GdiObject* o = p_.object(uw(r, 0));
        if (o != nullptr && o->kind == GdiObject::Kind::Region) {
            p_.selectClipRegion(o->regionRects, 5, false);
        } else {
            p_.resetClip();
        }
        break;
    }
    case kDeleteObject:
        p_.deleteObject(uw(r, 0));
        break;
    case kCreatePenIndirect: {
        GdiObject o;
        o.kind = GdiObject::Kind::Pen;
        o.pen.style = uw(r, 0);
        o.pen.width = std::abs(r.i16(kParams + 2));
        o.pen.color = p_.colorOf(r.u32(kParams + 6));
        p_.addObject(std::move(o));
        break;
    }
    case kCreateBrushIndirect: {
        GdiObject o;
        o.kind = GdiObject::Kind::Brush;
        o.brush.style = uw(r, 0);
        o.brush.color = p_.colorOf(r.u32(kParams + 2));
        o.brush.hatch = r.u16(kParams + 6);
        if (o.brush.style != 1 && o.brush.style != 2) {
            o.brush.style = 0;
        }
        p_.addObject(std::move(o));
        break;
    }
    case kCreateFontIndirect:
        createFont(r);
        break;
    case kCreateRegion:
        createRegion(r);
        break;
    case kCreatePalette: {
        GdiObject o;
        o.kind = GdiObject::Kind::Palette;
        o.palette = std::make_shared<const Palette>(r.palette(kParams + 2));
        p_.addObject(std::move(o));
        break;
    }
    case kSelectPalette:
        p_.selectPalette(uw(r, 0));
        break;
    case kDibCreatePatternBrush:
        createPatternBrush(r, true);
        break;
    case kCreatePatternBrush:
        createPatternBrush(r, false);
        break;
    case kFillRegion: {
        const std::vector<Rect> rects = regionOf(uw(r, 0));
        const GdiObject* brush = p_.object(uw(r, 1));
        if (brush != nullptr && brush->kind == GdiObject::Kind::Brush) {
            p_.fillRegion(rects, false, brush->brush);
        }
        break;
    }
    case kPaintRegion:
        p_.fillRegion(regionOf(uw(r, 0)), false, p_.dc.brush);
        break;
    case kTextOut:
        textOut(r);
        break;
    case kExtTextOut:
        extTextOut(r);
        break;
    case kPatBlt:
        p_.patternBlit({w(r, 5), w(r, 4), w(r, 5) + w(r, 3), w(r, 4) + w(r, 2)}, r.u32(kParams));
        break;
    case kStretchDib:
    case kDibStretchBlt:
    case kDibBitBlt:
    case kSetDibToDev:
        picture(r, function);
        break;
    default:
        break; // records that do not draw, or that we do not draw
    }
}

} // namespace

DecodeStatus readWmfHeader(std::span<const std::uint8_t> data, WmfHeader& header)
{
    header = WmfHeader{};
    Fields f(data);
    std::size_t at = 0;
    if (f.u32(0) == kPlaceableKey) {
        if (data.size() < kPlaceableSize) {
            return DecodeStatus::Truncated;
        }
        header.placeable = true;
        header.box = {static_cast<double>(f.i16(6)), static_cast<double>(f.i16(8)), static_cast<double>(f.i16(10)),
                      static_cast<double>(f.i16(12))};
        const std::uint16_t inch = f.u16(14);
        header.unitsPerInch = inch == 0 ? 1440 : inch;
        at = kPlaceableSize;
    }
    header.headerStart = at;
    if (data.size() < at + kHeaderSize) {
        return DecodeStatus::Truncated;
    }
    const std::uint16_t type = f.u16(at);
    const std::uint16_t headerWords = f.u16(at + 2);
    if ((type != 1 && type != 2) || headerWords != 9) {
        return DecodeStatus::Corrupt;
    }
    header.objects = f.u16(at + 10);
    header.recordsStart = at + kHeaderSize;
    return DecodeStatus::Ok;
}

bool wmfFirstWindow(std::span<const std::uint8_t> data, const WmfHeader& header, Point& origin, Point& extent)
{
    bool haveExtent = false;
    std::size_t at = header.recordsStart;
    std::size_t seen = 0;
    while (at + kParams <= data.size() && seen++ < 100000) {
        Fields r(data.subspan(at));
        const std::uint64_t size = std::uint64_t{r.u32(0)} * 2;
        const std::uint16_t function = r.u16(4);
        if (size < kParams || size > data.size() - at || function == kEof) {
            break;
        }
        if (function == kSetWindowOrg) {
            origin = {static_cast<double>(r.i16(8)), static_cast<double>(r.i16(6))};
        } else if (function == kSetWindowExt) {
            extent = {static_cast<double>(r.i16(8)), static_cast<double>(r.i16(6))};
            haveExtent = extent.x != 0 && extent.y != 0;
            if (haveExtent) {
                return true;
            }
        }
        at += static_cast<std::size_t>(size);
    }
    return haveExtent;
}

DecodeStatus playWmf(std::span<const std::uint8_t> data, const WmfHeader& header, GdiPlayer& player)
{
    WmfPlayer wmf(player);
    std::size_t at = header.recordsStart;
    while (at < data.size() && player.running()) {
        Fields head(data.subspan(at, std::min<std::size_t>(kParams, data.size() - at)));
        const std::uint64_t size = std::uint64_t{head.u32(0)} * 2;
        const std::uint16_t function = head.u16(4);
        if (!head.ok()) {
            // Some writers pad the file after the last record.
            return DecodeStatus::Ok;
        }
        if (function == kEof) {
            break;
        }
        if (size < kParams) {
            return DecodeStatus::Corrupt;
        }
        if (size > data.size() - at) {
            return DecodeStatus::Truncated;
        }
        player.countRecord();
        Fields record(data.subspan(at, static_cast<std::size_t>(size)));
        wmf.play(record, function);
        at += static_cast<std::size_t>(size);
    }
    return DecodeStatus::Ok;
}

} // namespace vistorra::metafile
