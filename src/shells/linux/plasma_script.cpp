#include "shells/linux/plasma_script.h"

#include <cstdint>

namespace vistorra {
namespace {

// Length of the well-formed UTF-8 sequence at text[at] (shortest form, no surrogates, at
// most U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void appendUnicodeEscape(std::string& out, char32_t codePoint)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(codePoint >> shift) & 0xF];
    }
}

} // namespace

std::string javaScriptStringLiteral(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    appendUnicodeEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceLength(text, at, codePoint);
        if (length == 0) {
            appendUnicodeEscape(out, 0xFFFD);
            ++at;
        } else if (codePoint == 0x2028 || codePoint == 0x2029) {
            appendUnicodeEscape(out, codePoint);
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    out += '"';
    return out;
}

std::string plasmaWallpaperScript(std::string_view fileUrl)
{
    return "var image = " + javaScriptStringLiteral(fileUrl) +
           ";\n"
           "var all = desktops();\n"
           "for (var i = 0; i < all.length; ++i) {\n"
           "    var desktop = all[i];\n"
           "    desktop.wallpaperPlugin = \"org.kde.image\";\n"
           "    desktop.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
           "    desktop.writeConfig(\"Image\", image);\n"
           "}\n";
}

} // namespace vistorra
