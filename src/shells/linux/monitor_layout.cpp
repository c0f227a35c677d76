#include "shells/linux/monitor_layout.h"

#include <algorithm>

namespace vistorra {
namespace {

std::vector<MonitorRect> cutToRoot(const std::vector<MonitorRect>& monitors, std::int64_t rootWidth,
                                   std::int64_t rootHeight)
{
    std::vector<MonitorRect> cut;
    for (const MonitorRect& m : monitors) {
        const std::int64_t left = std::max<std::int64_t>(m.x, 0);
        const std::int64_t top = std::max<std::int64_t>(m.y, 0);
        const std::int64_t right = std::min(m.x + m.width, rootWidth);
        const std::int64_t bottom = std::min(m.y + m.height, rootHeight);
        if (left < right && top < bottom) {
            cut.push_back({left, top, right - left, bottom - top});
        }
    }
    return cut;
}

} // namespace

std::int64_t coveredArea(const std::vector<MonitorRect>& monitors)
{
    // A handful of rectangles: the cells between their edges, each counted once.
    std::vector<std::int64_t> xs, ys;
    for (const MonitorRect& m : monitors) {
        xs.insert(xs.end(), {m.x, m.x + m.width});
        ys.insert(ys.end(), {m.y, m.y + m.height});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    std::int64_t area = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const bool covered = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorRect& m) {
                return m.x <= xs[i] && xs[i + 1] <= m.x + m.width && m.y <= ys[j] && ys[j + 1] <= m.y + m.height;
            });
            area += covered ? (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]) : 0;
        }
    }
    return area;
}

std::vector<MonitorRect> chooseMonitorLayout(const std::vector<MonitorRect>& randr,
                                             const std::vector<MonitorRect>& xinerama, std::int64_t rootWidth,
                                             std::int64_t rootHeight)
{
    std::vector<MonitorRect> fromRandr = cutToRoot(randr, rootWidth, rootHeight);
    std::vector<MonitorRect> fromXinerama = cutToRoot(xinerama, rootWidth, rootHeight);
    std::vector<MonitorRect> chosen =
        coveredArea(fromXinerama) > coveredArea(fromRandr) ? std::move(fromXinerama) : std::move(fromRandr);
    if (chosen.empty() && rootWidth > 0 && rootHeight > 0) {
        chosen.push_back({0, 0, rootWidth, rootHeight});
    }
    return chosen;
}

} // namespace vistorra
