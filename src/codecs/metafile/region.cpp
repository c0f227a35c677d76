/*
 * Builds and edits sets of non-overlapping rectangles. Boolean operations go through
 * combineOnGrid, which cuts the plane at the edges that edges() collects, counts coverage of the
 * cells with cover(), asks applies() about them and joins the chosen cells back into rectangles.
 * Intersecting with or subtracting one rectangle needs no grid and works on the list directly.
 * Results are built in a separate vector and moved into rects_ at the end, so an operation that
 * runs over the limits can give up without touching the region.
 */
#include "codecs/metafile/region.h"

#include <algorithm>
#include <cstdint>

namespace vistorra::metafile {
namespace {

// A grid over the rectangles' edges: cells the combined region covers become rectangles,
// merged along rows and then between equal rows. The grid is bounded in cells.
constexpr std::size_t kMaxGridCells = 1 << 20;

// Sorted, distinct x edges (horizontal) or y edges of both lists. Neighbouring values bound a
// column or row of the grid, so n edges make n - 1 of them. Removing duplicates keeps zero-width
// cells out.
std::vector<double> edges(const std::vector<Rect>& a, const std::vector<Rect>& b, bool horizontal)
{
    std::vector<double> v;
    v.reserve(2 * (a.size() + b.size()));
    for (const auto* list : {&a, &b}) {
        for (const Rect& r : *list) {
            v.push_back(horizontal ? r.left : r.top);
            v.push_back(horizontal ? r.right : r.bottom);
        }
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The value must be one of those in v. Callers look up the same doubles that edges() stored, so
// the exact comparison finds them.
std::size_t indexOf(const std::vector<double>& v, double value)
{
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), value) - v.begin());
}

// Coverage counts of the cells, by a two-dimensional difference array.
void cover(const std::vector<Rect>& rects, const std::vector<double>& xs, const std::vector<double>& ys,
           std::vector<std::int32_t>& counts)
{
    const std::size_t w = xs.size();
    std::fill(counts.begin(), counts.end(), 0);
    for (const Rect& r : rects) {
        const std::size_t x0 = indexOf(xs, r.left);
        const std::size_t x1 = indexOf(xs, r.right);
        const std::size_t y0 = indexOf(ys, r.top);
        const std::size_t y1 = indexOf(ys, r.bottom);
        // Four corner marks stand for the whole rectangle once the two passes below have summed
        // them. With xs {0, 10, 20}, a rectangle from 0 to 10 marks its top row 1, -1, 0, which
        // sums along the row to 1, 0, 0; the marks at y1 cancel this from the bottom edge on.
        counts[y0 * w + x0] += 1;
        counts[y0 * w + x1] -= 1;
        counts[y1 * w + x0] -= 1;
        counts[y1 * w + x1] += 1;
    }
    for (std::size_t y = 0; y < ys.size(); ++y) {
        for (std::size_t x = 1; x < w; ++x) {
            counts[y * w + x] += counts[y * w + x - 1];
        }
    }
    // The column pass needs the finished row sums, and goes downwards because it adds the total of
    // the row above.
    for (std::size_t y = 1; y < ys.size(); ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            counts[y * w + x] += counts[(y - 1) * w + x];
        }
    }
}

// Decides one cell: a and b tell whether the first and second operand cover it.
bool applies(RegionOp op, bool a, bool b)
{
    switch (op) {
    case RegionOp::And:
        return a && b;
    case RegionOp::Or:
        return a || b;
    case RegionOp::Xor:
        return a != b;
    case RegionOp::Diff:
        return a && !b;
    case RegionOp::Copy:
        return b;
    }
    return false;
}

// False when the grid or the result would be too large; out is then unchanged.
bool combineOnGrid(const std::vector<Rect>& a, const std::vector<Rect>& b, RegionOp op, std::vector<Rect>& out)
{
    const std::vector<double> xs = edges(a, b, true);
    const std::vector<double> ys = edges(a, b, false);
    // Fewer than two edges on an axis bound no cell, as when both lists are empty, so the result
    // is empty and counts as success.
    if (xs.size() < 2 || ys.size() < 2) {
        out.clear();
        return true;
    }
    // Checked before the two count arrays are allocated: 1024 by 1024 edges still pass, 1025 by
    // 1024 do not.
    if (xs.size() * ys.size() > kMaxGridCells) {
        return false;
    }
    std::vector<std::int32_t> inA(xs.size() * ys.size());
    std::vector<std::int32_t> inB(xs.size() * ys.size());
    cover(a, xs, ys, inA);
    cover(b, xs, ys, inB);
    std::vector<Rect> result;
    std::vector<Rect> previousRow;
    std::vector<Rect> row;
    const std::size_t w = xs.size();
    for (std::size_t y = 0; y + 1 < ys.size(); ++y) {
        row.clear();
        for (std::size_t x = 0; x + 1 < w;) {
            if (!applies(op, inA[y * w + x] > 0, inB[y * w + x] > 0)) {
                ++x;
                continue;
            }
            std::size_t end = x + 1;
            // The last edge only closes a cell and starts none, hence end + 1 < w. With xs {0, 10,
            // 20, 30} and the first two cells chosen, the run becomes one rectangle from 0 to 20
            // and x goes on at 2.
            while (end + 1 < w && applies(op, inA[y * w + end] > 0, inB[y * w + end] > 0)) {
                ++end;
            }
            row.push_back({xs[x], ys[y], xs[end], ys[y + 1]});
            x = end;
        }
        // A row whose runs equal the one above extends it downwards.
        const bool same =
            !row.empty() && row.size() == previousRow.size() &&
            std::equal(row.begin(), row.end(), previousRow.begin(),
                       [](const Rect& p, const Rect& q) { return p.left == q.left && p.right == q.right; }) &&
            previousRow.front().bottom == row.front().top;
        if (same) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // previousRow is the row last appended, so its rectangles are the tail of result.
                // Its own bottoms must move too, or a third equal row would fail the test that
                // bottom meets top. Rows 0 to 10 and 10 to 20 with equal runs thus end as one
                // band, 0 to 20.
                result[result.size() - row.size() + i].bottom = row[i].bottom;
                previousRow[i].bottom = row[i].bottom;
            }
            continue;
        }
        // Merged rows add no rectangles, so the limit is tested only where a new row is appended.
        if (result.size() + row.size() > Region::kMaxRects) {
            return false;
        }
        result.insert(result.end(), row.begin(), row.end());
        previousRow = row;
    }
    out = std::move(result);
    return true;
}

} // namespace

// Empty rectangles are dropped first; with one or none left there is nothing to overlap and the
// grid is skipped.
Region Region::fromRects(const std::vector<Rect>& rects)
{
    Region region;
    std::vector<Rect> valid;
    for (const Rect& r : rects) {
        if (!r.empty()) {
            valid.push_back(r);
        }
    }
    if (valid.size() <= 1) {
        region.rects_ = valid;
        return region;
    }
    // Written regions are normally already disjoint bands; a union makes sure of it.
    if (!combineOnGrid({}, valid, RegionOp::Or, region.rects_)) {
        region.rects_.assign(valid.begin(),
                             valid.begin() + static_cast<std::ptrdiff_t>(std::min(valid.size(), kMaxRects)));
    }
    return region;
}

Rect Region::bounds() const
{
    if (rects_.empty()) {
        return {};
    }
    // Starting from a rectangle of the region keeps the default Rect out of the minimum and
    // maximum.
    Rect b = rects_[0];
    for (const Rect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

void Region::intersect(const Rect& clip)
{
    std::vector<Rect> kept;
    for (const Rect& r : rects_) {
        // Where the two do not meet, the left edge lands at or beyond the right one, or top at or
        // beyond bottom. Pieces of disjoint rectangles stay disjoint and their number cannot grow,
        // so no limit is tested.
        const Rect i{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                     std::min(r.bottom, clip.bottom)};
        if (!i.empty()) {
            kept.push_back(i);
        }
    }
    rects_ = std::move(kept);
}

void Region::subtract(const Rect& hole)
{
    // A hole of zero width would otherwise split the rectangles it crosses into needless pieces.
    if (hole.empty()) {
        return;
    }
    std::vector<Rect> kept;
    for (const Rect& r : rects_) {
        // Rectangles that merely share an edge with the hole stay whole.
        if (hole.left >= r.right || hole.right <= r.left || hole.top >= r.bottom || hole.bottom <= r.top) {
            kept.push_back(r);
            continue;
        }
        const double top = std::max(r.top, hole.top);
        const double bottom = std::min(r.bottom, hole.bottom);
        // Full-width strips above and below the hole, and the pieces left and right of it between
        // them. {0, 0, 10, 10} less {2, 3, 5, 6} gives {0, 0, 10, 3}, {0, 3, 2, 6}, {5, 3, 10, 6}
        // and {0, 6, 10, 10}; where the hole reaches past a side, that piece is empty and dropped.
        const Rect parts[] = {{r.left, r.top, r.right, top},
                              {r.left, top, std::max(r.left, hole.left), bottom},
                              {std::min(r.right, hole.right), top, r.right, bottom},
                              {r.left, bottom, r.right, r.bottom}};
        for (const Rect& p : parts) {
            if (!p.empty()) {
                kept.push_back(p);
            }
        }
    }
    if (kept.size() <= kMaxRects) {
        rects_ = std::move(kept);
    }
}

void Region::offset(double dx, double dy)
{
    for (Rect& r : rects_) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

void Region::combine(const Region& other, RegionOp op)
{
    switch (op) {
    case RegionOp::Copy:
        rects_ = other.rects_;
        return;
    case RegionOp::And:
        // Intersection is symmetric, so clipping this region to the single rectangle of the other
        // gives the same answer without a grid.
        if (other.rects_.size() == 1) {
            intersect(other.rects_[0]);
            return;
        }
        break;
    case RegionOp::Diff:
        if (other.rects_.size() == 1) {
            subtract(other.rects_[0]);
            return;
        }
        break;
    default:
        break;
    }
    std::vector<Rect> result;
    if (combineOnGrid(rects_, other.rects_, op, result)) {
        rects_ = std::move(result);
    }
}

} // namespace vistorra::metafile
