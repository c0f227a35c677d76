#pragma once
// Which monitors the X11 root window's wallpaper is centred on. The server may describe the
// monitors twice, as RandR 1.5 monitors and as Xinerama heads, and the two need not agree: a
// nested server (Xephyr) reports its screens as Xinerama heads and one RandR monitor of the
// first screen's size, and monitors set with `xrandr --setmonitor` show in both.

#include <cstdint>
#include <vector>

namespace vistorra {

struct MonitorRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const MonitorRect&) const = default;
};

// The layout of the two that covers more of a root of rootWidth x rootHeight (RandR's when
// both cover as much), each monitor cut to the root; empty monitors are dropped. The whole
// root as one monitor when neither covers any of it.
std::vector<MonitorRect> chooseMonitorLayout(const std::vector<MonitorRect>& randr,
                                             const std::vector<MonitorRect>& xinerama, std::int64_t rootWidth,
                                             std::int64_t rootHeight);

// The pixels of the root that at least one of the monitors covers.
std::int64_t coveredArea(const std::vector<MonitorRect>& monitors);

} // namespace vistorra
