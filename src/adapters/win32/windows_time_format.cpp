#include "adapters/win32/windows_time_format.h"

#include <string>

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

LongTimeFormat longTimeFormatFromPicture(std::string_view picture, std::string_view separator, std::string_view am,
                                         std::string_view pm, std::string_view decimal)
{
    bool sawHours = false;
    bool sawMinutes = false;
    bool sawMarker = false;
    bool markerFirst = false;
    bool twelveHour = false;
    bool leadingZero = false;
    bool collecting = false; // between the hours and the minutes
    std::string between;

    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // A quoted literal; '' inside it is one quote.
            std::size_t j = i + 1;
            std::string literal;
            while (j < picture.size()) {
                if (picture[j] == '\'') {
                    if (j + 1 < picture.size() && picture[j + 1] == '\'') {
                        literal.push_back('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal.push_back(picture[j++]);
            }
            if (collecting) {
                between += literal;
            }
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        if (c == 'h' || c == 'H') {
            if (!sawHours) {
                sawHours = true;
                twelveHour = c == 'h';
                leadingZero = run >= 2;
                markerFirst = sawMarker;
                collecting = true;
                between.clear();
            }
        } else if (c == 'm') {
            if (sawHours) {
                sawMinutes = true;
            }
            collecting = false;
        } else if (c == 's' || c == 't') {
            sawMarker = sawMarker || c == 't';
            collecting = false;
        } else if (collecting) {
            between.append(picture.substr(i, run));
        }
        i += run;
    }

    LongTimeFormat format;
    if (!decimal.empty()) {
        format.decimalSeparator = std::string(decimal);
    }
    if (!sawHours || !sawMinutes) {
        return format;
    }
    format.leadingZeroHours = leadingZero;
    // The separator must be one punctuation character: the interval field has one position
    // for it; a blank or a word ("HH' h 'mm") belongs to the part before it.
    if (isAsciiPunctuation(between)) {
        format.timeSeparator = between;
    } else if (isAsciiPunctuation(separator)) {
        format.timeSeparator = std::string(separator);
    }
    format.twelveHour = twelveHour;
    format.markerBeforeTime = twelveHour && markerFirst;
    if (!am.empty() && !pm.empty()) {
        format.amMarker = std::string(am);
        format.pmMarker = std::string(pm);
    }
    return format;
}

} // namespace vistorra
