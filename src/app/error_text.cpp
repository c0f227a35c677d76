#include "app/error_text.h"

#include <cstdint>
#include <optional>

namespace vistorra {
namespace {

// The last code point of text, when text ends in a well-formed UTF-8 sequence.
std::optional<char32_t> lastCodePoint(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t start = text.size() - 1;
    int continuation = 0;
    while (continuation < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (length != continuation + 1) {
        return std::nullopt;
    }
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return value;
}

bool isLetterOrDigit(char32_t c)
{
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    if (c >= 0xC0 && c <= 0x24F) { // Latin-1 letters and Latin Extended-A/B
        return c != 0xD7 && c != 0xF7;
    }
    if (c >= 0x386 && c <= 0x3FF) { // Greek
        return c != 0x387;
    }
    if (c >= 0x400 && c <= 0x52F) { // Cyrillic and its supplement
        return !(c >= 0x482 && c <= 0x489);
    }
    return false;
}

} // namespace

std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    const auto last = lastCodePoint(message);
    if (last && isLetterOrDigit(*last)) {
        text.push_back('.');
    }
    return text;
}

} // namespace vistorra
