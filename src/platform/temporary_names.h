#pragma once
// The names of Files::replace()'s temporary files, the same on every system: "." + the
// target's name + "." + six letters or digits, beside the target. The writer makes them and
// the sweep of stale ones recognises them by this alone.

#include <cstddef>
#include <string_view>

namespace vistorra {

inline constexpr std::size_t kTemporaryUniqueLength = 6;

// The target's name when name is that of a temporary file; empty otherwise.
inline std::string_view targetOfTemporary(std::string_view name)
{
    const std::size_t unique = kTemporaryUniqueLength;
    if (name.size() < 3 + unique || name.front() != '.' || name[name.size() - unique - 1] != '.') {
        return {};
    }
    for (char c : name.substr(name.size() - unique)) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric) {
            return {};
        }
    }
    return name.substr(1, name.size() - unique - 2);
}

} // namespace vistorra
