#pragma once

#include "platform/clock.h"

namespace vistorra {

// A clock that tests set and advance.
class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalTimeMs start = 0) : now_(start) {}
    LocalTimeMs now() override { return now_; }
    void set(LocalTimeMs time) { now_ = time; }
    void advance(DurationMs by) { now_ += by; }

private:
    LocalTimeMs now_;
};

} // namespace vistorra
