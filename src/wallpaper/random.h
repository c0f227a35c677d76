#pragma once
// The program's random generator: one 32-bit seed, set from the clock at start-up and by
// tests, advanced once per draw.

#include <cstdint>

namespace vistorra {

class RandomGenerator {
public:
    void seed(std::uint32_t seed) { state_ = seed; }
    std::uint32_t state() const { return state_; }

    // A number in 0 .. range - 1, every value equally likely; range must be positive.
    std::uint32_t next(std::uint32_t range);

private:
    std::uint32_t step();
    std::uint32_t state_ = 0;
};

} // namespace vistorra
