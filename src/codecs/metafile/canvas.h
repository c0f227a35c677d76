#pragma once
// What the record players draw on: paths, pictures and text in output pixels, with GDI's
// paint rules already resolved (pens to widths and dashes, brushes to colours or tiles, raster
// operations to their codes). The drawing itself is a renderer's: canvas_cairo.cpp on Linux;
// none on Windows (canvas_absent.cpp), where the system's player draws metafiles instead. The
// players and this header know no renderer, so another one can stand in its place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/decode_status.h"
#include "codecs/metafile/geometry.h"
#include "codecs/metafile/region.h"

namespace vistorra::metafile {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Color&) const = default;
};

using Palette = std::vector<Color>;

// Pixels of an embedded picture: premultiplied ARGB, one 32-bit word a pixel in native byte
// order, top row first.
struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    bool hasAlpha = false; // some pixel is not opaque
};

enum class FillRule { EvenOdd, Winding };

struct Brush {
    enum class Kind { Null, Solid, Hatch, Pattern };
    Kind kind = Kind::Solid;
    Color color;
    int hatch = 0;                        // HS_* for Kind::Hatch
    Color hatchBackground;                // the background colour behind hatch lines
    bool opaqueHatchBackground = false;   // the background mode was OPAQUE
    std::shared_ptr<const Image> pattern; // Kind::Pattern: tiled from the output's origin
    double alpha = 1;                     // EMF+ colours may be translucent
};

struct Pen {
    enum class Cap { Round, Square, Flat };
    enum class Join { Round, Bevel, Miter };
    bool visible = true;
    double width = 1; // output pixels
    Color color;
    Cap cap = Cap::Round;
    Join join = Join::Round;
    double miterLimit = 10;
    std::vector<double> dashes;    // on, off, … in output pixels; empty for a solid line
    std::optional<Color> gapColor; // dashed lines in the OPAQUE background mode
    double alpha = 1;
};

// The binary raster operations (R2_*) and a ternary one (ROP3 codes' index byte) for pictures.
inline constexpr int kRop2CopyPen = 13;

// Every clip that applies: the region (none: everything), and paths intersected with it.
struct Clip {
    std::shared_ptr<const Region> region;
    struct ClipPath {
        Path path;
        FillRule rule = FillRule::Winding;
    };
    std::vector<std::shared_ptr<const ClipPath>> paths;
    bool operator==(const Clip&) const = default;
};

struct FontSpec {
    std::string face;        // UTF-8
    double height = 0;       // in text-space units (the run's matrix maps them)
    bool cellHeight = false; // height is the cell (ascent + descent), not the em
    double width = 0;        // average character width, 0 for the face's own
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t pitchAndFamily = 0;
};

// One run of text. Text space: the x axis along the baseline, y down, origin at the reference
// point; toOutput maps it into the output. Alignment flags as TA_*.
struct TextRun {
    FontSpec font;
    std::u32string text;
    std::vector<double> advances; // one a character in text space when given, else the font's
    double charExtra = 0;         // added to each font advance
    Matrix toOutput;
    double glyphAngle = 0; // radians counterclockwise each glyph turns from the baseline
    unsigned align = 0;
    Color color;
    std::optional<Color> background; // the OPAQUE background mode's box behind the text
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void setClip(const Clip& clip) = 0;
    virtual void fill(const Path& path, FillRule rule, const Brush& brush, int rop2) = 0;
    virtual void stroke(const Path& path, const Pen& pen, int rop2) = 0;
    // Fills the path with the picture mapped by imageToOutput (image pixels to output), through
    // the ternary raster operation rop3 (the index byte of a ROP3 code) with brush as the pattern.
    // constantAlpha < 1 and a picture with alpha blend it instead.
    virtual void drawImage(const Path& area, const Image& image, const Matrix& imageToOutput, int rop3,
                           const Brush& brush, double constantAlpha, bool smooth) = 0;
    // A ternary raster operation without a source picture over the path (PatBlt).
    virtual void patternBlit(const Path& area, int rop3, const Brush& brush) = 0;
    // A linear gradient from colour a at point pa to colour b at pb over the path.
    virtual void fillLinearGradient(const Path& area, Point pa, Color a, Point pb, Color b) = 0;
    // Gouraud-shaded triangles: three corners and their colours each.
    virtual void fillTriangle(const Point corners[3], const Color colors[3]) = 0;
    // Draws the run and returns its advance along the baseline in text space. The font metrics
    // also answer how tall a cell is for a given em, which the players need for positioning.
    virtual double drawText(const TextRun& run) = 0;

    // Sticky failure of the renderer (out of memory and the like).
    virtual DecodeStatus status() const = 0;
    // The drawing as a 24-bit bitmap (allocated within the limits).
    virtual DecodeStatus copyTo(Bitmap& out, const DecodeLimits& limits) = 0;
};

// Whether this build has a raster canvas at all. Without one (the Windows build, which has no
// cairo) a metafile that reaches drawing goes to the system's own player (renderBySystem).
bool hasRasterCanvas();
// The raster canvas of this platform: width × height pixels, white. Null when it cannot be
// made (memory).
std::unique_ptr<Canvas> makeRasterCanvas(std::int32_t width, std::int32_t height);
// Bytes the raster canvas takes beside the bitmap, for the limits.
std::uint64_t rasterCanvasBytes(std::int32_t width, std::int32_t height);

} // namespace vistorra::metafile
