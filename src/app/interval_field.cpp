#include "app/interval_field.h"

#include <algorithm>

#include <cctype>
#include <vector>

namespace vistorra {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (suffix.empty() || suffix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
        const auto b = static_cast<unsigned char>(suffix[i]);
        if (std::tolower(a) != std::tolower(b)) {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (prefix.empty() || prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// Removes a leading or trailing marker; tells which one it was.
std::string_view stripMarker(std::string_view text, std::string_view marker, bool& found)
{
    text = trim(text);
    if (endsWithIgnoringCase(text, marker)) {
        found = true;
        return trim(text.substr(0, text.size() - marker.size()));
    }
    if (startsWithIgnoringCase(text, marker)) {
        found = true;
        return trim(text.substr(marker.size()));
    }
    return text;
}

} // namespace

void IntervalField::setFromTimeText(std::string_view text, std::string_view amMarker, std::string_view pmMarker)
{
    bool am = false;
    bool pm = false;
    text = stripMarker(text, pmMarker, pm);
    if (!pm) {
        text = stripMarker(text, amMarker, am);
    }
    if (!pm && !am && amMarker != "AM") {
        text = stripMarker(text, "PM", pm);
        if (!pm) {
            text = stripMarker(text, "AM", am);
        }
    }

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator_) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }

    digits_.fill(' ');
    for (std::size_t pair = 0; pair < 3 && pair < parts.size(); ++pair) {
        std::string_view part = parts[pair];
        if (part.size() > 2) {
            part = part.substr(part.size() - 2);
        }
        std::string value(2 - part.size(), '0');
        value.append(part);
        if (pair == 0 && (am || pm) && std::isdigit(static_cast<unsigned char>(value[0])) &&
            std::isdigit(static_cast<unsigned char>(value[1]))) {
            int hours = (value[0] - '0') * 10 + (value[1] - '0');
            if (hours == 12) {
                hours = 0;
            }
            if (pm) {
                hours += 12;
            }
            value = {static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10)};
        }
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = value[k];
            digits_[pair * 2 + k] = std::isdigit(static_cast<unsigned char>(c)) && c != '0' ? c : ' ';
        }
    }
}

std::string IntervalField::text() const
{
    std::string out;
    for (int i = 0; i < kDigits; ++i) {
        if (i == 2 || i == 4) {
            out.push_back(separator_);
        }
        const char c = digits_[static_cast<std::size_t>(i)];
        out.push_back(c == '0' ? ' ' : c);
    }
    return out;
}

std::string IntervalField::displayText() const
{
    std::string out = text();
    for (char& c : out) {
        if (c == ' ') {
            c = '0';
        }
    }
    return out;
}

int IntervalField::digitIndexOf(int characterIndex)
{
    if (characterIndex < 0 || characterIndex >= kLength || characterIndex == 2 || characterIndex == 5) {
        return -1;
    }
    return characterIndex - characterIndex / 3;
}

bool IntervalField::typeDigit(int position, char digit)
{
    const int index = digitIndexOf(position);
    if (index < 0 || !std::isdigit(static_cast<unsigned char>(digit))) {
        return false;
    }
    digits_[static_cast<std::size_t>(index)] = digit;
    return true;
}

int IntervalField::nextDigitPosition(int cursor)
{
    cursor = std::max(cursor, 0);
    while (cursor < kLength && digitIndexOf(cursor) < 0) {
        ++cursor;
    }
    return cursor;
}

int IntervalField::typeText(int selectionStart, int selectionLength, std::string_view text)
{
    const bool anyDigit =
        std::any_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (!anyDigit) {
        return selectionStart;
    }
    clearDigits(selectionStart, selectionLength);
    int cursor = selectionStart;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        cursor = nextDigitPosition(cursor);
        if (cursor >= kLength) {
            break;
        }
        typeDigit(cursor, c);
        ++cursor;
    }
    return cursor;
}

void IntervalField::clearDigits(int start, int length)
{
    for (int i = std::max(start, 0); i < start + length && i < kLength; ++i) {
        clearDigit(i);
    }
}

void IntervalField::clearDigit(int position)
{
    const int index = digitIndexOf(position);
    if (index >= 0) {
        digits_[static_cast<std::size_t>(index)] = ' ';
    }
}

} // namespace vistorra
