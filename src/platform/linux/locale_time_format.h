#pragma once

#include "platform/time_format.h"

namespace vistorra {

// The long time format of the user's locale (LC_TIME, and LC_NUMERIC for the decimal
// separator), as set in the environment when the program starts.
LongTimeFormat localeLongTimeFormat();

} // namespace vistorra
