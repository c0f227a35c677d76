#include "codecs/metafile/gdi_player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistorra::metafile {
namespace {

// How much one file may make us do: far beyond real pictures (a detailed map has a few
// hundred thousand records), and small enough to finish within a second or two.
constexpr std::uint64_t kMaxRecords = 4'000'000;
constexpr std::uint64_t kMaxPoints = 8'000'000;
constexpr double kMaxPaintedPixels = 2e9;
// Crossings of edges within pixel rows that rasterizing may have to sort out (see spendPath):
// a polygon of many edges that cross each other is slow to fill far beyond its point count.
// Some 2.5 ns each when they are real.
constexpr double kMaxRasterWork = 6e8;
constexpr double kMaxRasterWorkOfOnePath = 3e8;
constexpr std::size_t kMaxSavedStates = 1024;
constexpr std::size_t kMaxObjects = 65536;
// A dashed line of more dashes than this is drawn solid.
constexpr double kMaxDashes = 200'000;

// Pen styles, brush styles and extended pen bits.
constexpr std::uint32_t kPsStyleMask = 0xF;
constexpr std::uint32_t kPsSolid = 0;
constexpr std::uint32_t kPsDash = 1;
constexpr std::uint32_t kPsDot = 2;
constexpr std::uint32_t kPsDashDot = 3;
constexpr std::uint32_t kPsDashDotDot = 4;
constexpr std::uint32_t kPsNull = 5;
constexpr std::uint32_t kPsUserStyle = 7;
constexpr std::uint32_t kPsAlternate = 8;
constexpr std::uint32_t kPsEndCapMask = 0xF00;
constexpr std::uint32_t kPsEndCapSquare = 0x100;
constexpr std::uint32_t kPsEndCapFlat = 0x200;
constexpr std::uint32_t kPsJoinMask = 0xF000;
constexpr std::uint32_t kPsJoinBevel = 0x1000;
constexpr std::uint32_t kPsJoinMiter = 0x2000;
constexpr std::uint32_t kPsGeometric = 0x10000;

constexpr std::uint32_t kBsSolid = 0;
constexpr std::uint32_t kBsNull = 1;
constexpr std::uint32_t kBsHatched = 2;
constexpr std::uint32_t kBsPattern = 3;
constexpr std::uint32_t kBsDibPattern = 5;
constexpr std::uint32_t kBsDibPatternPt = 6;

double safeRatio(double num, double denom)
{
    if (denom == 0 || !std::isfinite(num) || !std::isfinite(denom)) {
        return 1;
    }
    const double r = num / denom;
    return std::isfinite(r) ? r : 1;
}

double length(Point v)
{
    return std::hypot(v.x, v.y);
}

Rect normalised(const Rect& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// Bézier segments of an elliptical arc from angle a0 through the signed sweep, appended to path
// (logical units, mapped by m). The path must have a current point at the arc's start.
void appendArc(Path& path, const Matrix& m, Point c, double rx, double ry, double a0, double sweep)
{
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const Point p0{std::cos(a), std::sin(a)};
        const Point p3{std::cos(b), std::sin(b)};
        const Point c1{p0.x - k * p0.y, p0.y + k * p0.x};
        const Point c2{p3.x + k * p3.y, p3.y - k * p3.x};
        auto at = [&](Point u) { return m.apply({c.x + rx * u.x, c.y + ry * u.y}); };
        path.curveTo(at(c1), at(c2), at(p3));
        a = b;
    }
}

Color grey(std::uint8_t v)
{
    return {v, v, v};
}

// DEFAULT_PALETTE: the twenty static colours of the system palette.
const Palette& defaultPalette()
{
    static const Palette colours = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    return colours;
}

} // namespace

GdiPlayer::GdiPlayer(Canvas& canvas, const PlayerSetup& setup) : canvas_(canvas), setup_(setup)
{
    try {
        objects_.resize(std::min(setup.objectSlots, kMaxObjects));
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
    dc.pen.color = {0, 0, 0};
    dc.brush.color = {255, 255, 255};
    if (setup_.windowOnly) {
        dc.mapMode = kMmAnisotropic;
        dc.windowOrg = setup.initialWindowOrg;
        dc.windowExt = setup.initialWindowExt;
    }
    updatePage();
}

void GdiPlayer::replaceState(DcState state)
{
    dc = std::move(state);
    clipDirty_ = true;
    updatePage();
}

bool GdiPlayer::countRecord()
{
    if (++records_ > kMaxRecords) {
        exhausted_ = true;
    }
    return !exhausted_;
}

bool GdiPlayer::spend(std::uint64_t points, const Rect& area)
{
    points_ += points;
    const double w = std::min<double>(area.right, setup_.outputWidth) - std::max(area.left, 0.0);
    const double h = std::min<double>(area.bottom, setup_.outputHeight) - std::max(area.top, 0.0);
    if (w > 0 && h > 0) {
        area_ += w * h;
    }
    if (points_ > kMaxPoints || area_ > kMaxPaintedPixels || canvas_.status() != DecodeStatus::Ok) {
        exhausted_ = true;
    }
    return !exhausted_;
}

// --- Mapping ---------------------------------------------------------------------------------

bool GdiPlayer::spendPath(const Path& path, double edgeFactor)
{
    // A scanline rasterizer keeps each row's edges sorted: edges that cross each other cost a
    // swap each, up to half the square of the edges a row holds. Counted from a histogram of
    // edges per row, over the lines through the path's points (a bound for its curves).
    const std::int32_t rows = setup_.outputHeight;
    try {
        rowEdges_.assign(static_cast<std::size_t>(rows) + 2, 0);
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
        return false;
    }
    const auto& pts = path.points();
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const double a = std::clamp(std::min(pts[i - 1].y, pts[i].y), 0.0, static_cast<double>(rows));
        const double b = std::clamp(std::max(pts[i - 1].y, pts[i].y), 0.0, static_cast<double>(rows));
        const auto first = static_cast<std::size_t>(a);
        const auto last = static_cast<std::size_t>(std::ceil(b));
        rowEdges_[first] += 1;
        rowEdges_[std::max(last, first + 1)] -= 1;
    }
    double crossings = 0;
    double active = 0;
    for (std::int32_t r = 0; r <= rows; ++r) {
        active += rowEdges_[static_cast<std::size_t>(r)];
        crossings += active * active * edgeFactor / 2;
    }
    rasterWork_ += crossings;
    if (rasterWork_ > kMaxRasterWork) {
        exhausted_ = true;
    }
    if (!spend(pts.size(), path.bounds())) {
        return false;
    }
    // One path that alone would take seconds is left out; the rest is still drawn.
    return crossings <= kMaxRasterWorkOfOnePath;
}

void GdiPlayer::updatePage()
{
    double sx = 1;
    double sy = 1;
    if (setup_.windowOnly) {
        sx = safeRatio(setup_.outputWidth, dc.windowExt.x);
        sy = safeRatio(setup_.outputHeight, dc.windowExt.y);
    } else {
        double mmPerUnit = 0;
        switch (dc.mapMode) {
        case kMmLoMetric:
            mmPerUnit = 0.1;
            break;
        case kMmHiMetric:
            mmPerUnit = 0.01;
            break;
        case kMmLoEnglish:
            mmPerUnit = 0.254;
            break;
        case kMmHiEnglish:
            mmPerUnit = 0.0254;
            break;
        case kMmTwips:
            mmPerUnit = 25.4 / 1440;
            break;
        case kMmIsotropic:
        case kMmAnisotropic:
            sx = safeRatio(dc.viewportExt.x, dc.windowExt.x);
            sy = safeRatio(dc.viewportExt.y, dc.windowExt.y);
            if (dc.mapMode == kMmIsotropic) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default:
            break;
        }
        if (mmPerUnit > 0) {
            sx = mmPerUnit * setup_.deviceDpiX / 25.4;
            sy = -mmPerUnit * setup_.deviceDpiY / 25.4;
        }
    }
    windowScale_ = {sx, sy};
    Matrix m = then(dc.world, Matrix::translation(-dc.windowOrg.x, -dc.windowOrg.y));
    m = then(m, Matrix::scaling(sx, sy));
    if (!setup_.windowOnly) {
        m = then(m, Matrix::translation(dc.viewportOrg.x, dc.viewportOrg.y));
    }
    page_ = then(m, setup_.deviceToOutput);
    if (!page_.finite()) {
        page_ = Matrix{0, 0, 0, 0, 0, 0}; // draws nothing until the mapping is sane again
    }
}

Matrix GdiPlayer::logicalToOutput() const
{
    return page_;
}

void GdiPlayer::setMapMode(int mode)
{
    if (setup_.windowOnly || mode < kMmText || mode > kMmAnisotropic) {
        return;
    }
    dc.mapMode = mode;
    updatePage();
}

void GdiPlayer::setWindowOrg(Point p)
{
    dc.windowOrg = p;
    updatePage();
}

void GdiPlayer::setWindowExt(Point e)
{
    if (e.x == 0 || e.y == 0) {
        return;
    }
    dc.windowExt = e;
    updatePage();
}

void GdiPlayer::setViewportOrg(Point p)
{
    if (setup_.windowOnly) {
        return;
    }
    dc.viewportOrg = p;
    updatePage();
}

void GdiPlayer::setViewportExt(Point e)
{
    if (setup_.windowOnly || e.x == 0 || e.y == 0) {
        return;
    }
    dc.viewportExt = e;
    updatePage();
}

void GdiPlayer::offsetWindowOrg(Point d)
{
    setWindowOrg({dc.windowOrg.x + d.x, dc.windowOrg.y + d.y});
}

void GdiPlayer::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0) {
        return;
    }
    setWindowExt({dc.windowExt.x * xNum / xDenom, dc.windowExt.y * yNum / yDenom});
}

void GdiPlayer::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0) {
        return;
    }
    setViewportExt({dc.viewportExt.x * xNum / xDenom, dc.viewportExt.y * yNum / yDenom});
}

void GdiPlayer::setWorldTransform(const Matrix& m)
{
    if (!m.finite()) {
        return;
    }
    dc.world = m;
    updatePage();
}

void GdiPlayer::modifyWorldTransform(const Matrix& m, int mode)
{
    switch (mode) {
    case 1: // MWT_IDENTITY
        setWorldTransform(Matrix{});
        return;
    case 2: // MWT_LEFTMULTIPLY: the new transform applies first
        setWorldTransform(then(m, dc.world));
        return;
    case 3: // MWT_RIGHTMULTIPLY
        setWorldTransform(then(dc.world, m));
        return;
    case 4: // MWT_SET
        setWorldTransform(m);
        return;
    default:
        return;
    }
}

void GdiPlayer::saveDc()
{
    if (saved_.size() >= kMaxSavedStates) {
        return;
    }
    try {
        saved_.push_back(dc);
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
}

void GdiPlayer::restoreDc(int which)
{
    std::size_t keep = 0; // states left on the stack after restoring
    if (which < 0) {
        const std::size_t back = static_cast<std::size_t>(-static_cast<std::int64_t>(which));
        if (back > saved_.size()) {
            return;
        }
        keep = saved_.size() - back;
    } else if (which > 0) {
        if (static_cast<std::size_t>(which) > saved_.size()) {
            return;
        }
        keep = static_cast<std::size_t>(which) - 1;
    } else {
        return;
    }
    dc = std::move(saved_[keep]);
    saved_.resize(keep);
    clipDirty_ = true;
    updatePage();
}

// --- Objects ---------------------------------------------------------------------------------

void GdiPlayer::putObject(std::size_t slot, GdiObject object)
{
    if (slot >= kMaxObjects) {
        return;
    }
    try {
        if (slot >= objects_.size()) {
            objects_.resize(slot + 1);
        }
        objects_[slot] = std::move(object);
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
}

void GdiPlayer::addObject(GdiObject object)
{
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].kind == GdiObject::Kind::None) {
            objects_[i] = std::move(object);
            return;
        }
    }
    // Some writers declare fewer objects than they make.
    putObject(objects_.size(), std::move(object));
}

const GdiObject* GdiPlayer::object(std::size_t slot) const
{
    return slot < objects_.size() ? &objects_[slot] : nullptr;
}

void GdiPlayer::selectObject(std::size_t slot)
{
    const GdiObject* o = object(slot);
    if (o == nullptr) {
        return;
    }
    switch (o->kind) {
    case GdiObject::Kind::Pen:
        dc.pen = o->pen;
        break;
    case GdiObject::Kind::Brush:
        dc.brush = o->brush;
        break;
    case GdiObject::Kind::Font:
        dc.font = o->font;
        break;
    case GdiObject::Kind::Region:
        selectClipRegion(o->regionRects, static_cast<int>(RegionOp::Copy), false);
        break;
    default:
        break;
    }
}

void GdiPlayer::selectStockObject(std::uint32_t id)
{
    switch (id) {
    case 0:  // WHITE_BRUSH
    case 18: // DC_BRUSH
        dc.brush = LogBrush{kBsSolid, {255, 255, 255}, 0, nullptr};
        break;
    case 1:
        dc.brush = LogBrush{kBsSolid, grey(192), 0, nullptr};
        break;
    case 2:
        dc.brush = LogBrush{kBsSolid, grey(128), 0, nullptr};
        break;
    case 3:
        dc.brush = LogBrush{kBsSolid, grey(64), 0, nullptr};
        break;
    case 4:
        dc.brush = LogBrush{kBsSolid, grey(0), 0, nullptr};
        break;
    case 5:
        dc.brush = LogBrush{kBsNull, {}, 0, nullptr};
        break;
    case 6:
        dc.pen = LogPen{kPsSolid, 0, grey(255), false, {}};
        break;
    case 7:
    case 19: // DC_PEN
        dc.pen = LogPen{kPsSolid, 0, grey(0), false, {}};
        break;
    case 8:
        dc.pen = LogPen{kPsNull, 0, grey(0), false, {}};
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
        dc.font = LogFont{};
        break;
    case 15: // DEFAULT_PALETTE
        selectDefaultPalette();
        break;
    default:
        break;
    }
}

void GdiPlayer::selectPalette(std::size_t slot)
{
    if (const GdiObject* o = object(slot); o != nullptr && o->kind == GdiObject::Kind::Palette) {
        dc.palette = o->palette;
    }
}

const Palette& GdiPlayer::palette() const
{
    return dc.palette && !dc.palette->empty() ? *dc.palette : defaultPalette();
}

Color GdiPlayer::colorOf(std::uint32_t colorRef) const
{
    constexpr std::uint32_t kPaletteIndex = 0x01;
    if (colorRef >> 24 == kPaletteIndex) {
        const Palette& entries = palette();
        const std::size_t index = colorRef & 0xFFFF;
        return index < entries.size() ? entries[index] : entries[0]; // GDI takes the first for any other
    }
    return {static_cast<std::uint8_t>(colorRef), static_cast<std::uint8_t>(colorRef >> 8),
            static_cast<std::uint8_t>(colorRef >> 16)};
}

void GdiPlayer::deleteObject(std::size_t slot)
{
    if (slot < objects_.size()) {
        objects_[slot] = GdiObject{};
    }
}

// --- Paint ---------------------------------------------------------------------------------

Brush GdiPlayer::brushFor(const LogBrush& b) const
{
    Brush brush;
    brush.color = b.color;
    brush.alpha = b.alpha;
    switch (b.style) {
    case kBsNull:
        brush.kind = Brush::Kind::Null;
        break;
    case kBsHatched:
        brush.kind = b.hatch <= 5 ? Brush::Kind::Hatch : Brush::Kind::Solid;
        brush.hatch = static_cast<int>(b.hatch);
        brush.hatchBackground = dc.bkColor;
        brush.opaqueHatchBackground = dc.bkOpaque;
        break;
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        if (b.pattern && b.pattern->width > 0) {
            brush.kind = Brush::Kind::Pattern;
            brush.pattern = b.pattern;
        }
        break;
    default:
        brush.kind = Brush::Kind::Solid;
        break;
    }
    return brush;
}

Pen GdiPlayer::penFor(const LogPen& p, const Path& path) const
{
    Pen pen;
    const std::uint32_t style = p.style & kPsStyleMask;
    pen.visible = style != kPsNull && p.alpha > 0;
    pen.color = p.color;
    pen.alpha = p.alpha;
    // Cosmetic pens, and geometric ones thinner than that, are one pixel of the picture as drawn,
    // however the mapping and the reference device scale it.
    const double devicePixel = 1;
    const bool geometric = p.extended ? (p.style & kPsGeometric) != 0 : p.width > 0;
    // A geometric pen's width is measured along the x axis, as GDI maps it.
    const double scale = length(logicalToOutput().applyLinear({1, 0}));
    if (geometric) {
        // Wider than the whole picture several times over draws the same as that.
        const double most = 4.0 * std::max(setup_.outputWidth, setup_.outputHeight);
        pen.width = std::clamp(p.width * scale, devicePixel, most);
    } else {
        pen.width = devicePixel;
    }
    if (p.extended && geometric) {
        switch (p.style & kPsEndCapMask) {
        case kPsEndCapSquare:
            pen.cap = Pen::Cap::Square;
            break;
        case kPsEndCapFlat:
            pen.cap = Pen::Cap::Flat;
            break;
        default:
            pen.cap = Pen::Cap::Round;
            break;
        }
        switch (p.style & kPsJoinMask) {
        case kPsJoinBevel:
            pen.join = Pen::Join::Bevel;
            break;
        case kPsJoinMiter:
            pen.join = Pen::Join::Miter;
            break;
        default:
            pen.join = Pen::Join::Round;
            break;
        }
    } else if (p.extended) {
        pen.cap = Pen::Cap::Flat;
        pen.join = Pen::Join::Miter;
    }
    pen.miterLimit = std::clamp(dc.miterLimit, 1.0, 100.0);

    // Dashes: cosmetic pens in device pixels, geometric ones in multiples of their width.
    const double unit = geometric ? pen.width : devicePixel;
    switch (style) {
    case kPsDash:
        pen.dashes = geometric ? std::vector<double>{3 * unit, unit} : std::vector<double>{18 * unit, 6 * unit};
        break;
    case kPsDot:
        pen.dashes = geometric ? std::vector<double>{unit, unit} : std::vector<double>{3 * unit, 3 * unit};
        break;
    case kPsDashDot:
        pen.dashes = geometric ? std::vector<double>{3 * unit, unit, unit, unit}
                               : std::vector<double>{9 * unit, 6 * unit, 3 * unit, 6 * unit};
        break;
    case kPsDashDotDot:
        pen.dashes = geometric ? std::vector<double>{3 * unit, unit, unit, unit, unit, unit}
                               : std::vector<double>{9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit};
        break;
    case kPsAlternate:
        pen.dashes = {devicePixel, devicePixel};
        break;
    case kPsUserStyle:
        for (const double d : p.userDashes) {
            pen.dashes.push_back(geometric ? d * scale : d * devicePixel);
        }
        if (pen.dashes.size() % 2 == 1) {
            pen.dashes.push_back(pen.dashes.back());
        }
        break;
    default:
        break;
    }
    if (!pen.dashes.empty()) {
        double period = 0;
        for (const double d : pen.dashes) {
            period += std::max(d, 0.0);
        }
        if (!(period >= 0.5) || path.controlLength() / period > kMaxDashes) {
            pen.dashes.clear();
        } else if (dc.bkOpaque) {
            pen.gapColor = dc.bkColor;
        }
    }
    // A flat cap on a round pen's dots would hide them; GDI's dots stay visible.
    if (!pen.dashes.empty() && pen.cap == Pen::Cap::Round && !geometric) {
        pen.cap = Pen::Cap::Flat;
    }
    return pen;
}

// --- Drawing -------------------------------------------------------------------------------

void GdiPlayer::syncClip()
{
    if (clipDirty_) {
        for (const auto& p : dc.clip.paths) {
            if (!spendPath(p->path, 1)) {
                // Too costly to apply: nothing more is drawn.
                exhausted_ = true;
                Clip nothing;
                nothing.region = std::make_shared<Region>();
                canvas_.setClip(nothing);
                clipDirty_ = false;
                return;
            }
        }
        canvas_.setClip(dc.clip);
        clipDirty_ = false;
    }
}

void GdiPlayer::draw(Path& path, bool fill, bool stroke)
{
    if (path.empty() || !spendPath(path, stroke ? 4 : 1)) {
        return;
    }
    syncClip();
    if (fill && dc.brush.style != kBsNull) {
        canvas_.fill(path, dc.fillRule, brushFor(dc.brush), dc.rop2);
    }
    if (stroke && (dc.pen.style & kPsStyleMask) != kPsNull) {
        // GDI's lines run through the centres of device pixels.
        const double half = 0.5;
        canvas_.stroke(path.transformed(Matrix::translation(half, half)), penFor(dc.pen, path), dc.rop2);
    }
}

// A closed shape: drawn, or added to the path under construction.
void GdiPlayer::addFigure(const Path& figure)
{
    if (inPath_) {
        if (spend(figure.points().size(), {})) {
            path_.append(figure);
        }
        figureOpen_ = false;
        return;
    }
    Path copy = figure;
    draw(copy, true, true);
}

void GdiPlayer::ensureFigure()
{
    if (!figureOpen_) {
        path_.moveTo(toOutput(dc.position));
        figureOpen_ = true;
    }
}

void GdiPlayer::moveTo(Point p)
{
    dc.position = p;
    figureOpen_ = false;
}

void GdiPlayer::lineTo(Point p)
{
    if (inPath_) {
        ensureFigure();
        path_.lineTo(toOutput(p));
    } else {
        Path line;
        line.moveTo(toOutput(dc.position));
        line.lineTo(toOutput(p));
        draw(line, false, true);
    }
    dc.position = p;
}

void GdiPlayer::polyline(std::span<const Point> points)
{
    if (points.size() < 2) {
        return;
    }
    const Matrix m = logicalToOutput();
    Path line;
    line.moveTo(m.apply(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
        line.lineTo(m.apply(points[i]));
    }
    if (inPath_) {
        if (spend(points.size(), {})) {
            path_.append(line);
        }
        figureOpen_ = false;
        return;
    }
    draw(line, false, true);
}

void GdiPlayer::polylineTo(std::span<const Point> points)
{
    if (points.empty()) {
        return;
    }
    const Matrix m = logicalToOutput();
    if (inPath_) {
        if (!spend(points.size(), {})) {
            return;
        }
        ensureFigure();
        for (const Point& p : points) {
            path_.lineTo(m.apply(p));
        }
    } else {
        Path line;
        line.moveTo(m.apply(dc.position));
        for (const Point& p : points) {
            line.lineTo(m.apply(p));
        }
        draw(line, false, true);
    }
    dc.position = points.back();
}

void GdiPlayer::polygon(std::span<const Point> points, Corners corners)
{
    const std::uint32_t count[] = {static_cast<std::uint32_t>(points.size())};
    polyPolygon(points, count, corners);
}

void GdiPlayer::polyPolygon(std::span<const Point> points, std::span<const std::uint32_t> counts, Corners corners)
{
    const Matrix m = logicalToOutput();
    // GDI turns logical points into whole device pixels before it fills between them, so that a
    // sliver thinner than a pixel fills a row of whole pixels where its edges round apart and
    // nothing where they round together (LibreOffice writes the hairlines of clip art as such
    // slivers, which GDI shows broken).
    const auto corner = [&m, corners](Point logical) {
        const Point p = m.apply(logical);
        return corners == Corners::Exact ? p : Point{std::floor(p.x + 0.5), std::floor(p.y + 0.5)};
    };
    Path shape;
    std::size_t at = 0;
    for (const std::uint32_t count : counts) {
        if (count > points.size() - at) {
            break;
        }
        if (count >= 2) {
            shape.moveTo(corner(points[at]));
            for (std::size_t i = 1; i < count; ++i) {
                shape.lineTo(corner(points[at + i]));
            }
            shape.close();
        }
        at += count;
    }
    addFigure(shape);
}

void GdiPlayer::polyPolyline(std::span<const Point> points, std::span<const std::uint32_t> counts)
{
    std::size_t at = 0;
    for (const std::uint32_t count : counts) {
        if (count > points.size() - at || !running()) {
            break;
        }
        polyline(points.subspan(at, count));
        at += count;
    }
}

void GdiPlayer::polyBezier(std::span<const Point> points)
{
    if (points.size() < 4) {
        return;
    }
    const Matrix m = logicalToOutput();
    Path curve;
    curve.moveTo(m.apply(points[0]));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        curve.curveTo(m.apply(points[i]), m.apply(points[i + 1]), m.apply(points[i + 2]));
    }
    if (inPath_) {
        if (spend(points.size(), {})) {
            path_.append(curve);
        }
        figureOpen_ = false;
        return;
    }
    draw(curve, false, true);
}

void GdiPlayer::polyBezierTo(std::span<const Point> points)
{
    if (points.size() < 3) {
        return;
    }
    const Matrix m = logicalToOutput();
    Path curve;
    Path* target = &curve;
    if (inPath_) {
        if (!spend(points.size(), {})) {
            return;
        }
        ensureFigure();
        target = &path_;
    } else {
        curve.moveTo(m.apply(dc.position));
    }
    std::size_t i = 0;
    for (; i + 2 < points.size(); i += 3) {
        target->curveTo(m.apply(points[i]), m.apply(points[i + 1]), m.apply(points[i + 2]));
    }
    dc.position = points[i - 1];
    if (!inPath_) {
        draw(curve, false, true);
    }
}

void GdiPlayer::polyDraw(std::span<const Point> points, std::span<const std::uint8_t> types)
{
    constexpr std::uint8_t kClose = 1;
    constexpr std::uint8_t kLineTo = 2;
    constexpr std::uint8_t kBezierTo = 4;
    constexpr std::uint8_t kMoveTo = 6;
    const Matrix m = logicalToOutput();
    Path shape;
    shape.moveTo(m.apply(dc.position));
    Point start = dc.position;
    const std::size_t n = std::min(points.size(), types.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = types[i] & ~kClose;
        if (type == kMoveTo) {
            shape.moveTo(m.apply(points[i]));
            start = points[i];
            dc.position = points[i];
        } else if (type == kLineTo) {
            shape.lineTo(m.apply(points[i]));
            dc.position = points[i];
        } else if (type == kBezierTo && i + 2 < n) {
            shape.curveTo(m.apply(points[i]), m.apply(points[i + 1]), m.apply(points[i + 2]));
            dc.position = points[i + 2];
            i += 2;
        }
        if ((types[i] & kClose) != 0) {
            shape.close();
            dc.position = start;
        }
    }
    if (inPath_) {
        if (spend(n, {})) {
            path_.append(shape);
        }
        figureOpen_ = false;
        return;
    }
    draw(shape, false, true);
}

void GdiPlayer::rectangle(const Rect& r)
{
    const Matrix m = logicalToOutput();
    Path shape;
    shape.moveTo(m.apply({r.left, r.top}));
    shape.lineTo(m.apply({r.right, r.top}));
    shape.lineTo(m.apply({r.right, r.bottom}));
    shape.lineTo(m.apply({r.left, r.bottom}));
    shape.close();
    addFigure(shape);
}

void GdiPlayer::roundRect(const Rect& box, double cornerWidth, double cornerHeight)
{
    const Rect r = normalised(box);
    const double rx = std::min(std::fabs(cornerWidth) / 2, r.width() / 2);
    const double ry = std::min(std::fabs(cornerHeight) / 2, r.height() / 2);
    if (rx <= 0 || ry <= 0) {
        rectangle(r);
        return;
    }
    const Matrix m = logicalToOutput();
    const double pi = std::numbers::pi;
    Path shape;
    shape.moveTo(m.apply({r.left + rx, r.top}));
    shape.lineTo(m.apply({r.right - rx, r.top}));
    appendArc(shape, m, {r.right - rx, r.top + ry}, rx, ry, -pi / 2, pi / 2);
    shape.lineTo(m.apply({r.right, r.bottom - ry}));
    appendArc(shape, m, {r.right - rx, r.bottom - ry}, rx, ry, 0, pi / 2);
    shape.lineTo(m.apply({r.left + rx, r.bottom}));
    appendArc(shape, m, {r.left + rx, r.bottom - ry}, rx, ry, pi / 2, pi / 2);
    shape.lineTo(m.apply({r.left, r.top + ry}));
    appendArc(shape, m, {r.left + rx, r.top + ry}, rx, ry, pi, pi / 2);
    shape.close();
    addFigure(shape);
}

Path GdiPlayer::ellipsePath(const Rect& box) const
{
    const Rect r = normalised(box);
    const Matrix m = logicalToOutput();
    const Point c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Path shape;
    shape.moveTo(m.apply({r.right, c.y}));
    appendArc(shape, m, c, r.width() / 2, r.height() / 2, 0, 2 * std::numbers::pi);
    shape.close();
    return shape;
}

void GdiPlayer::ellipse(const Rect& box)
{
    addFigure(ellipsePath(box));
}

void GdiPlayer::arc(const Rect& box, Point start, Point end, ArcKind kind)
{
    const Rect r = normalised(box);
    const double rx = r.width() / 2;
    const double ry = r.height() / 2;
    if (!(rx > 0 && ry > 0)) {
        return;
    }
    const Matrix m = logicalToOutput();
    const Point c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const double a0 = std::atan2((start.y - c.y) * rx, (start.x - c.x) * ry);
    const double a1 = std::atan2((end.y - c.y) * rx, (end.x - c.x) * ry);
    // Arcs turn counterclockwise as seen (or clockwise when set so): in logical units that is
    // the other way round when the mapping mirrors the picture.
    const bool seenCounterclockwise = !dc.arcClockwise;
    const bool decreasing = seenCounterclockwise == (m.determinant() > 0);
    double sweep = decreasing ? a0 - a1 : a1 - a0;
    const double full = 2 * std::numbers::pi;
    sweep = std::fmod(sweep, full);
    if (sweep <= 1e-9) {
        sweep += full;
    }
    if (decreasing) {
        sweep = -sweep;
    }
    const Point startPoint = m.apply({c.x + rx * std::cos(a0), c.y + ry * std::sin(a0)});
    const Point endLogical{c.x + rx * std::cos(a0 + sweep), c.y + ry * std::sin(a0 + sweep)};

    Path shape;
    if (kind == ArcKind::ArcTo) {
        if (inPath_) {
            ensureFigure();
            path_.lineTo(startPoint);
            appendArc(path_, m, c, rx, ry, a0, sweep);
        } else {
            shape.moveTo(toOutput(dc.position));
            shape.lineTo(startPoint);
            appendArc(shape, m, c, rx, ry, a0, sweep);
            draw(shape, false, true);
        }
        dc.position = endLogical;
        return;
    }
    if (kind == ArcKind::Pie) {
        shape.moveTo(m.apply(c));
        shape.lineTo(startPoint);
    } else {
        shape.moveTo(startPoint);
    }
    appendArc(shape, m, c, rx, ry, a0, sweep);
    if (kind == ArcKind::Arc) {
        if (inPath_) {
            if (spend(shape.points().size(), {})) {
                path_.append(shape);
            }
            figureOpen_ = false;
        } else {
            draw(shape, false, true);
        }
        return;
    }
    shape.close();
    addFigure(shape);
}

void GdiPlayer::angleArc(Point center, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(radius) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) {
        return;
    }
    const Matrix m = logicalToOutput();
    // Angles count counterclockwise in logical units with y up, as on paper.
    const double a0 = -startDegrees * std::numbers::pi / 180;
    const double sweep = -std::clamp(sweepDegrees, -3600.0, 3600.0) * std::numbers::pi / 180;
    const Point startPoint = m.apply({center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)});
    Path* target;
    Path shape;
    if (inPath_) {
        ensureFigure();
        target = &path_;
    } else {
        shape.moveTo(toOutput(dc.position));
        target = &shape;
    }
    target->lineTo(startPoint);
    appendArc(*target, m, center, radius, radius, a0, sweep);
    dc.position = {center.x + radius * std::cos(a0 + sweep), center.y + radius * std::sin(a0 + sweep)};
    if (!inPath_) {
        draw(shape, false, true);
    }
}

void GdiPlayer::setPixel(Point p, Color c)
{
    const Point o = toOutput(p);
    const double size = 1;
    Path dot;
    dot.moveTo(o);
    dot.lineTo({o.x + size, o.y});
    dot.lineTo({o.x + size, o.y + size});
    dot.lineTo({o.x, o.y + size});
    dot.close();
    if (!spend(4, dot.bounds())) {
        return;
    }
    syncClip();
    Brush brush;
    brush.color = c;
    canvas_.fill(dot, FillRule::Winding, brush, kRop2CopyPen);
}

// --- Paths ---------------------------------------------------------------------------------

void GdiPlayer::beginPath()
{
    path_.clear();
    inPath_ = true;
    figureOpen_ = false;
    widenedWith_.reset();
}

void GdiPlayer::endPath()
{
    inPath_ = false;
    figureOpen_ = false;
}

void GdiPlayer::closeFigure()
{
    if (inPath_) {
        path_.close();
        figureOpen_ = false;
    }
}

void GdiPlayer::abortPath()
{
    path_.clear();
    inPath_ = false;
    figureOpen_ = false;
    widenedWith_.reset();
}

void GdiPlayer::fillPath()
{
    inPath_ = false;
    if (widenedWith_) {
        // The outline a pen would draw, filled with the brush.
        if (!path_.empty() && spendPath(path_, 4)) {
            syncClip();
            Pen pen = penFor(*widenedWith_, path_);
            pen.visible = true;
            pen.color = dc.brush.color;
            pen.gapColor.reset();
            canvas_.stroke(path_, pen, dc.rop2);
        }
    } else {
        draw(path_, true, false);
    }
    abortPath();
}

void GdiPlayer::strokePath()
{
    inPath_ = false;
    draw(path_, false, true);
    abortPath();
}

void GdiPlayer::strokeAndFillPath()
{
    inPath_ = false;
    draw(path_, true, true);
    abortPath();
}

void GdiPlayer::widenPath()
{
    widenedWith_ = dc.pen;
}

void GdiPlayer::selectClipPath(int mode)
{
    inPath_ = false;
    if (path_.empty()) {
        abortPath();
        return;
    }
    try {
        auto clip = std::make_shared<Clip::ClipPath>();
        clip->path = path_;
        clip->rule = dc.fillRule;
        switch (static_cast<RegionOp>(mode)) {
        case RegionOp::Copy:
            dc.clip = Clip{};
            dc.clip.paths.push_back(std::move(clip));
            break;
        case RegionOp::And:
            dc.clip.paths.push_back(std::move(clip));
            break;
        case RegionOp::Or:
            // A union of paths is one path under the nonzero rule (exact for shapes that do not
            // overlap, which is what real files join).
            if (!dc.clip.region && dc.clip.paths.size() == 1) {
                clip->path.append(dc.clip.paths[0]->path);
                clip->rule = FillRule::Winding;
                dc.clip.paths[0] = std::move(clip);
            } else {
                dc.clip = Clip{};
            }
            break;
        case RegionOp::Diff: {
            // The outside of the path: the path inside a frame larger than the picture.
            Path outside;
            const double w = setup_.outputWidth;
            const double h = setup_.outputHeight;
            outside.moveTo({-w - 16, -h - 16});
            outside.lineTo({2 * w + 16, -h - 16});
            outside.lineTo({2 * w + 16, 2 * h + 16});
            outside.lineTo({-w - 16, 2 * h + 16});
            outside.close();
            outside.append(clip->path);
            clip->path = std::move(outside);
            clip->rule = FillRule::EvenOdd;
            dc.clip.paths.push_back(std::move(clip));
            break;
        }
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
    clipDirty_ = true;
    abortPath();
}

// --- Clipping ------------------------------------------------------------------------------

Region GdiPlayer::universe() const
{
    return Region(Rect{-1, -1, setup_.outputWidth + 1.0, setup_.outputHeight + 1.0});
}

Rect GdiPlayer::outputBounds(const Rect& logical) const
{
    const Matrix m = logicalToOutput();
    const Point corners[] = {m.apply({logical.left, logical.top}), m.apply({logical.right, logical.top}),
                             m.apply({logical.right, logical.bottom}), m.apply({logical.left, logical.bottom})};
    Rect b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& p : corners) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

void GdiPlayer::setClipRegion(std::shared_ptr<const Region> region)
{
    dc.clip.region = std::move(region);
    clipDirty_ = true;
}

// GDI maps a clip rectangle's two corners, so under a turning world transform the rectangle
// between them, not the bounds of the turned one.
Rect GdiPlayer::clipRectangle(const Rect& logical) const
{
    const Matrix m = logicalToOutput();
    const Point a = m.apply({logical.left, logical.top});
    const Point b = m.apply({logical.right, logical.bottom});
    return normalised({a.x, a.y, b.x, b.y});
}

void GdiPlayer::intersectClipRect(const Rect& logical)
{
    try {
        auto region = std::make_shared<Region>(dc.clip.region ? *dc.clip.region : universe());
        region->intersect(clipRectangle(logical));
        setClipRegion(std::move(region));
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
}

void GdiPlayer::excludeClipRect(const Rect& logical)
{
    try {
        auto region = std::make_shared<Region>(dc.clip.region ? *dc.clip.region : universe());
        region->subtract(clipRectangle(logical));
        setClipRegion(std::move(region));
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
}

void GdiPlayer::offsetClip(Point logical)
{
    // Moved by the window and viewport's scale only: the world transform does not apply.
    const Point d = setup_.deviceToOutput.applyLinear({logical.x * windowScale_.x, logical.y * windowScale_.y});
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) {
        return;
    }
    try {
        if (dc.clip.region) {
            auto region = std::make_shared<Region>(*dc.clip.region);
            region->offset(d.x, d.y);
            dc.clip.region = std::move(region);
        }
        for (auto& p : dc.clip.paths) {
            auto moved = std::make_shared<Clip::ClipPath>(*p);
            moved->path = p->path.transformed(Matrix::translation(d.x, d.y));
            p = std::move(moved);
        }
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
    clipDirty_ = true;
}

void GdiPlayer::resetClip()
{
    dc.clip = Clip{};
    clipDirty_ = true;
}

void GdiPlayer::selectClipRegion(const std::vector<Rect>& rects, int mode, bool deviceUnits)
{
    if (mode < 1 || mode > 5) {
        return;
    }
    try {
        std::vector<Rect> mapped;
        mapped.reserve(rects.size());
        for (const Rect& r : rects) {
            if (deviceUnits) {
                const Point a = setup_.deviceToOutput.apply({r.left, r.top});
                const Point b = setup_.deviceToOutput.apply({r.right, r.bottom});
                mapped.push_back(normalised({a.x, a.y, b.x, b.y}));
            } else {
                mapped.push_back(outputBounds(r));
            }
        }
        const Region added = Region::fromRects(mapped);
        const auto op = static_cast<RegionOp>(mode);
        if (op == RegionOp::Copy) {
            dc.clip = Clip{};
            setClipRegion(std::make_shared<Region>(added));
            return;
        }
        auto region = std::make_shared<Region>(dc.clip.region ? *dc.clip.region : universe());
        region->combine(added, op);
        setClipRegion(std::move(region));
    } catch (const std::bad_alloc&) {
        exhausted_ = true;
    }
}

void GdiPlayer::fillRegion(const std::vector<Rect>& rects, bool deviceUnits, const LogBrush& brush)
{
    Path shape;
    for (const Rect& r : rects) {
        Rect o;
        if (deviceUnits) {
            const Point a = setup_.deviceToOutput.apply({r.left, r.top});
            const Point b = setup_.deviceToOutput.apply({r.right, r.bottom});
            o = normalised({a.x, a.y, b.x, b.y});
        } else {
            o = outputBounds(r);
        }
        shape.moveTo({o.left, o.top});
        shape.lineTo({o.right, o.top});
        shape.lineTo({o.right, o.bottom});
        shape.lineTo({o.left, o.bottom});
        shape.close();
    }
    if (shape.empty() || brush.style == kBsNull || !spendPath(shape, 1)) {
        return;
    }
    syncClip();
    canvas_.fill(shape, FillRule::Winding, brushFor(brush), dc.rop2);
}

// --- Text ----------------------------------------------------------------------------------

void GdiPlayer::textOut(Point reference, std::u32string text, std::vector<double> advances, unsigned options,
                        std::optional<Rect> rect, bool advancedMode)
{
    const Matrix m = logicalToOutput();
    const bool updateCp = (dc.textAlign & kTaUpdateCp) != 0;
    const Point ref = updateCp ? dc.position : reference;

    if (rect && (options & kEtoOpaque) != 0) {
        const Matrix& mm = m;
        Path box;
        box.moveTo(mm.apply({rect->left, rect->top}));
        box.lineTo(mm.apply({rect->right, rect->top}));
        box.lineTo(mm.apply({rect->right, rect->bottom}));
        box.lineTo(mm.apply({rect->left, rect->bottom}));
        box.close();
        if (!spend(4, box.bounds())) {
            return;
        }
        syncClip();
        Brush brush;
        brush.color = dc.bkColor;
        canvas_.fill(box, FillRule::Winding, brush, kRop2CopyPen);
    }
    if (text.empty()) {
        return;
    }

    const Point xAxis = m.applyLinear({1, 0});
    const Point yAxis = m.applyLinear({0, 1});
    const double sx = length(xAxis);
    const double sy = length(yAxis);
    if (!(sx > 1e-9 && sy > 1e-9)) {
        return;
    }
    TextRun run;
    const LogFont& lf = dc.font;
    if (lf.height == 0) {
        run.font.height = 16 / sy; // the stock font's cell, in device pixels at 96 dots per inch
        run.font.cellHeight = true;
    } else {
        run.font.height = std::fabs(static_cast<double>(lf.height));
        run.font.cellHeight = lf.height > 0;
    }
    const double emPixels = run.font.height * sy;
    if (!(emPixels >= 0.5) || emPixels > 1e5) {
        return; // too small to see, or larger than anything a picture holds
    }
    const double glyphArea = emPixels * emPixels * static_cast<double>(text.size());
    const Point o = m.apply(ref);
    if (!spend(64 * text.size(), {o.x - emPixels, o.y - emPixels, o.x + std::sqrt(glyphArea), o.y + emPixels})) {
        return;
    }
    run.font.face = lf.face;
    run.font.width = std::fabs(static_cast<double>(lf.width));
    run.font.weight = lf.weight;
    run.font.italic = lf.italic;
    run.font.underline = lf.underline;
    run.font.strikeOut = lf.strikeOut;
    run.font.pitchAndFamily = lf.pitchAndFamily;
    run.text = std::move(text);
    run.advances = std::move(advances);
    run.charExtra = dc.charExtra;
    run.align = dc.textAlign;
    run.color = dc.textColor;
    if (dc.bkOpaque) {
        run.background = dc.bkColor;
    }

    const double degree = std::numbers::pi / 1800; // escapement and orientation are in tenths
    const double angle = static_cast<double>(lf.escapement) * degree;
    const Matrix linear{m.xx, m.yx, m.xy, m.yy, 0, 0};
    if (advancedMode) {
        // The text follows the whole transform, mirrored when it mirrors, its glyphs turned by
        // the orientation apart from the baseline's escapement.
        run.toOutput = then(then(Matrix::rotation(-angle), linear), Matrix::translation(o.x, o.y));
        run.glyphAngle = static_cast<double>(lf.orientation - lf.escapement) * degree;
    } else {
        // Upright glyphs on a baseline turned counterclockwise on the device, or clockwise when
        // the mapping mirrors the picture (a y axis pointing up): GDI turns the escapement with
        // the mapping's sense, so a label written for one turns the other way in the other.
        const double seen = linear.determinant() < 0 ? angle : -angle;
        run.toOutput = then(then(Matrix::scaling(sx, sy), Matrix::rotation(seen)), Matrix::translation(o.x, o.y));
    }

    std::optional<Clip> saved;
    if (rect && (options & kEtoClipped) != 0) {
        saved = dc.clip;
        auto clip = std::make_shared<Clip::ClipPath>();
        clip->path.moveTo(m.apply({rect->left, rect->top}));
        clip->path.lineTo(m.apply({rect->right, rect->top}));
        clip->path.lineTo(m.apply({rect->right, rect->bottom}));
        clip->path.lineTo(m.apply({rect->left, rect->bottom}));
        clip->path.close();
        dc.clip.paths.push_back(std::move(clip));
        clipDirty_ = true;
    }
    syncClip();
    const double advance = canvas_.drawText(run);
    if (saved) {
        dc.clip = std::move(*saved);
        clipDirty_ = true;
    }
    // The current position moves along the baseline, turned as the text is.
    Matrix outputToLogical;
    if (updateCp && std::isfinite(advance) && invert(linear, outputToLogical)) {
        const Point step = outputToLogical.apply(run.toOutput.applyLinear({advance, 0}));
        const unsigned horizontal = dc.textAlign & kTaHorizontal;
        if (horizontal == 0) {
            dc.position = {ref.x + step.x, ref.y + step.y};
        } else if (horizontal == kTaRight) {
            dc.position = {ref.x - step.x, ref.y - step.y};
        }
    }
}

// --- Pictures ------------------------------------------------------------------------------

std::uint64_t GdiPlayer::pictureAllowance(const Blit& blit) const
{
    const Matrix m = logicalToOutput();
    const Point o = m.apply(blit.topLeft);
    const Point x = m.apply(blit.topRight);
    const Point y = m.apply(blit.bottomLeft);
    const double w = std::min(length({x.x - o.x, x.y - o.y}), 2.0 * setup_.outputWidth + 2);
    const double h = std::min(length({y.x - o.x, y.y - o.y}), 2.0 * setup_.outputHeight + 2);
    const double area = w * h;
    // Twice the resolution of the place it fills keeps it sharp when smoothed.
    const double pixels =
        std::clamp(4 * area, 4096.0, static_cast<double>(std::max<std::uint64_t>(setup_.maxPicturePixels, 4096)));
    return static_cast<std::uint64_t>(pixels);
}

void GdiPlayer::drawPicture(const Blit& blit, const Image& image, int reduction)
{
    if (image.width <= 0 || image.height <= 0 || reduction <= 0) {
        return;
    }
    const double sx = blit.source.left / reduction;
    const double sy = blit.source.top / reduction;
    const double sw = blit.source.width() / reduction;
    const double sh = blit.source.height() / reduction;
    if (!(std::fabs(sw) > 0 && std::fabs(sh) > 0)) {
        return;
    }
    const Matrix m = logicalToOutput();
    const Point o = m.apply(blit.topLeft);
    const Point x = m.apply(blit.topRight);
    const Point y = m.apply(blit.bottomLeft);
    Matrix map;
    map.xx = (x.x - o.x) / sw;
    map.yx = (x.y - o.y) / sw;
    map.xy = (y.x - o.x) / sh;
    map.yy = (y.y - o.y) / sh;
    map.dx = o.x - map.xx * sx - map.xy * sy;
    map.dy = o.y - map.yx * sx - map.yy * sy;
    if (!map.finite() || std::fabs(map.determinant()) < 1e-12) {
        return;
    }
    Path area;
    area.moveTo(o);
    area.lineTo(x);
    area.lineTo({x.x + y.x - o.x, x.y + y.y - o.y});
    area.lineTo(y);
    area.close();
    if (!spend(4 + static_cast<std::uint64_t>(image.width) * image.height / 64, area.bounds())) {
        return;
    }
    syncClip();
    const int rop3 = static_cast<int>((blit.rop >> 16) & 0xFF);
    canvas_.drawImage(area, image, map, rop3, brushFor(dc.brush), std::clamp(blit.constantAlpha, 0.0, 1.0),
                      dc.stretchMode == kStretchHalftone);
}

void GdiPlayer::patternBlit(const Rect& logical, std::uint32_t rop)
{
    const Matrix m = logicalToOutput();
    Path area;
    area.moveTo(m.apply({logical.left, logical.top}));
    area.lineTo(m.apply({logical.right, logical.top}));
    area.lineTo(m.apply({logical.right, logical.bottom}));
    area.lineTo(m.apply({logical.left, logical.bottom}));
    area.close();
    if (!spend(4, area.bounds())) {
        return;
    }
    syncClip();
    canvas_.patternBlit(area, static_cast<int>((rop >> 16) & 0xFF), brushFor(dc.brush));
}

void GdiPlayer::gradientRect(Point a, Color ca, Point b, Color cb, bool vertical)
{
    const Matrix m = logicalToOutput();
    Path area;
    area.moveTo(m.apply({a.x, a.y}));
    area.lineTo(m.apply({b.x, a.y}));
    area.lineTo(m.apply({b.x, b.y}));
    area.lineTo(m.apply({a.x, b.y}));
    area.close();
    if (!spend(4, area.bounds())) {
        return;
    }
    syncClip();
    const Point end = vertical ? Point{a.x, b.y} : Point{b.x, a.y};
    canvas_.fillLinearGradient(area, m.apply(a), ca, m.apply(end), cb);
}

void GdiPlayer::gradientTriangle(const Point p[3], const Color c[3])
{
    const Matrix m = logicalToOutput();
    const Point corners[3] = {m.apply(p[0]), m.apply(p[1]), m.apply(p[2])};
    Path area;
    area.moveTo(corners[0]);
    area.lineTo(corners[1]);
    area.lineTo(corners[2]);
    area.close();
    const Rect b = area.bounds();
    if (!spend(3, b)) {
        return;
    }
    syncClip();
    // A shaded triangle is rasterized by splitting it until its parts are small: one reaching
    // far beyond the picture would take that much longer. Such a one gets its mean colour.
    const double w = setup_.outputWidth;
    const double h = setup_.outputHeight;
    if (b.left < -w || b.top < -h || b.right > 2 * w || b.bottom > 2 * h) {
        Brush mean;
        mean.color = {static_cast<std::uint8_t>((c[0].red + c[1].red + c[2].red) / 3),
                      static_cast<std::uint8_t>((c[0].green + c[1].green + c[2].green) / 3),
                      static_cast<std::uint8_t>((c[0].blue + c[1].blue + c[2].blue) / 3)};
        canvas_.fill(area, FillRule::Winding, mean, kRop2CopyPen);
        return;
    }
    canvas_.fillTriangle(corners, c);
}

} // namespace vistorra::metafile
