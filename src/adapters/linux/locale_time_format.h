#pragma once

#include <string_view>

#include "platform/time_format.h"

namespace vistorra {

// The long time format of the user's locale (LC_TIME, and LC_NUMERIC for the decimal
// separator), as set in the environment when the program starts. The process's own locale
// is left as it is.
LongTimeFormat localeLongTimeFormat();

// The long time format that a locale's strftime time format describes: timeFormat is its
// T_FMT (for example "%H:%M:%S" or "%r"), twelveHourFormat its T_FMT_AMPM, which "%r" stands
// for; am and pm its AM_STR and PM_STR; radix its RADIXCHAR. A format without hours or
// minutes gives the plain 24-hour form with ":".
LongTimeFormat longTimeFormatFrom(std::string_view timeFormat, std::string_view twelveHourFormat, std::string_view am,
                                  std::string_view pm, std::string_view radix);

} // namespace vistorra
