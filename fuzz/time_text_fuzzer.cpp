// Time text: arbitrary text read under several long time formats, and every valid value
// written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/time_text.h"

namespace {

vistorra::LongTimeFormat formatNumber(int which)
{
    vistorra::LongTimeFormat format;
    switch (which) {
    case 1:
        format.leadingZeroHours = true;
        break;
    case 2:
        format.twelveHour = true;
        break;
    case 3:
        format.twelveHour = true;
        format.markerBeforeTime = true;
        format.amMarker = "vorm.";
        format.pmMarker = "nachm.";
        format.timeSeparator = ".";
        format.decimalSeparator = ",";
        break;
    case 4:
        format.twelveHour = true;
        format.amMarker = "오전";
        format.pmMarker = "오후";
        format.markerBeforeTime = true;
        break;
    default:
        break;
    }
    return format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int which = 0; which < 5; ++which) {
        const vistorra::LongTimeFormat format = formatNumber(which);
        const auto parsed = vistorra::parseTimeText(text, format);
        if (!parsed) {
            continue;
        }
        if (*parsed < 0 || *parsed >= vistorra::kOneDayMs) {
            std::abort();
        }
        // The written form drops the milliseconds.
        const auto whole = *parsed - *parsed % 1000;
        if (vistorra::parseTimeText(vistorra::formatTimeText(*parsed, format), format) != whole) {
            std::abort();
        }
    }
    return 0;
}
