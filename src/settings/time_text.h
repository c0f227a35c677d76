#pragma once
// The change interval as time-of-day text in the user's long time format.

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/time_format.h"

namespace vistorra {

// The time of day as the long time format writes it: "1:00:00", "01:30:00", "1:00:00 PM".
// time is taken modulo one day.
std::string formatTimeText(DurationMs time, const LongTimeFormat& format);

// The time of day that text names under format, or nothing when it is not a valid time:
// hours, then optionally separator and minutes, then optionally separator and seconds, then
// optionally the decimal separator and milliseconds; blanks between the parts; an optional
// AM/PM marker (the locale's own or "AM"/"PM") before or after; hours 0-23 (1-12 with a
// marker, 12 AM being midnight), minutes and seconds 0-59, nothing left over.
std::optional<DurationMs> parseTimeText(std::string_view text, const LongTimeFormat& format);

} // namespace vistorra
