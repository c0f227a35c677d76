#include "settings/time_text.h"

#include <cstdint>

#include "settings/ascii_case.h"

namespace vistorra {
namespace {

constexpr std::string_view kAm = "AM";
constexpr std::string_view kPm = "PM";

// The format's parts as actually used: an empty separator would make "130" ambiguous, and
// empty or equal markers would make 1 AM and 1 PM the same text, so those fall back to the
// plain forms.
struct Parts {
    std::string_view timeSeparator;
    std::string_view decimalSeparator;
    std::string_view am;
    std::string_view pm;
};

Parts partsOf(const LongTimeFormat& format)
{
    Parts parts{format.timeSeparator, format.decimalSeparator, format.amMarker, format.pmMarker};
    if (parts.timeSeparator.empty()) {
        parts.timeSeparator = ":";
    }
    if (parts.decimalSeparator.empty()) {
        parts.decimalSeparator = ".";
    }
    if (parts.am.empty() || parts.pm.empty() || equalsIgnoringCase(parts.am, parts.pm)) {
        parts.am = kAm;
        parts.pm = kPm;
    }
    return parts;
}

void appendTwoDigits(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

enum class Marker { None, Am, Pm };

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    void skipBlanks()
    {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }

    bool take(std::string_view literal)
    {
        if (text_.substr(pos_).starts_with(literal)) {
            pos_ += literal.size();
            return true;
        }
        return false;
    }

    // A separator, with blanks before it allowed; a separator that is itself a blank is
    // still found after the blanks have been tried.
    bool takeSeparator(std::string_view separator)
    {
        const std::size_t start = pos_;
        skipBlanks();
        if (take(separator)) {
            skipBlanks();
            return true;
        }
        pos_ = start;
        if (take(separator)) {
            skipBlanks();
            return true;
        }
        return false;
    }

    // One or more digits. The value saturates far above every valid part, so a long run of
    // digits reads as too large instead of overflowing.
    bool number(std::int64_t& value)
    {
        constexpr std::int64_t kSaturated = 1'000'000;
        const std::size_t start = pos_;
        value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value >= kSaturated ? kSaturated : value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        return pos_ > start;
    }

    // The longest of the markers that the text continues with, matched without regard to case.
    Marker marker(const Parts& parts)
    {
        const struct {
            std::string_view text;
            Marker marker;
        } candidates[] = {{parts.pm, Marker::Pm}, {parts.am, Marker::Am}, {kPm, Marker::Pm}, {kAm, Marker::Am}};
        Marker found = Marker::None;
        std::size_t length = 0;
        const std::string_view rest = text_.substr(pos_);
        for (const auto& candidate : candidates) {
            if (candidate.text.size() > length && startsWithIgnoringCase(rest, candidate.text)) {
                found = candidate.marker;
                length = candidate.text.size();
            }
        }
        pos_ += length;
        return found;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::string formatTimeText(DurationMs time, const LongTimeFormat& format)
{
    const Parts parts = partsOf(format);
    DurationMs ofDay = time % kOneDayMs;
    if (ofDay < 0) {
        ofDay += kOneDayMs;
    }
    int hours = static_cast<int>(ofDay / kOneHourMs);
    const int minutes = static_cast<int>(ofDay / 60'000 % 60);
    const int seconds = static_cast<int>(ofDay / 1'000 % 60);

    std::string_view marker;
    if (format.twelveHour) {
        marker = hours < 12 ? parts.am : parts.pm;
        hours %= 12;
        if (hours == 0) {
            hours = 12;
        }
    }
    std::string clock;
    if (hours >= 10 || format.leadingZeroHours) {
        appendTwoDigits(clock, hours);
    } else {
        clock.push_back(static_cast<char>('0' + hours));
    }
    clock.append(parts.timeSeparator);
    appendTwoDigits(clock, minutes);
    clock.append(parts.timeSeparator);
    appendTwoDigits(clock, seconds);

    if (marker.empty()) {
        return clock;
    }
    if (format.markerBeforeTime) {
        return std::string(marker) + " " + clock;
    }
    return clock + " " + std::string(marker);
}

std::optional<DurationMs> parseTimeText(std::string_view text, const LongTimeFormat& format)
{
    const Parts parts = partsOf(format);
    Scanner scan(text);
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t milliseconds = 0;

    scan.skipBlanks();
    Marker marker = scan.marker(parts);
    scan.skipBlanks();
    if (!scan.number(hours)) {
        return std::nullopt;
    }
    if (scan.takeSeparator(parts.timeSeparator)) {
        if (!scan.number(minutes)) {
            return std::nullopt;
        }
        if (scan.takeSeparator(parts.timeSeparator)) {
            if (!scan.number(seconds)) {
                return std::nullopt;
            }
            if (scan.takeSeparator(parts.decimalSeparator) && !scan.number(milliseconds)) {
                return std::nullopt;
            }
        }
    }
    scan.skipBlanks();
    if (marker == Marker::None) {
        marker = scan.marker(parts);
        scan.skipBlanks();
    }
    if (!scan.atEnd()) {
        return std::nullopt;
    }

    if (marker != Marker::None) {
        if (hours < 1 || hours > 12) {
            return std::nullopt;
        }
        hours %= 12;
        if (marker == Marker::Pm) {
            hours += 12;
        }
    }
    if (hours > 23 || minutes > 59 || seconds > 59 || milliseconds > 999) {
        return std::nullopt;
    }
    return hours * kOneHourMs + minutes * 60'000 + seconds * 1'000 + milliseconds;
}

} // namespace vistorra
