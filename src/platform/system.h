#pragma once
// What start-up asks of the operating system besides the clock and the listings.

#include <cstdint>
#include <string>

namespace vistorra {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The process's current directory, absolute, as the system spells it.
    virtual std::string currentDirectory() = 0;
    // Whether a file (not a folder) exists at path.
    virtual bool fileExists(const std::string& path) = 0;
};

// The machine's physical memory in bytes (0 when it cannot be told), which the decode limits
// follow. Each system's adapters define it.
std::uint64_t physicalMemoryBytes();

} // namespace vistorra
