#include "platform/linux/locale_time_format.h"

namespace vistorra {

LongTimeFormat localeLongTimeFormat()
{
    // Stand-in until the locale reader lands.
    return LongTimeFormat{};
}

} // namespace vistorra
