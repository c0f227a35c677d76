#include "adapters/linux/locale_time_format.h"

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <utility>

namespace vistorra {
namespace {

enum class Field { None, Hours24Padded, Hours24, Hours12Padded, Hours12, Minutes, Seconds, Marker };

struct Scan : TimeFormatParts {
    bool collecting = false; // between the hours and the minutes
};

void onField(Scan& scan, Field field, bool noPadding)
{
    switch (field) {
    case Field::Hours24Padded:
    case Field::Hours24:
    case Field::Hours12Padded:
    case Field::Hours12:
        if (scan.sawHours) {
            return;
        }
        scan.sawHours = true;
        scan.twelveHour = field == Field::Hours12Padded || field == Field::Hours12;
        scan.leadingZero = !noPadding && (field == Field::Hours24Padded || field == Field::Hours12Padded);
        scan.markerFirst = scan.sawMarker;
        scan.collecting = true;
        scan.separator.clear();
        return;
    case Field::Minutes:
        if (scan.sawHours && !scan.sawMinutes) {
            scan.sawMinutes = true;
        }
        scan.collecting = false;
        return;
    case Field::Marker:
        scan.sawMarker = true;
        scan.collecting = false;
        return;
    case Field::Seconds:
    case Field::None:
        scan.collecting = false;
        return;
    }
}

// The field of the time a conversion stands for; None for any other conversion.
Field fieldOf(char conversion)
{
    constexpr std::pair<char, Field> kFields[] = {
        {'H', Field::Hours24Padded}, {'k', Field::Hours24}, {'I', Field::Hours12Padded}, {'l', Field::Hours12},
        {'M', Field::Minutes},       {'S', Field::Seconds}, {'p', Field::Marker},        {'P', Field::Marker},
    };
    for (const auto& [letter, field] : kFields) {
        if (letter == conversion) {
            return field;
        }
    }
    return Field::None;
}

// Walks a strftime format; "%r", "%T" and "%R" are expanded, depth keeps a "%r" inside the
// twelve-hour format from recursing.
void walkFormat(Scan& scan, std::string_view format, std::string_view twelveHourFormat, int depth)
{
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (scan.collecting) {
                scan.separator.push_back(format[i]);
            }
            continue;
        }
        // glibc's flags and width ("%-H", "%_H", "%02H") and the E and O modifiers.
        bool noPadding = false;
        std::size_t j = i + 1;
        while (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' || format[j] == '^' ||
                                     format[j] == '#' || (format[j] >= '1' && format[j] <= '9'))) {
            noPadding = noPadding || format[j] == '-' || format[j] == '_';
            ++j;
        }
        while (j < format.size() && (format[j] == 'E' || format[j] == 'O')) {
            ++j;
        }
        if (j >= format.size()) {
            return;
        }
        i = j;
        switch (format[j]) {
        case 'T':
            walkFormat(scan, "%H:%M:%S", twelveHourFormat, depth + 1);
            break;
        case 'R':
            walkFormat(scan, "%H:%M", twelveHourFormat, depth + 1);
            break;
        case 'r':
            walkFormat(scan, depth == 0 ? twelveHourFormat : "%I:%M:%S %p", "", depth + 1);
            break;
        case '%':
            if (scan.collecting) {
                scan.separator.push_back('%');
            }
            break;
        case 'n':
        case 't':
            if (scan.collecting) {
                scan.separator.push_back(format[j] == 'n' ? '\n' : '\t');
            }
            break;
        default:
            onField(scan, fieldOf(format[j]), noPadding);
            break;
        }
    }
}

} // namespace

LongTimeFormat longTimeFormatFrom(std::string_view timeFormat, std::string_view twelveHourFormat, std::string_view am,
                                  std::string_view pm, std::string_view radix)
{
    Scan scan;
    walkFormat(scan, timeFormat, twelveHourFormat.empty() ? std::string_view("%I:%M:%S %p") : twelveHourFormat, 0);
    return longTimeFormatOf(scan, am, pm, radix);
}

LongTimeFormat localeLongTimeFormat()
{
    // A locale object of its own: the process's locale stays "C" for every other reader.
    locale_t locale = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", nullptr);
    if (locale == nullptr) {
        // A category names a locale that is not installed: take what there is of the other.
        locale = ::newlocale(LC_TIME_MASK, "", nullptr);
        if (locale == nullptr) {
            locale = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", nullptr);
        }
    }
    if (locale == nullptr) {
        return longTimeFormatFrom("%H:%M:%S", "%I:%M:%S %p", "AM", "PM", ".");
    }
    const std::string timeFormat = ::nl_langinfo_l(T_FMT, locale);
    const std::string twelveHourFormat = ::nl_langinfo_l(T_FMT_AMPM, locale);
    const std::string am = ::nl_langinfo_l(AM_STR, locale);
    const std::string pm = ::nl_langinfo_l(PM_STR, locale);
    const std::string radix = ::nl_langinfo_l(RADIXCHAR, locale);
    ::freelocale(locale);
    return longTimeFormatFrom(timeFormat, twelveHourFormat, am, pm, radix);
}

} // namespace vistorra
