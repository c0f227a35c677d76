#pragma once
// Text in metafiles' 8-bit records is in the code page of its font's character set.

#include <cstdint>
#include <span>
#include <string>

namespace vistorra::metafile {

// The Unicode characters of bytes 0x80 to 0xFF in a Windows code page (1252 for one we do not
// know). Made by scripts/make-code-pages.
const char16_t* upperHalfOf(int codePage);

// The code page of a LOGFONT character set number.
inline int codePageOfCharset(std::uint8_t charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 1252;
    }
}

inline constexpr std::uint8_t kSymbolCharset = 2;

// Bytes of a symbol font become the private-use characters U+F0xx, as such fonts map them.
inline std::u32string decodeAnsi(std::span<const std::uint8_t> bytes, std::uint8_t charset)
{
    std::u32string text;
    text.reserve(bytes.size());
    const char16_t* upper = upperHalfOf(codePageOfCharset(charset));
    for (const std::uint8_t b : bytes) {
        if (charset == kSymbolCharset) {
            text.push_back(0xF000 + b);
        } else {
            text.push_back(b < 0x80 ? b : upper[b - 0x80]);
        }
    }
    return text;
}

} // namespace vistorra::metafile
