#include "adapters/win32/locale_time_format.h"

#include <windows.h>

#include <string>

#include "adapters/win32/wide_text.h"
#include "adapters/win32/windows_time_format.h"

namespace vistorra {
namespace {

std::string localeText(LCTYPE type)
{
    wchar_t buffer[128];
    const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
    return length > 1 ? win32::toUtf8(std::wstring_view(buffer, static_cast<std::size_t>(length - 1))) : std::string();
}

} // namespace

LongTimeFormat localeLongTimeFormat()
{
    return longTimeFormatFromPicture(localeText(LOCALE_STIMEFORMAT), localeText(LOCALE_STIME), localeText(LOCALE_S1159),
                                     localeText(LOCALE_S2359), localeText(LOCALE_SDECIMAL));
}

} // namespace vistorra
