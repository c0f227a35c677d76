#pragma once
// Points, affine matrices and paths in the coordinates of the output bitmap, shared by the record
// players and the canvas that draws them. Nothing here knows a file format or a renderer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vistorra::metafile {

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool empty() const { return !(right > left && bottom > top); }
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// x' = xx·x + xy·y + dx,  y' = yx·x + yy·y + dy
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, dx = 0, dy = 0;

    Point apply(Point p) const { return {xx * p.x + xy * p.y + dx, yx * p.x + yy * p.y + dy}; }
    Point applyLinear(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
    double determinant() const { return xx * yy - xy * yx; }
    // The mean scale of the linear part: how long a unit length becomes on average.
    double meanScale() const { return std::sqrt(std::fabs(determinant())); }
    bool finite() const
    {
        return std::isfinite(xx) && std::isfinite(yx) && std::isfinite(xy) && std::isfinite(yy) && std::isfinite(dx) &&
               std::isfinite(dy);
    }

    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix rotation(double radians)
    {
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
};

// a then b: (b ∘ a)(p) = b(a(p)).
inline Matrix then(const Matrix& a, const Matrix& b)
{
    return {b.xx * a.xx + b.xy * a.yx, b.yx * a.xx + b.yy * a.yx,        b.xx * a.xy + b.xy * a.yy,
            b.yx * a.xy + b.yy * a.yy, b.xx * a.dx + b.xy * a.dy + b.dx, b.yx * a.dx + b.yy * a.dy + b.dy};
}

// False for a singular matrix.
inline bool invert(const Matrix& m, Matrix& out)
{
    const double det = m.determinant();
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return false;
    }
    out.xx = m.yy / det;
    out.yx = -m.yx / det;
    out.xy = -m.xy / det;
    out.yy = m.xx / det;
    out.dx = -(out.xx * m.dx + out.xy * m.dy);
    out.dy = -(out.yx * m.dx + out.yy * m.dy);
    return out.finite();
}

// Coordinates are kept far inside what the rasterizer's fixed-point numbers hold: a shape that
// reaches further out is cut at this distance, which no visible part of a picture notices.
inline constexpr double kCoordinateLimit = 1 << 22;

inline double clampCoordinate(double v)
{
    if (!std::isfinite(v)) {
        return 0;
    }
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// A path of figures made of lines and cubic Bézier segments, in output pixels.
class Path {
public:
    enum class Op : std::uint8_t { Move, Line, Curve, Close };

    void moveTo(Point p)
    {
        ops_.push_back(Op::Move);
        add(p);
        current_ = p;
        start_ = p;
        open_ = true;
    }
    void lineTo(Point p)
    {
        if (!open_) {
            moveTo(current_);
        }
        ops_.push_back(Op::Line);
        add(p);
        current_ = p;
    }
    void curveTo(Point c1, Point c2, Point p)
    {
        if (!open_) {
            moveTo(current_);
        }
        ops_.push_back(Op::Curve);
        add(c1);
        add(c2);
        add(p);
        current_ = p;
    }
    void close()
    {
        if (open_ && !ops_.empty() && ops_.back() != Op::Close) {
            ops_.push_back(Op::Close);
            current_ = start_;
        }
    }
    void append(const Path& other)
    {
        ops_.insert(ops_.end(), other.ops_.begin(), other.ops_.end());
        points_.insert(points_.end(), other.points_.begin(), other.points_.end());
        if (!other.ops_.empty()) {
            current_ = other.current_;
            start_ = other.start_;
            open_ = other.open_;
        }
    }
    void clear() { *this = Path{}; }
    bool empty() const { return ops_.empty(); }
    const std::vector<Op>& ops() const { return ops_; }
    // The same figures mapped through m.
    Path transformed(const Matrix& m) const
    {
        Path out = *this;
        for (Point& p : out.points_) {
            const Point q = m.apply(p);
            p = {clampCoordinate(q.x), clampCoordinate(q.y)};
        }
        out.current_ = m.apply(current_);
        out.start_ = m.apply(start_);
        return out;
    }
    // The length of the lines through all points: at least the length of the drawn outline.
    double controlLength() const
    {
        double length = 0;
        for (std::size_t i = 1; i < points_.size(); ++i) {
            length += std::hypot(points_[i].x - points_[i - 1].x, points_[i].y - points_[i - 1].y);
        }
        return length;
    }
    const std::vector<Point>& points() const { return points_; }
    Rect bounds() const
    {
        if (points_.empty()) {
            return {};
        }
        Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
        for (const Point& p : points_) {
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x);
            r.bottom = std::max(r.bottom, p.y);
        }
        return r;
    }

private:
    void add(Point p) { points_.push_back({clampCoordinate(p.x), clampCoordinate(p.y)}); }

    std::vector<Op> ops_;
    std::vector<Point> points_;
    Point current_;
    Point start_;
    bool open_ = false;
};

} // namespace vistorra::metafile
