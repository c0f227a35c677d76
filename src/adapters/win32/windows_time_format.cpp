#include "adapters/win32/windows_time_format.h"

#include <string>

namespace vistorra {

LongTimeFormat longTimeFormatFromPicture(std::string_view picture, std::string_view separator, std::string_view am,
                                         std::string_view pm, std::string_view decimal)
{
    TimeFormatParts parts;
    bool collecting = false; // between the hours and the minutes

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
                parts.separator += literal;
            }
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        if (c == 'h' || c == 'H') {
            if (!parts.sawHours) {
                parts.sawHours = true;
                parts.twelveHour = c == 'h';
                parts.leadingZero = run >= 2;
                parts.markerFirst = parts.sawMarker;
                collecting = true;
                parts.separator.clear();
            }
        } else if (c == 'm') {
            if (parts.sawHours) {
                parts.sawMinutes = true;
            }
            collecting = false;
        } else if (c == 's' || c == 't') {
            parts.sawMarker = parts.sawMarker || c == 't';
            collecting = false;
        } else if (collecting) {
            parts.separator.append(picture.substr(i, run));
        }
        i += run;
    }

    return longTimeFormatOf(parts, am, pm, decimal, separator);
}

} // namespace vistorra
