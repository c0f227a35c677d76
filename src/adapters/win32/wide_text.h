#pragma once
// The core's UTF-8 text as the UTF-16 of Windows' W functions, and back. Windows file names
// are sequences of 16-bit units that need not be valid UTF-16; a lone surrogate is carried in
// UTF-8's three-byte form (as WTF-8 does), so every name the system gives comes back to it
// unchanged. Bytes that are not UTF-8 become U+FFFD.

#include <string>
#include <string_view>

namespace vistorra::win32 {

std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

// A path for the W file functions: absolute paths longer than the classic limit get the
// "\\?\" prefix (after the system has resolved "." and ".."), so that deep folders work too.
std::wstring toSystemPath(std::string_view path);

} // namespace vistorra::win32
