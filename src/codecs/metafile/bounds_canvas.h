#pragma once
// A canvas that draws nothing and only gathers the extent of what would be drawn: the size of
// a metafile that states none.

#include <algorithm>
#include <cmath>

#include "codecs/metafile/canvas.h"

namespace vistorra::metafile {

class BoundsCanvas final : public Canvas {
public:
    bool empty() const { return !any_; }
    const Rect& bounds() const { return bounds_; }

    void setClip(const Clip&) override {}
    void fill(const Path& path, FillRule, const Brush&, int) override { add(path.bounds(), 0); }
    void stroke(const Path& path, const Pen& pen, int) override { add(path.bounds(), pen.visible ? pen.width / 2 : 0); }
    void drawImage(const Path& area, const Image&, const Matrix&, int, const Brush&, double, bool) override
    {
        add(area.bounds(), 0);
    }
    void patternBlit(const Path& area, int, const Brush&) override { add(area.bounds(), 0); }
    void fillLinearGradient(const Path& area, Point, Color, Point, Color) override { add(area.bounds(), 0); }
    void fillTriangle(const Point corners[3], const Color*) override
    {
        Path p;
        p.moveTo(corners[0]);
        p.lineTo(corners[1]);
        p.lineTo(corners[2]);
        add(p.bounds(), 0);
    }
    double drawText(const TextRun& run) override
    {
        // No font here: a box of average glyphs.
        const double em = run.font.height;
        const double advance = 0.6 * em * static_cast<double>(run.text.size());
        const double x0 = (run.align & 6) == 6 ? -advance / 2 : (run.align & 6) == 2 ? -advance : 0;
        const double y0 = (run.align & 24) == 0 ? 0 : -em;
        Path box;
        box.moveTo(run.toOutput.apply({x0, y0}));
        box.lineTo(run.toOutput.apply({x0 + advance, y0}));
        box.lineTo(run.toOutput.apply({x0 + advance, y0 + em}));
        box.lineTo(run.toOutput.apply({x0, y0 + em}));
        add(box.bounds(), 0);
        return advance;
    }
    DecodeStatus status() const override { return DecodeStatus::Ok; }
    DecodeStatus copyTo(Bitmap&, const DecodeLimits&) override { return DecodeStatus::Unsupported; }

private:
    void add(const Rect& r, double grow)
    {
        if (!std::isfinite(r.left) || !std::isfinite(r.right) || !std::isfinite(r.top) || !std::isfinite(r.bottom)) {
            return;
        }
        const Rect g{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
        if (!any_) {
            bounds_ = g;
            any_ = true;
            return;
        }
        bounds_.left = std::min(bounds_.left, g.left);
        bounds_.top = std::min(bounds_.top, g.top);
        bounds_.right = std::max(bounds_.right, g.right);
        bounds_.bottom = std::max(bounds_.bottom, g.bottom);
    }

    Rect bounds_;
    bool any_ = false;
};

} // namespace vistorra::metafile
