#include "adapters/win32/locale_order.h"

#include <windows.h>

#include "adapters/win32/wide_text.h"

namespace vistorra {
namespace {

// -1, 0 or 1; the units' order when the locale cannot compare (it never should).
int compareInLocale(const std::wstring& a, const std::wstring& b, DWORD flags)
{
    const int result = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()),
                                         b.data(), static_cast<int>(b.size()), nullptr, nullptr, 0);
    if (result == 0) {
        return a < b ? -1 : a == b ? 0 : 1;
    }
    return result - CSTR_EQUAL;
}

} // namespace

int LocaleCaseInsensitiveOrder::compare(std::string_view a, std::string_view b) const
{
    return compareInLocale(win32::toWide(a), win32::toWide(b), NORM_IGNORECASE);
}

int LocaleNameCollation::compare(std::string_view a, std::string_view b) const
{
    return compareInLocale(win32::toWide(a), win32::toWide(b), LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS);
}

} // namespace vistorra
