#include "wallpaper/random.h"

#include <cassert>

namespace vistorra {

std::uint32_t RandomGenerator::step()
{
    // Full-period 32-bit linear congruential step; only its high bits are used below.
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
}

std::uint32_t RandomGenerator::next(std::uint32_t range)
{
    assert(range > 0 && "a draw needs at least one value");
    // Multiply-shift maps a 32-bit value onto the range; rejecting the few low products that
    // would favour some values makes every picture exactly equally likely.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-range) % range;
    for (;;) {
        const std::uint64_t product = std::uint64_t{step()} * range;
        if (static_cast<std::uint32_t>(product) >= threshold) {
            return static_cast<std::uint32_t>(product >> 32);
        }
    }
}

} // namespace vistorra
