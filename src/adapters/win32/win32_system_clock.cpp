#include "adapters/win32/win32_system_clock.h"

#include <windows.h>

namespace vistorra {

LocalTimeMs Win32SystemClock::now()
{
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    // The local date and time read as if it were UTC gives milliseconds since 1970-01-01
    // local time, as the clock interface counts them.
    FILETIME asFileTime{};
    if (!::SystemTimeToFileTime(&local, &asFileTime)) {
        return 0;
    }
    const auto ticks =
        static_cast<LocalTimeMs>(ULARGE_INTEGER{{asFileTime.dwLowDateTime, asFileTime.dwHighDateTime}}.QuadPart);
    constexpr LocalTimeMs kTicksFrom1601To1970 = 116444736000000000LL; // 100 ns ticks
    return (ticks - kTicksFrom1601To1970) / 10000;
}

} // namespace vistorra
