#include "adapters/linux/system_clock.h"

#include <ctime>
#include <sys/time.h>

namespace vistorra {

LocalTimeMs SystemClock::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &local);
    // tm_gmtoff includes daylight saving time, so local time jumps with it as a user's clock does.
    return (static_cast<LocalTimeMs>(seconds) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace vistorra
