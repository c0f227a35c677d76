#pragma once
// The device context both metafile formats play into: GDI's drawing state (mapping mode,
// window and viewport, world transform, saved states, pens, brushes, fonts, the object table,
// clipping, the path bracket, text and background settings, raster operation) and the drawing
// operations that records name, turned into canvas calls in output pixels.
//
// Every operation is bounded: the saved-state stack, the object table, and a budget of records,
// points and painted pixels. Once the budget is spent the player stops drawing, and what was
// drawn until then is the picture.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/metafile/canvas.h"

namespace vistorra::metafile {

enum MapMode : int {
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    kMmIsotropic = 7,
    kMmAnisotropic = 8,
};

// Text alignment (TA_*), extended text options (ETO_*) and raster operation codes.
inline constexpr unsigned kTaUpdateCp = 1;
inline constexpr unsigned kTaRight = 2;
inline constexpr unsigned kTaCenter = 6;
inline constexpr unsigned kTaHorizontal = 6;
inline constexpr unsigned kTaBottom = 8;
inline constexpr unsigned kTaBaseline = 24;
inline constexpr unsigned kTaVertical = 24;
inline constexpr unsigned kEtoOpaque = 2;
inline constexpr unsigned kEtoClipped = 4;
inline constexpr unsigned kEtoPdy = 0x2000;
// Stretch modes: only HALFTONE blends the pixels of a stretched picture; the others repeat or
// drop whole pixels.
inline constexpr int kStretchBlackOnWhite = 1;
inline constexpr int kStretchHalftone = 4;

struct LogPen {
    std::uint32_t style = 0; // PS_* with the end cap, join and type bits of extended pens
    double width = 0;        // logical units (geometric) or pixels (cosmetic)
    Color color;
    bool extended = false; // made by ExtCreatePen: caps and joins come from the style
    std::vector<double> userDashes;
    double alpha = 1;
};

struct LogBrush {
    std::uint32_t style = 0; // BS_*
    Color color{255, 255, 255};
    std::uint32_t hatch = 0;
    std::shared_ptr<const Image> pattern;
    double alpha = 1;
};

struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;  // tenths of a degree, counterclockwise: the baseline
    std::int32_t orientation = 0; // the same for each glyph (apart only in the advanced mode)
    std::int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 1; // DEFAULT_CHARSET
    std::uint8_t pitchAndFamily = 0;
    std::string face; // UTF-8
};

struct GdiObject {
    enum class Kind { None, Pen, Brush, Font, Region, Palette, Other };
    Kind kind = Kind::None;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::vector<Rect> regionRects; // logical units
    std::shared_ptr<const Palette> palette;
};

struct DcState {
    int mapMode = kMmText;
    Point windowOrg;
    Point windowExt{1, 1};
    Point viewportOrg;
    Point viewportExt{1, 1};
    Matrix world;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    Color textColor{0, 0, 0};
    Color bkColor{255, 255, 255};
    bool bkOpaque = true;
    unsigned textAlign = 0;
    FillRule fillRule = FillRule::EvenOdd;
    int rop2 = kRop2CopyPen;
    int stretchMode = kStretchBlackOnWhite;
    bool arcClockwise = false;
    double miterLimit = 10;
    double charExtra = 0;
    Point position;
    Clip clip;
    std::shared_ptr<const Palette> palette; // the logical palette selected; none: the default one
};

struct PlayerSetup {
    Matrix deviceToOutput;  // device units (of the reference device) to output pixels
    double deviceDpiX = 96; // the reference device's resolution, for the metric mapping modes
    double deviceDpiY = 96;
    std::int32_t outputWidth = 1;
    std::int32_t outputHeight = 1;
    std::size_t objectSlots = 0; // the object table's declared size
    // WMF: the viewport is the output, and the window alone maps logical units onto it.
    bool windowOnly = false;
    Point initialWindowOrg;
    Point initialWindowExt{1, 1};
    DecodeLimits limits;                        // for pictures inside the file
    std::uint64_t maxPicturePixels = 64u << 20; // one picture of the file, as read
};

class GdiPlayer {
public:
    GdiPlayer(Canvas& canvas, const PlayerSetup& setup);

    DcState dc;

    // Swaps in another drawing state (EMF+ keeps its own beside the EMF one).
    void replaceState(DcState state);

    // False once the budget is spent: the caller stops reading records.
    bool running() const { return !exhausted_; }
    // Whether any drawing reached the canvas (or was refused by the budget).
    bool hasDrawn() const { return points_ > 0; }
    bool countRecord();

    // Mapping.
    void setMapMode(int mode);
    void setWindowOrg(Point p);
    void setWindowExt(Point e);
    void setViewportOrg(Point p);
    void setViewportExt(Point e);
    void offsetWindowOrg(Point d);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const Matrix& m);
    void modifyWorldTransform(const Matrix& m, int mode);
    Matrix logicalToOutput() const;
    Matrix deviceToOutput() const { return setup_.deviceToOutput; }

    void saveDc();
    void restoreDc(int which);

    // Objects. EMF gives the slot; WMF takes the first free one.
    void putObject(std::size_t slot, GdiObject object);
    void addObject(GdiObject object);
    void selectObject(std::size_t slot);
    void selectStockObject(std::uint32_t id);
    void deleteObject(std::size_t slot);
    const GdiObject* object(std::size_t slot) const;
    void selectPalette(std::size_t slot);
    void selectDefaultPalette() { dc.palette.reset(); }

    // A COLORREF as drawn: PALETTEINDEX colours are the selected palette's entries (taken when
    // the record that names them is played), PALETTERGB ones their own red, green and blue.
    Color colorOf(std::uint32_t colorRef) const;
    // The entries of the palette selected, for pictures whose colour tables index it.
    const Palette& palette() const;

    // Drawing, in logical units.
    void moveTo(Point p);
    void lineTo(Point p);
    void polyline(std::span<const Point> points);
    void polylineTo(std::span<const Point> points);
    // GDI's polygons have their corners on whole device pixels; GDI+'s (EMF+) keep theirs.
    enum class Corners { WholePixels, Exact };
    void polygon(std::span<const Point> points, Corners corners = Corners::WholePixels);
    void polyPolygon(std::span<const Point> points, std::span<const std::uint32_t> counts,
                     Corners corners = Corners::WholePixels);
    void polyPolyline(std::span<const Point> points, std::span<const std::uint32_t> counts);
    void polyBezier(std::span<const Point> points);
    void polyBezierTo(std::span<const Point> points);
    void polyDraw(std::span<const Point> points, std::span<const std::uint8_t> types);
    void rectangle(const Rect& r);
    void roundRect(const Rect& r, double cornerWidth, double cornerHeight);
    void ellipse(const Rect& r);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(const Rect& box, Point start, Point end, ArcKind kind);
    void angleArc(Point center, double radius, double startDegrees, double sweepDegrees);
    void setPixel(Point p, Color c);

    // Paths.
    void beginPath();
    void endPath();
    void closeFigure();
    void abortPath();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void widenPath();
    void selectClipPath(int mode);

    // Clipping. Regions given in device units (EMF) or logical units (WMF region objects).
    void intersectClipRect(const Rect& logical);
    void excludeClipRect(const Rect& logical);
    void offsetClip(Point logical);
    void selectClipRegion(const std::vector<Rect>& rects, int mode, bool deviceUnits);
    void resetClip();
    void fillRegion(const std::vector<Rect>& rects, bool deviceUnits, const LogBrush& brush);

    // Text: the reference point (ignored with TA_UPDATECP), the characters, advances in logical
    // units (or empty), ETO_* options and their rectangle.
    void textOut(Point reference, std::u32string text, std::vector<double> advances, unsigned options,
                 std::optional<Rect> rect, bool advancedMode);

    // Pictures. dest: the destination's corners in logical units (top left, top right, bottom
    // left); source: the part of the stored picture (pixels, top-left origin, before reduction).
    struct Blit {
        Point topLeft, topRight, bottomLeft;
        Rect source;
        std::uint32_t rop = 0xCC0020; // SRCCOPY
        double constantAlpha = 1;
    };
    void drawPicture(const Blit& blit, const Image& image, int reduction);
    void patternBlit(const Rect& logical, std::uint32_t rop);
    // Pixels of a picture may take; a picture beyond it is read at reduced resolution.
    std::uint64_t pictureAllowance(const Blit& blit) const;
    const DecodeLimits& limits() const { return setup_.limits; }

    void gradientRect(Point a, Color ca, Point b, Color cb, bool vertical);
    void gradientTriangle(const Point p[3], const Color c[3]);

    Brush brushFor(const LogBrush& brush) const;

private:
    Point toOutput(Point logical) const { return logicalToOutput().apply(logical); }
    Rect outputBounds(const Rect& logical) const;
    Rect clipRectangle(const Rect& logical) const;
    Pen penFor(const LogPen& pen, const Path& path) const;
    void draw(Path& path, bool fill, bool stroke);
    void addFigure(const Path& figure);
    void ensureFigure();
    void syncClip();
    bool spend(std::uint64_t points, const Rect& area);
    bool spendPath(const Path& path, double edgeFactor);
    void setClipRegion(std::shared_ptr<const Region> region);
    Region universe() const;
    Path ellipsePath(const Rect& box) const;
    void updatePage();

    Canvas& canvas_;
    PlayerSetup setup_;
    std::vector<DcState> saved_;
    std::vector<GdiObject> objects_;
    Matrix page_;             // logical → output, recomputed when the mapping changes
    Point windowScale_{1, 1}; // the window-to-viewport scale alone
    bool clipDirty_ = true;

    Path path_;
    bool inPath_ = false;
    bool figureOpen_ = false;
    std::optional<LogPen> widenedWith_;

    std::uint64_t records_ = 0;
    std::uint64_t points_ = 0;
    double area_ = 0;
    double rasterWork_ = 0;
    std::vector<std::int32_t> rowEdges_;
    bool exhausted_ = false;
};

} // namespace vistorra::metafile
