#pragma once

#include <string_view>

#include "platform/time_format.h"

namespace vistorra {

// The long time format that a Windows locale's time format picture describes:
// picture is its LOCALE_STIMEFORMAT ("H:mm:ss", "hh:mm:ss tt", "tt h:mm:ss",
// "HH' h 'mm' min 'ss' s'"), separator its LOCALE_STIME, am and pm its LOCALE_S1159 and
// LOCALE_S2359, decimal its LOCALE_SDECIMAL, all as UTF-8. A picture without hours or minutes
// gives the plain 24-hour form with ":".
LongTimeFormat longTimeFormatFromPicture(std::string_view picture, std::string_view separator, std::string_view am,
                                         std::string_view pm, std::string_view decimal);

} // namespace vistorra
