#pragma once
// What start-up asks of the operating system besides the clock and the listings.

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

} // namespace vistorra
