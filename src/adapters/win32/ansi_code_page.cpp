#include "adapters/win32/ansi_code_page.h"

#include <windows.h>

#include "adapters/win32/wide_text.h"

namespace vistorra {
namespace {

std::wstring decode(unsigned codePage, std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    }
    return wide;
}

} // namespace

AnsiCodePage::AnsiCodePage() : codePage_(::GetACP()) {}

std::string AnsiCodePage::toText(std::string_view bytes) const
{
    return win32::toUtf8(decode(codePage_, bytes));
}

std::optional<std::string> AnsiCodePage::toBytes(std::string_view text) const
{
    if (text.empty()) {
        return std::string();
    }
    const std::wstring wide = win32::toWide(text);
    if (win32::toUtf8(wide) != text) {
        return std::nullopt; // not UTF-8: there is no character to store
    }
    const bool utf8 = codePage_ == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int length = ::WideCharToMultiByte(codePage_, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage_, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr,
                          usedDefaultOut);
    // Only what reads back as the same text is stored.
    if (usedDefault || decode(codePage_, bytes) != wide) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace vistorra
