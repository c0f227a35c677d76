// The raster canvas drawn with cairo, and text through fontconfig and FreeType. GDI's text
// output places one glyph per character at the font's advance widths (or the file's own
// advances), without kerning or ligatures, so glyphs are looked up character by character
// and no shaping engine is needed for the Latin, Cyrillic and Greek text metafiles carry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "codecs/metafile/canvas.h"
#include "codecs/metafile/symbol_fonts.h"

namespace vistorra::metafile {
namespace {

// Glyphs larger than this are filled as outlines: cairo would otherwise cache a bitmap of
// each one.
constexpr double kLargestBitmapGlyph = 256;
// FreeType takes sizes below 65536 pixels only, and cairo does not clean up after it refuses
// one; nothing larger than four times the largest picture is worth drawing anyway.
constexpr double kLargestGlyph = 32000;

std::uint32_t ternary(int rop, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (((rop >> i) & 1) != 0) {
            r |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
        }
    }
    return r & 0xFFFFFF;
}

// A binary raster operation (R2_* code 1 to 16) as the ternary one that ignores the source.
int ternaryOfBinary(int rop2)
{
    const int table = (rop2 - 1) & 0xF; // bit (P·2 + D) of the result
    int rop3 = 0;
    for (int i = 0; i < 8; ++i) {
        const int p = (i >> 2) & 1;
        const int d = i & 1;
        if (((table >> (p * 2 + d)) & 1) != 0) {
            rop3 |= 1 << i;
        }
    }
    return rop3;
}

bool usesSource(int rop3)
{
    return ((rop3 >> 2) & 0x33) != (rop3 & 0x33);
}

bool usesPattern(int rop3)
{
    return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
}

bool usesDestination(int rop3)
{
    return ((rop3 >> 1) & 0x55) != (rop3 & 0x55);
}

cairo_matrix_t toCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.dx, m.dy);
    return c;
}

bool invertible(const Matrix& m)
{
    const double det = m.determinant();
    return m.finite() && std::isfinite(det) && std::fabs(det) > 1e-10;
}

struct FaceMetrics {
    double ascent = 0.9;  // em fractions: GDI's ascent and descent come from the OS/2 table's
    double descent = 0.2; // Windows values
    double averageWidth = 0.5;
    double underlinePosition = 0.1; // below the baseline
    double underlineThickness = 0.05;
    double strikeoutPosition = 0.3; // above the baseline
    double strikeoutThickness = 0.05;
};

struct Face {
    cairo_font_face_t* face = nullptr;
    FaceMetrics metrics;
    SymbolFont symbols = SymbolFont::None;
};

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// The Windows faces metafiles name, and what to draw them with here, in order of preference.
struct Substitute {
    const char* windowsFace;
    const char* first;
    const char* second;
};
constexpr Substitute kSubstitutes[] = {
    {"arial", "Liberation Sans", "DejaVu Sans"},
    {"helvetica", "Liberation Sans", "DejaVu Sans"},
    {"arial unicode ms", "Liberation Sans", "DejaVu Sans"},
    {"arial black", "Liberation Sans", "DejaVu Sans"},
    {"arial narrow", "Liberation Sans Narrow", "Liberation Sans"},
    {"ms sans serif", "DejaVu Sans", "Liberation Sans"},
    {"microsoft sans serif", "DejaVu Sans", "Liberation Sans"},
    {"ms shell dlg", "DejaVu Sans", "Liberation Sans"},
    {"ms shell dlg 2", "DejaVu Sans", "Liberation Sans"},
    {"tahoma", "DejaVu Sans", "Liberation Sans"},
    {"verdana", "DejaVu Sans", "Liberation Sans"},
    {"segoe ui", "DejaVu Sans", "Liberation Sans"},
    {"trebuchet ms", "DejaVu Sans", "Liberation Sans"},
    {"lucida sans unicode", "DejaVu Sans", "Liberation Sans"},
    {"calibri", "Carlito", "Liberation Sans"},
    {"candara", "Carlito", "Liberation Sans"},
    {"system", "DejaVu Sans", "Liberation Sans"},
    {"times new roman", "Liberation Serif", "DejaVu Serif"},
    {"times", "Liberation Serif", "DejaVu Serif"},
    {"ms serif", "Liberation Serif", "DejaVu Serif"},
    {"cambria", "Caladea", "Liberation Serif"},
    {"georgia", "DejaVu Serif", "Liberation Serif"},
    {"garamond", "Liberation Serif", "DejaVu Serif"},
    {"book antiqua", "Liberation Serif", "DejaVu Serif"},
    {"palatino linotype", "Liberation Serif", "DejaVu Serif"},
    {"century schoolbook", "Liberation Serif", "DejaVu Serif"},
    {"courier new", "Liberation Mono", "DejaVu Sans Mono"},
    {"courier", "Liberation Mono", "DejaVu Sans Mono"},
    {"lucida console", "DejaVu Sans Mono", "Liberation Mono"},
    {"consolas", "DejaVu Sans Mono", "Liberation Mono"},
    {"fixedsys", "DejaVu Sans Mono", "Liberation Mono"},
    {"terminal", "DejaVu Sans Mono", "Liberation Mono"},
    // The symbol fonts' codes become the characters they show (symbol_fonts.h): DejaVu Sans
    // carries most of them.
    {"symbol", "DejaVu Sans", "OpenSymbol"},
    {"opensymbol", "OpenSymbol", "DejaVu Sans"},
    {"wingdings", "DejaVu Sans", "OpenSymbol"},
    {"wingdings 2", "DejaVu Sans", "OpenSymbol"},
    {"wingdings 3", "DejaVu Sans", "OpenSymbol"},
    {"webdings", "DejaVu Sans", "OpenSymbol"},
    {"marlett", "DejaVu Sans", "Liberation Sans"},
};

class CairoCanvas final : public Canvas {
public:
    CairoCanvas(std::int32_t width, std::int32_t height) : width_(width), height_(height)
    {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        fontOptions_ = cairo_font_options_create();
        // Advances must scale with the picture, as the file's own positions do.
        cairo_font_options_set_hint_metrics(fontOptions_, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fontOptions_, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(fontOptions_, CAIRO_ANTIALIAS_GRAY);
    }
    ~CairoCanvas() override
    {
        for (auto& [key, face] : faces_) {
            if (face.face != nullptr) {
                cairo_font_face_destroy(face.face);
            }
        }
        cairo_font_options_destroy(fontOptions_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

    void setClip(const Clip& clip) override
    {
        cairo_reset_clip(cr_);
        if (clip.region) {
            cairo_new_path(cr_);
            for (const Rect& r : clip.region->rects()) {
                cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
            }
            if (clip.region->empty()) {
                cairo_rectangle(cr_, -10, -10, 1, 1);
            }
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            cairo_clip(cr_);
        }
        for (const auto& p : clip.paths) {
            appendPath(p->path);
            cairo_set_fill_rule(cr_, p->rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_clip(cr_);
        }
    }

    void fill(const Path& path, FillRule rule, const Brush& brush, int rop2) override
    {
        if (brush.kind == Brush::Kind::Null || rop2 == 11) { // R2_NOP
            return;
        }
        cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (rop2 != kRop2CopyPen) {
            withRasterOp(
                path, path.bounds(), ternaryOfBinary(rop2), nullptr, nullptr, false, brush, [&] { appendPath(path); },
                [&] { wholePixels([&] { cairo_fill(cr_); }); });
            return;
        }
        if (!setBrush(brush)) {
            return;
        }
        appendPath(path);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
    }

    void stroke(const Path& path, const Pen& pen, int rop2) override
    {
        if (!pen.visible || rop2 == 11) {
            return;
        }
        cairo_set_line_width(cr_, pen.width);
        cairo_set_line_cap(cr_, pen.cap == Pen::Cap::Round    ? CAIRO_LINE_CAP_ROUND
                                : pen.cap == Pen::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, pen.join == Pen::Join::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : pen.join == Pen::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr_, pen.miterLimit);
        Brush brush;
        brush.color = pen.color;
        if (rop2 != kRop2CopyPen) {
            cairo_set_dash(cr_, nullptr, 0, 0);
            Rect b = path.bounds();
            const double grow = pen.width * std::max(1.0, pen.miterLimit) + 2;
            b = {b.left - grow, b.top - grow, b.right + grow, b.bottom + grow};
            withRasterOp(
                path, b, ternaryOfBinary(rop2), nullptr, nullptr, false, brush, [&] { appendPath(path); },
                [&] { wholePixels([&] { cairo_stroke(cr_); }); });
            return;
        }
        if (!pen.dashes.empty() && pen.gapColor) {
            cairo_set_dash(cr_, nullptr, 0, 0);
            setColor(*pen.gapColor);
            appendPath(path);
            cairo_stroke(cr_);
        }
        if (!pen.dashes.empty()) {
            std::vector<double> dashes = pen.dashes;
            for (double& d : dashes) {
                d = std::max(d, 0.0);
            }
            cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
        } else {
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
        cairo_set_source_rgba(cr_, pen.color.red / 255.0, pen.color.green / 255.0, pen.color.blue / 255.0, pen.alpha);
        appendPath(path);
        cairo_stroke(cr_);
        cairo_set_dash(cr_, nullptr, 0, 0);
    }

    void drawImage(const Path& area, const Image& image, const Matrix& imageToOutput, int rop3, const Brush& brush,
                   double constantAlpha, bool smooth) override
    {
        if (image.width <= 0 || image.height <= 0 || !invertible(imageToOutput)) {
            return;
        }
        cairo_surface_t* picture = surfaceOf(image);
        if (picture == nullptr) {
            return;
        }
        const bool blend = constantAlpha < 1 || image.hasAlpha;
        if (rop3 == 0xCC || blend) {
            cairo_pattern_t* pattern = imagePattern(picture, imageToOutput, smooth);
            cairo_set_source(cr_, pattern);
            appendPath(area);
            if (constantAlpha < 1) {
                cairo_save(cr_);
                cairo_clip(cr_);
                cairo_paint_with_alpha(cr_, constantAlpha);
                cairo_restore(cr_);
            } else {
                cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr_);
            }
            cairo_set_source_rgb(cr_, 0, 0, 0);
            cairo_pattern_destroy(pattern);
        } else {
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            withRasterOp(
                area, area.bounds(), rop3, picture, &imageToOutput, smooth, brush, [&] { appendPath(area); },
                [&] { cairo_fill(cr_); });
        }
        cairo_surface_destroy(picture);
    }

    void patternBlit(const Path& area, int rop3, const Brush& brush) override
    {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        if (rop3 == 0xF0) { // PATCOPY
            fill(area, FillRule::Winding, brush, kRop2CopyPen);
            return;
        }
        if (rop3 == 0xAA) { // the destination unchanged
            return;
        }
        withRasterOp(
            area, area.bounds(), rop3, nullptr, nullptr, false, brush, [&] { appendPath(area); },
            [&] { cairo_fill(cr_); });
    }

    void fillLinearGradient(const Path& area, Point pa, Color a, Point pb, Color b) override
    {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(pa.x, pa.y, pb.x, pb.y);
        cairo_pattern_add_color_stop_rgb(pattern, 0, a.red / 255.0, a.green / 255.0, a.blue / 255.0);
        cairo_pattern_add_color_stop_rgb(pattern, 1, b.red / 255.0, b.green / 255.0, b.blue / 255.0);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr_, pattern);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        appendPath(area);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_pattern_destroy(pattern);
    }

    void fillTriangle(const Point corners[3], const Color colors[3]) override
    {
        cairo_pattern_t* mesh = cairo_pattern_create_mesh();
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, corners[0].x, corners[0].y);
        cairo_mesh_pattern_line_to(mesh, corners[1].x, corners[1].y);
        cairo_mesh_pattern_line_to(mesh, corners[2].x, corners[2].y);
        for (unsigned i = 0; i < 3; ++i) {
            cairo_mesh_pattern_set_corner_color_rgb(mesh, i, colors[i].red / 255.0, colors[i].green / 255.0,
                                                    colors[i].blue / 255.0);
        }
        cairo_mesh_pattern_end_patch(mesh);
        cairo_set_source(cr_, mesh);
        cairo_new_path(cr_);
        cairo_move_to(cr_, corners[0].x, corners[0].y);
        cairo_line_to(cr_, corners[1].x, corners[1].y);
        cairo_line_to(cr_, corners[2].x, corners[2].y);
        cairo_close_path(cr_);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_pattern_destroy(mesh);
    }

    double drawText(const TextRun& run) override;

    DecodeStatus status() const override
    {
        switch (cairo_status(cr_)) {
        case CAIRO_STATUS_SUCCESS:
            return DecodeStatus::Ok;
        case CAIRO_STATUS_NO_MEMORY:
            return DecodeStatus::TooLarge;
        default:
            return DecodeStatus::Corrupt;
        }
    }

    DecodeStatus copyTo(Bitmap& out, const DecodeLimits& limits) override
    {
        if (const DecodeStatus s = status(); s != DecodeStatus::Ok) {
            return s;
        }
        cairo_surface_flush(surface_);
        BitmapLayout layout;
        layout.width = width_;
        layout.height = height_;
        layout.bitsPerPixel = 24;
        if (const DecodeStatus s = out.allocate(layout, limits); s != DecodeStatus::Ok) {
            return s;
        }
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        for (std::int32_t y = 0; y < height_; ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            std::uint8_t* dst = out.row(y);
            for (std::int32_t x = 0; x < width_; ++x) {
                const std::uint32_t p = src[x];
                dst[3 * x] = static_cast<std::uint8_t>(p);
                dst[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                dst[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            }
        }
        return DecodeStatus::Ok;
    }

private:
    void appendPath(const Path& path)
    {
        cairo_new_path(cr_);
        const auto& pts = path.points();
        std::size_t at = 0;
        for (const Path::Op op : path.ops()) {
            switch (op) {
            case Path::Op::Move:
                cairo_move_to(cr_, pts[at].x, pts[at].y);
                ++at;
                break;
            case Path::Op::Line:
                cairo_line_to(cr_, pts[at].x, pts[at].y);
                ++at;
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr_, pts[at].x, pts[at].y, pts[at + 1].x, pts[at + 1].y, pts[at + 2].x, pts[at + 2].y);
                at += 3;
                break;
            case Path::Op::Close:
                cairo_close_path(cr_);
                break;
            }
        }
    }

    void setColor(Color c) { cairo_set_source_rgb(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0); }

    cairo_surface_t* hatchSurface(const Brush& brush)
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        auto pack = [](Color c) {
            return 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
        };
        const std::uint32_t line = pack(brush.color);
        const std::uint32_t back = brush.opaqueHatchBackground ? pack(brush.hatchBackground) : 0;
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
            for (int x = 0; x < 8; ++x) {
                bool on = false;
                switch (brush.hatch) {
                case 0:
                    on = y == 3;
                    break; // HS_HORIZONTAL
                case 1:
                    on = x == 3;
                    break; // HS_VERTICAL
                case 2:
                    on = x == y;
                    break; // HS_FDIAGONAL
                case 3:
                    on = x == 7 - y;
                    break; // HS_BDIAGONAL
                case 4:
                    on = x == 3 || y == 3;
                    break; // HS_CROSS
                default:
                    on = x == y || x == 7 - y;
                    break; // HS_DIAGCROSS
                }
                row[x] = on ? line : back;
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }

    // The brush as the source; false when it paints nothing.
    bool setBrush(const Brush& brush, cairo_t* cr = nullptr, double offsetX = 0, double offsetY = 0)
    {
        cairo_t* target = cr == nullptr ? cr_ : cr;
        switch (brush.kind) {
        case Brush::Kind::Null:
            return false;
        case Brush::Kind::Solid:
            cairo_set_source_rgba(target, brush.color.red / 255.0, brush.color.green / 255.0, brush.color.blue / 255.0,
                                  brush.alpha);
            return brush.alpha > 0;
        case Brush::Kind::Hatch:
        case Brush::Kind::Pattern: {
            cairo_surface_t* tile = brush.kind == Brush::Kind::Hatch
                                        ? hatchSurface(brush)
                                        : (brush.pattern ? surfaceOf(*brush.pattern) : nullptr);
            if (tile == nullptr) {
                cairo_set_source_rgb(target, brush.color.red / 255.0, brush.color.green / 255.0,
                                     brush.color.blue / 255.0);
                return true;
            }
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_matrix_t m;
            cairo_matrix_init_translate(&m, offsetX, offsetY);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(target, pattern);
            cairo_pattern_destroy(pattern);
            cairo_surface_destroy(tile);
            return true;
        }
        }
        return false;
    }

    // A cairo surface over the picture's pixels (not copied; the picture outlives it).
    cairo_surface_t* surfaceOf(const Image& image)
    {
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
            return nullptr;
        }
        auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data()));
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(data, image.hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                image.width, image.height, image.width * 4);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
        return s;
    }

    cairo_pattern_t* imagePattern(cairo_surface_t* picture, const Matrix& imageToOutput, bool smooth)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
        cairo_matrix_t m = toCairo(imageToOutput);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        return pattern;
    }

    // A raster operation combines whole pixels, as GDI's do: a pixel is the operation's result
    // or untouched, never a blend, so that XORing a shape twice leaves nothing and shapes
    // sharing an edge cover each pixel once (the smooth edge of a blend would not cancel).
    template <typename Paint> void wholePixels(Paint paint)
    {
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        paint();
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    }

    // A raster operation over the bounds: the result of rop3 on the pattern (brush), the source
    // (picture) and what is drawn already, painted through the shape that makePath makes and
    // paint fills or strokes, so that the clip and the shape's edges apply as to any drawing.
    template <typename MakePath, typename Paint>
    void withRasterOp(const Path&, const Rect& bounds, int rop3, cairo_surface_t* picture, const Matrix* imageToOutput,
                      bool smooth, const Brush& brush, MakePath makePath, Paint paint)
    {
        const int x0 = static_cast<int>(std::floor(std::clamp(bounds.left, 0.0, double(width_))));
        const int y0 = static_cast<int>(std::floor(std::clamp(bounds.top, 0.0, double(height_))));
        const int x1 = static_cast<int>(std::ceil(std::clamp(bounds.right, 0.0, double(width_))));
        const int y1 = static_cast<int>(std::ceil(std::clamp(bounds.bottom, 0.0, double(height_))));
        if (x1 <= x0 || y1 <= y0) {
            return;
        }
        const int w = x1 - x0;
        const int h = y1 - y0;
        cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_surface_t* source = nullptr;
        cairo_surface_t* pattern = nullptr;
        auto cleanUp = [&] {
            cairo_surface_destroy(result);
            if (source != nullptr) {
                cairo_surface_destroy(source);
            }
            if (pattern != nullptr) {
                cairo_surface_destroy(pattern);
            }
        };
        if (cairo_surface_status(result) != CAIRO_STATUS_SUCCESS) {
            cleanUp();
            return;
        }
        if (usesSource(rop3) && picture != nullptr && imageToOutput != nullptr) {
            source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* c = cairo_create(source);
            cairo_set_source_rgb(c, 1, 1, 1);
            cairo_paint(c);
            cairo_translate(c, -x0, -y0);
            cairo_pattern_t* p = imagePattern(picture, *imageToOutput, smooth);
            cairo_set_source(c, p);
            cairo_paint(c);
            cairo_pattern_destroy(p);
            cairo_destroy(c);
            cairo_surface_flush(source);
        }
        if (usesPattern(rop3)) {
            pattern = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* c = cairo_create(pattern);
            cairo_set_source_rgb(c, 1, 1, 1);
            cairo_paint(c);
            if (setBrush(brush, c, x0, y0)) {
                cairo_paint(c);
            }
            cairo_destroy(c);
            cairo_surface_flush(pattern);
        }
        cairo_surface_flush(surface_);
        cairo_surface_flush(result);
        if (cairo_surface_status(result) != CAIRO_STATUS_SUCCESS ||
            (source != nullptr && cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) ||
            (pattern != nullptr && cairo_surface_status(pattern) != CAIRO_STATUS_SUCCESS)) {
            cleanUp();
            return;
        }
        const unsigned char* dst = cairo_image_surface_get_data(surface_);
        const int dstStride = cairo_image_surface_get_stride(surface_);
        unsigned char* out = cairo_image_surface_get_data(result);
        const int outStride = cairo_image_surface_get_stride(result);
        const bool needsDestination = usesDestination(rop3);
        for (int y = 0; y < h; ++y) {
            const auto* d =
                reinterpret_cast<const std::uint32_t*>(dst + static_cast<std::size_t>(y0 + y) * dstStride) + x0;
            auto* r = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * outStride);
            const std::uint32_t* s = source != nullptr
                                         ? reinterpret_cast<const std::uint32_t*>(
                                               cairo_image_surface_get_data(source) +
                                               static_cast<std::size_t>(y) * cairo_image_surface_get_stride(source))
                                         : nullptr;
            const std::uint32_t* p = pattern != nullptr
                                         ? reinterpret_cast<const std::uint32_t*>(
                                               cairo_image_surface_get_data(pattern) +
                                               static_cast<std::size_t>(y) * cairo_image_surface_get_stride(pattern))
                                         : nullptr;
            for (int x = 0; x < w; ++x) {
                r[x] =
                    ternary(rop3, p != nullptr ? p[x] : 0, s != nullptr ? s[x] : 0xFFFFFF, needsDestination ? d[x] : 0);
            }
        }
        cairo_surface_mark_dirty(result);
        cairo_set_source_surface(cr_, result, x0, y0);
        makePath();
        paint();
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cleanUp();
    }

    const Face& faceFor(const FontSpec& spec);

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_options_t* fontOptions_ = nullptr;
    std::int32_t width_;
    std::int32_t height_;
    std::map<std::string, Face> faces_;
};

FcPattern* matchFamily(const std::string& family, int weight, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

bool hasFamily(FcPattern* match, const std::string& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (lower(reinterpret_cast<const char*>(name)) == lower(family)) {
            return true;
        }
    }
    return false;
}

FaceMetrics metricsOf(cairo_font_face_t* face, const cairo_font_options_t* options)
{
    FaceMetrics metrics;
    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, 64, 64);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
    if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
        if (ft != nullptr && ft->units_per_EM > 0) {
            const double em = ft->units_per_EM;
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
            if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                metrics.ascent = os2->usWinAscent / em;
                metrics.descent = os2->usWinDescent / em;
                if (os2->xAvgCharWidth > 0) {
                    metrics.averageWidth = os2->xAvgCharWidth / em;
                }
                if (os2->yStrikeoutSize > 0) {
                    metrics.strikeoutPosition = os2->yStrikeoutPosition / em;
                    metrics.strikeoutThickness = os2->yStrikeoutSize / em;
                }
            } else if (ft->ascender - ft->descender > 0) {
                metrics.ascent = ft->ascender / em;
                metrics.descent = -ft->descender / em;
            }
            if (ft->underline_thickness > 0) {
                metrics.underlinePosition = -ft->underline_position / em;
                metrics.underlineThickness = ft->underline_thickness / em;
            }
        }
        if (ft != nullptr) {
            cairo_ft_scaled_font_unlock_face(scaled);
        }
    }
    cairo_scaled_font_destroy(scaled);
    return metrics;
}

const Face& CairoCanvas::faceFor(const FontSpec& spec)
{
    const std::string requested = lower(spec.face);
    const bool bold = spec.weight >= 600;
    const std::string key = requested + '\n' + (bold ? 'b' : 'r') + (spec.italic ? 'i' : 'u') +
                            static_cast<char>('0' + (spec.pitchAndFamily >> 4));
    if (const auto it = faces_.find(key); it != faces_.end()) {
        return it->second;
    }
    Face face;
    face.symbols = symbolFontOf(requested);
    const auto substitutes = [](const std::string& windowsFace) {
        for (const Substitute& s : kSubstitutes) {
            if (windowsFace == s.windowsFace) {
                return std::vector<std::string>{s.first, s.second};
            }
        }
        return std::vector<std::string>{};
    };
    std::vector<std::string> candidates = substitutes(requested);
    if (candidates.empty() && !spec.face.empty()) {
        candidates.push_back(spec.face);
    }
    // A face not installed: the face Windows falls back on for the kind the font asks for
    // (FF_ROMAN, FF_MODERN or fixed pitch, else Arial), whose widths the text then has; last,
    // fontconfig's own face of that kind.
    const int family = spec.pitchAndFamily & 0xF0;
    const bool serif = family == 0x10;
    const bool fixed = !serif && (family == 0x30 || (spec.pitchAndFamily & 3) == 1);
    for (const std::string& fallback : substitutes(serif ? "times new roman" : fixed ? "courier new" : "arial")) {
        candidates.push_back(fallback);
    }
    const char* generic = serif ? "serif" : fixed ? "monospace" : "sans-serif";
    FcPattern* chosen = nullptr;
    for (const std::string& candidate : candidates) {
        FcPattern* match = matchFamily(candidate, spec.weight, spec.italic);
        if (match != nullptr && hasFamily(match, candidate)) {
            chosen = match;
            break;
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
    }
    if (chosen == nullptr) {
        chosen = matchFamily(generic, spec.weight, spec.italic);
    }
    if (chosen != nullptr) {
        face.face = cairo_ft_font_face_create_for_pattern(chosen);
        FcPatternDestroy(chosen);
        if (cairo_font_face_status(face.face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face.face);
            face.face = nullptr;
        } else {
            face.metrics = metricsOf(face.face, fontOptions_);
        }
    }
    return faces_.emplace(key, face).first->second;
}

double CairoCanvas::drawText(const TextRun& run)
{
    if (!invertible(run.toOutput) || run.text.empty()) {
        return 0;
    }
    const Face& face = faceFor(run.font);
    if (face.face == nullptr) {
        return 0;
    }
    const FaceMetrics& fm = face.metrics;
    const double em = run.font.cellHeight ? run.font.height / (fm.ascent + fm.descent) : run.font.height;
    if (!(em > 0) || !std::isfinite(em)) {
        return 0;
    }
    double xScale = 1;
    if (run.font.width > 0) {
        xScale = std::clamp(run.font.width / (em * fm.averageWidth), 0.05, 20.0);
    }
    cairo_matrix_t fontMatrix;
    cairo_matrix_init_rotate(&fontMatrix, -run.glyphAngle);
    cairo_matrix_scale(&fontMatrix, em * xScale, em);
    // Glyphs whose size in the output is not sane either way are not drawn (cairo's font
    // machinery fails on them, and not always cleanly).
    const Matrix glyphToOutput = then(Matrix::scaling(em * xScale, em), run.toOutput);
    const double a = glyphToOutput.xx * glyphToOutput.xx + glyphToOutput.yx * glyphToOutput.yx;
    const double b = glyphToOutput.xy * glyphToOutput.xy + glyphToOutput.yy * glyphToOutput.yy;
    const double det = std::fabs(glyphToOutput.determinant());
    const double largest = std::sqrt(std::max(a, b));
    if (!glyphToOutput.finite() || !(largest <= kLargestGlyph) || !(det / std::max(largest, 1e-300) >= 0.05)) {
        return 0;
    }
    const cairo_matrix_t ctm = toCairo(run.toOutput);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face.face, &fontMatrix, &ctm, fontOptions_);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return 0;
    }

    std::vector<cairo_glyph_t> glyphs;
    try {
        glyphs.resize(run.text.size());
    } catch (const std::bad_alloc&) {
        cairo_scaled_font_destroy(scaled);
        return 0;
    }
    FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
    if (ft == nullptr) {
        cairo_scaled_font_destroy(scaled);
        return 0;
    }
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        const char32_t c = symbolFontCharacter(face.symbols, run.text[i]);
        glyphs[i].index = FT_Get_Char_Index(ft, c);
        if (glyphs[i].index == 0 && face.symbols != SymbolFont::None) {
            glyphs[i].index = FT_Get_Char_Index(ft, 0x2022); // a symbol this face lacks still marks its place
        }
    }
    cairo_ft_scaled_font_unlock_face(scaled);

    // Glyphs turned apart from the baseline still advance along it by their upright widths.
    cairo_scaled_font_t* measure = scaled;
    if (run.glyphAngle != 0) {
        cairo_matrix_t upright;
        cairo_matrix_init_scale(&upright, em * xScale, em);
        measure = cairo_scaled_font_create(face.face, &upright, &ctm, fontOptions_);
    }
    double x = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i].x = x;
        glyphs[i].y = 0;
        if (i < run.advances.size()) {
            x += run.advances[i];
        } else {
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(measure, &glyphs[i], 1, &extents);
            x += extents.x_advance + run.charExtra;
        }
    }
    if (measure != scaled) {
        cairo_scaled_font_destroy(measure);
    }
    const double total = x;
    const double ascent = em * fm.ascent;
    const double descent = em * fm.descent;
    double shiftX = 0;
    const unsigned horizontal = run.align & 6;
    if (horizontal == 6) {
        shiftX = -total / 2;
    } else if (horizontal == 2) {
        shiftX = -total;
    }
    double shiftY = 0;
    const unsigned vertical = run.align & 24;
    if (vertical == 0) {
        shiftY = ascent; // TA_TOP
    } else if (vertical == 8) {
        shiftY = -descent; // TA_BOTTOM
    }
    for (cairo_glyph_t& g : glyphs) {
        g.x += shiftX;
        g.y += shiftY;
    }

    cairo_save(cr_);
    cairo_set_matrix(cr_, &ctm);
    const double left = std::min(shiftX, shiftX + total);
    const double right = std::max(shiftX, shiftX + total);
    if (run.background) {
        setColor(*run.background);
        cairo_rectangle(cr_, left, shiftY - ascent, right - left, ascent + descent);
        cairo_fill(cr_);
    }
    setColor(run.color);
    cairo_set_scaled_font(cr_, scaled);
    const double pixelsPerEm = em * std::sqrt(std::fabs(run.toOutput.determinant()));
    if (pixelsPerEm <= kLargestBitmapGlyph) {
        cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    } else {
        cairo_new_path(cr_);
        cairo_glyph_path(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
    }
    if (run.font.underline) {
        cairo_rectangle(cr_, left, shiftY + em * fm.underlinePosition, right - left,
                        std::max(em * fm.underlineThickness, 1e-3));
        cairo_fill(cr_);
    }
    if (run.font.strikeOut) {
        cairo_rectangle(cr_, left, shiftY - em * fm.strikeoutPosition, right - left,
                        std::max(em * fm.strikeoutThickness, 1e-3));
        cairo_fill(cr_);
    }
    cairo_restore(cr_);
    cairo_scaled_font_destroy(scaled);
    return total;
}

} // namespace

bool hasRasterCanvas()
{
    return true;
}

std::unique_ptr<Canvas> makeRasterCanvas(std::int32_t width, std::int32_t height)
{
    auto canvas = std::unique_ptr<CairoCanvas>(new (std::nothrow) CairoCanvas(width, height));
    if (!canvas || !canvas->ok()) {
        return nullptr;
    }
    return canvas;
}

std::uint64_t rasterCanvasBytes(std::int32_t width, std::int32_t height)
{
    return static_cast<std::uint64_t>(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) *
           static_cast<std::uint64_t>(height);
}

} // namespace vistorra::metafile
