#pragma once
// What start-up asks of the operating system besides the clock and the listings.

#include <cstdint>
#include <optional>
#include <string>

namespace vistorra {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The process's current directory, absolute, as the system spells it.
    virtual std::string currentDirectory() = 0;
    // Whether a file (not a folder) exists at path.
    virtual bool fileExists(const std::string& path) = 0;
    // The short (8.3) name of an existing file or folder, spelt in ASCII, where its volume keeps
    // one: the name under which a program limited to the ANSI code page can still reach a folder
    // whose long name that code page cannot spell. nullopt where there is none (POSIX systems,
    // a volume without short names, a path that does not exist).
    virtual std::optional<std::string> shortPath(const std::string& /*path*/) { return std::nullopt; }
};

// The machine's physical memory in bytes (0 when it cannot be told), which the decode limits
// follow. Each system's adapters define it.
std::uint64_t physicalMemoryBytes();

} // namespace vistorra
