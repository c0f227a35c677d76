#pragma once

#include "platform/clock.h"

namespace vistorra {

// The local wall clock (GetLocalTime), to the millisecond.
class Win32SystemClock final : public Clock {
public:
    LocalTimeMs now() override;
};

} // namespace vistorra
