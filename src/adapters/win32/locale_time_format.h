#pragma once

#include "platform/time_format.h"

namespace vistorra {

// The long time format of the user's locale (GetLocaleInfoEx of LOCALE_NAME_USER_DEFAULT).
LongTimeFormat localeLongTimeFormat();

} // namespace vistorra
