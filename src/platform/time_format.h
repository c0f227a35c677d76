#pragma once
// The user's long time format, the form in which the change interval is written and read.

#include <string>

namespace vistorra {

struct LongTimeFormat {
    std::string timeSeparator = ":";
    std::string decimalSeparator = ".";
    bool leadingZeroHours = false;
    bool twelveHour = false;
    bool markerBeforeTime = false; // AM/PM before the time ("PM 1:00:00") rather than after
    std::string amMarker = "AM";
    std::string pmMarker = "PM";
};

} // namespace vistorra
