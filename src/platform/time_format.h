#pragma once
// The user's long time format, the form in which the change interval is written and read.

#include <string>
#include <string_view>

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

// What a system's time format says of the parts the interval field shows, as that system's
// adapter reads it from its format (a strftime format, a Windows time picture).
struct TimeFormatParts {
    bool sawHours = false;
    bool sawMinutes = false; // after the hours
    bool sawMarker = false;
    bool markerFirst = false; // the AM/PM marker came before the hours
    bool twelveHour = false;
    bool leadingZero = false;
    std::string separator; // the literal text between the hours and the minutes
};

// The long time format of those parts, with the locale's AM and PM markers and decimal
// separator, each kept only when given. A format without hours or minutes gives the plain
// 24-hour form with ":". The separator must be one punctuation character: the interval field
// has one position for it, a blank would be read as blanks, and a letter or a word ("%H時%M分",
// "HH' h 'mm") belongs to the part before it, which this form cannot keep; then the system's
// own separator (fallbackSeparator) is taken if it is one, else ":".
LongTimeFormat longTimeFormatOf(const TimeFormatParts& parts, std::string_view am, std::string_view pm,
                                std::string_view decimal, std::string_view fallbackSeparator = {});

} // namespace vistorra
