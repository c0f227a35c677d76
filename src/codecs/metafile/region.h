#pragma once
// A clipping region as GDI keeps one: a set of rectangles that do not overlap, here in output
// pixels. The boolean operations of region records work on these sets; their size is bounded
// so that a file cannot make them grow without end.

#include <cstddef>
#include <vector>

#include "codecs/metafile/geometry.h"

namespace vistorra::metafile {

enum class RegionOp { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

class Region {
public:
    // More rectangles than this are not kept: the operation that would make them leaves the
    // region as it was.
    static constexpr std::size_t kMaxRects = 4096;

    Region() = default;
    explicit Region(const Rect& r)
    {
        if (!r.empty()) {
            rects_.push_back(r);
        }
    }
    // Rectangles that may overlap, as a file lists them.
    static Region fromRects(const std::vector<Rect>& rects);

    const std::vector<Rect>& rects() const { return rects_; }
    bool empty() const { return rects_.empty(); }
    Rect bounds() const;

    void intersect(const Rect& r);
    void subtract(const Rect& r);
    void offset(double dx, double dy);
    // this = this op other.
    void combine(const Region& other, RegionOp op);

private:
    std::vector<Rect> rects_;
};

} // namespace vistorra::metafile
