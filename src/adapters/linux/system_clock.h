#pragma once

#include "platform/clock.h"

namespace vistorra {

// The local wall clock, to the millisecond.
class SystemClock final : public Clock {
public:
    LocalTimeMs now() override;
};

} // namespace vistorra
