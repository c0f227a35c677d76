#pragma once
// The wall clock, injectable so that tests drive time instead of sleeping.

#include <cstdint>

namespace vistorra {

// Local date and time as milliseconds since 1970-01-01 00:00 local time. Local, not UTC, so
// that a clock set back (or a change to winter time) delays the next timed change, as users
// expect of a program that reads the local clock.
using LocalTimeMs = std::int64_t;
// A duration in milliseconds; the change interval is a time of day, so always below one day.
using DurationMs = std::int64_t;

inline constexpr DurationMs kOneHourMs = 60LL * 60 * 1000;
inline constexpr DurationMs kOneDayMs = 24 * kOneHourMs;

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTimeMs now() = 0;
};

} // namespace vistorra
