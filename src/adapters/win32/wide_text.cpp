#include "adapters/win32/wide_text.h"

#include <windows.h>

namespace vistorra::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at text[i] and its length; U+FFFD and 1 for a byte that starts no
// well-formed sequence. Surrogates (ED A0..BF xx) are accepted, as WTF-8 writes them.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto isTrail = [&](std::size_t k) { return i + k < text.size() && (byte(k) & 0xC0) == 0x80; };
    const unsigned char b0 = byte(0);
    length = 1;
    if (b0 < 0x80) {
        return b0;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && isTrail(1)) {
        length = 2;
        return (char32_t{b0} & 0x1F) << 6 | (byte(1) & 0x3F);
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && isTrail(1) && isTrail(2)) {
        const char32_t c = (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
        if (c >= 0x800) {
            length = 3;
            return c;
        }
        return kReplacement;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && isTrail(1) && isTrail(2) && isTrail(3)) {
        const char32_t c = (char32_t{b0} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
                           (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            length = 4;
            return c;
        }
    }
    return kReplacement;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::wstring toWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decodeAt(text, i, length);
        i += length;
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::string toUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit); // a lone surrogate too, in its three-byte form
    }
    return out;
}

std::wstring toSystemPath(std::string_view path)
{
    std::wstring wide = toWide(path);
    // Room for a file name that the program appends (".Init.ini.xxxxxx").
    constexpr std::size_t kClassicLimit = MAX_PATH - 24;
    if (wide.size() < kClassicLimit || wide.starts_with(L"\\\\?\\")) {
        return wide;
    }
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\…
    }
    return L"\\\\?\\" + full;
}

} // namespace vistorra::win32
