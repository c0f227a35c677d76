#include "platform/time_format.h"

namespace vistorra {
namespace {

bool isAsciiPunctuation(std::string_view text)
{
    if (text.size() != 1) {
        return false;
    }
    const char c = text[0];
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

} // namespace

LongTimeFormat longTimeFormatOf(const TimeFormatParts& parts, std::string_view am, std::string_view pm,
                                std::string_view decimal, std::string_view fallbackSeparator)
{
    LongTimeFormat format;
    if (!decimal.empty()) {
        format.decimalSeparator = std::string(decimal);
    }
    if (!parts.sawHours || !parts.sawMinutes) {
        return format;
    }
    format.leadingZeroHours = parts.leadingZero;
    if (isAsciiPunctuation(parts.separator)) {
        format.timeSeparator = parts.separator;
    } else if (isAsciiPunctuation(fallbackSeparator)) {
        format.timeSeparator = std::string(fallbackSeparator);
    }
    format.twelveHour = parts.twelveHour;
    format.markerBeforeTime = parts.twelveHour && parts.markerFirst;
    if (!am.empty() && !pm.empty()) {
        format.amMarker = std::string(am);
        format.pmMarker = std::string(pm);
    }
    return format;
}

} // namespace vistorra
